// The destination chooser and the header window.
#include <QTest>

#include "core/dcm_obj.h"
#include "workstation/destination_form.h"
#include "workstation/viewer/header_form.h"
#include "window_fixture.h"

namespace vrk::test {
namespace {

// Drives the two windows as a user would and checks what they leave in their public members. For
// the chooser, SetDestinations fills the combo box, and the callback given to WhenModal presses a
// button or key; it has to be handed over before exec(), which returns only once the dialog has
// closed. DestinationIndex then holds the confirmed choice. For the header window, Fill reads a
// DICOM file into a string grid, and the tests compare grid and title with a data set they read or
// wrote themselves.
TEST(DestinationFormTest, OkAtOnceChoosesTheFirstNode) {
  TForm3 dialog;
  dialog.SetDestinations({"PACS", "CT1", "MR"});
  WhenModal([](QWidget& modal) { static_cast<TForm3&>(modal).Button1->click(); });
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_EQ(dialog.DestinationIndex, 0);

  dialog.ComboBox1->setCurrentIndex(2);
  WhenModal([](QWidget& modal) { static_cast<TForm3&>(modal).Button1->click(); });
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_EQ(dialog.DestinationIndex, 2);
  dialog.show();
  SaveScreenshot(dialog, "destination_chooser");
}

// The stored index is 1 while the combo box shows 0, so a way out that copied the box into
// DestinationIndex would fail the last check. Escape, Button2 and closing the window are each
// tried on the same dialog.
TEST(DestinationFormTest, EscapeOrCancelKeepsTheLastChoice) {
  TForm3 dialog;
  dialog.SetDestinations({"PACS", "CT1"});
  dialog.DestinationIndex = 1;
  dialog.ComboBox1->setCurrentIndex(0);
  WhenModal([](QWidget& modal) { QTest::keyClick(&modal, Qt::Key_Escape); });
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);
  WhenModal([](QWidget& modal) { static_cast<TForm3&>(modal).Button2->click(); });
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);
  WhenModal([](QWidget& modal) { modal.close(); });
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);
  EXPECT_EQ(dialog.DestinationIndex, 1);
}

TEST(DestinationFormTest, OkDoesNothingUntilANodeIsChosen) {
  TForm3 dialog;
  dialog.SetDestinations({});
  EXPECT_FALSE(dialog.Button1->isEnabled());
  dialog.show();
  // Calls the handler directly, because click() on a disabled Qt button does nothing; the handler
  // itself has to keep the dialog open and the index at -1.
  dialog.Button1Click();  // never the header row as a host
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.DestinationIndex, -1);
  dialog.SetDestinations({"PACS"});
  EXPECT_TRUE(dialog.Button1->isEnabled());
  dialog.ComboBox1->setCurrentIndex(-1);
  EXPECT_FALSE(dialog.Button1->isEnabled());
}

TEST(HeaderFormTest, ListsACorpusCtRowByRow) {
  const std::string path = std::string(VRK_PYDICOM_CORPUS) + "/CT_small.dcm";
  DcmObj dataSet;
  ASSERT_TRUE(dataSet.Read(path));
  TDICOMHeader window;
  EXPECT_EQ(window.windowTitle(), "DICOMHeader");
  EXPECT_EQ(window.StringGrid1->Cell(5, 0), "Value");
  EXPECT_EQ(window.StringGrid1->ColWidth(4), 150);
  // Every header shows whole, and the columns together keep the designed 620 pixels.
  const QFontMetrics metrics(window.StringGrid1->font());
  int total = 0;
  for (int column = 0; column < 6; ++column) {
    const std::string header = window.StringGrid1->Cell(column, 0);
    EXPECT_GE(window.StringGrid1->ColWidth(column),
              std::max(40, metrics.horizontalAdvance(QString::fromStdString(header)) + 4))
        << header;
    total += window.StringGrid1->ColWidth(column);
  }
  EXPECT_EQ(total, 620);
  ASSERT_TRUE(window.Fill(path));
  const TStringGrid& grid = *window.StringGrid1;
  // One grid row for each element, plus the header in row 0 and a blank row at the end.
  ASSERT_EQ(grid.RowCount(), static_cast<int>(dataSet.Count()) + 2);
  for (int column = 0; column < 6; ++column) EXPECT_EQ(grid.Cell(column, grid.RowCount() - 1), "");
  EXPECT_EQ(window.windowTitle(), "CompressedSamples^CT1");
  bool sopClassNamed = false;
  for (int row = 1; row < grid.RowCount(); ++row)
    if (grid.Cell(0, row) == "0008" && grid.Cell(1, row) == "0016")
      sopClassNamed = grid.Cell(5, row).find("(CT Image Storage)") != std::string::npos;
  EXPECT_TRUE(sopClassNamed);
  window.resize(650, 491);
  window.show();
  SaveScreenshot(window, "header_window_ct");
}

TEST(HeaderFormTest, PatientTextsAreShownAsPlainTextAndUnreadableFilesAsNothing) {
  TempDir dir;
  DcmObj dataSet;
  AddDcmTag(dataSet, 0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7");
  AddDcmTag(dataSet, 0x0008, 0x0018, "1.2.3.4");
  AddDcmTag(dataSet, 0x0010, 0x0010, "<b>Evil</b>\r\nNames");
  ASSERT_TRUE(dataSet.Save(dir.file("evil.dcm"), "1.2.840.10008.5.1.4.1.1.7", "1.2.3.4"));
  TDICOMHeader window;
  ASSERT_TRUE(window.Fill(dir.file("evil.dcm")));
  EXPECT_EQ(window.windowTitle(), "<b>Evil</b>Names");
  // The grid's last row is blank, so the last element stands in grid row RowCount() - 2. The model
  // counts from the row below the header, which makes it RowCount() - 3 here.
  const QModelIndex value = window.StringGrid1->model()->index(
      window.StringGrid1->RowCount() - 3, 5);  // the last element's value
  EXPECT_EQ(value.data().toString(), "<b>Evil</b>Names");

  WriteTextFile(dir.file("not.dcm"), "not DICOM at all");
  // A failed read leaves the earlier title in place, both for a file that is not DICOM and for one
  // that does not exist.
  EXPECT_FALSE(window.Fill(dir.file("not.dcm")));
  EXPECT_FALSE(window.ShowFile(dir.file("missing.dcm")));
  EXPECT_EQ(window.windowTitle(), "<b>Evil</b>Names");
}

}  // namespace
}  // namespace vrk::test
