#include "workstation/viewer/header_form.h"

#include <QFontMetrics>
#include <QVBoxLayout>
#include <algorithm>

#include "core/dcm_obj.h"
#include "display/canvas.h"

namespace vrk {

TDICOMHeader::TDICOMHeader() {
  setObjectName("DICOMHeader");
  setWindowTitle("DICOMHeader");
  resize(650, 491);
  QFont font = this->font();
  font.setFamily("Tahoma");
  font.setPixelSize(11);
  setFont(font);
  StringGrid1 = new TStringGrid(6, this);
  StringGrid1->setObjectName("StringGrid1");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(StringGrid1);
  FormCreate();
}

void TDICOMHeader::FormCreate() {
  static const struct {
    const char* header;
    int width;
  } kColumns[] = {{"Group", 40},      {"Element", 40},      {"Length", 40},
                  {"VR", 40},         {"Description", 150}, {"Value", 310}};
  // The designed widths fit the designed font; where this machine's font is wider, a
  // column still shows its whole header, and the value column gives up what the others
  // grew so that the window still needs no sideways scrolling.
  const QFontMetrics metrics(StringGrid1->font());
  int grown = 0;
  for (int column = 0; column < 6; ++column) {
    StringGrid1->SetCell(column, 0, kColumns[column].header);
    const int width = std::max(kColumns[column].width, metrics.horizontalAdvance(kColumns[column].header) + 8);
    grown += width - kColumns[column].width;
    StringGrid1->SetColWidth(column, column == 5 ? std::max(150, width - grown) : width);
  }
}

bool TDICOMHeader::Fill(const std::string& path) {
  DcmObj dataSet;
  if (!dataSet.Read(path)) return false;
  dataSet.DumpToGrid(*StringGrid1);
  setWindowTitle(DisplayText(dataSet.GetString(0x0010, 0x0010)));
  return true;
}

bool TDICOMHeader::ShowFile(const std::string& path) {
  if (!Fill(path)) return false;
  exec();
  return true;
}

}  // namespace vrk
