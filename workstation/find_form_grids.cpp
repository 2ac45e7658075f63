// The main window's study and series grids: the sort mark, ticking rows and the size
// of what is ticked, sorting by a header click, the series of the clicked study, and
// the study opened in the viewer by a double click.
#include <QApplication>
#include <QHeaderView>

#include "core/file_helpers.h"
#include "core/log_writer.h"
#include "core/scp_setup.h"
#include "core/text_helpers.h"
#include "studydb/schema.h"
#include "studydb/study_list.h"
#include "workstation/viewer/check_box_cells.h"
#include "workstation/find_form.h"
#include "workstation/program.h"
#include "workstation/study_grid.h"

namespace vrk {

void TFindForm::StringGrid1DrawCell(QPainter& canvas, int column, int row, const QRect& rect, unsigned state) {
  DrawCheckBoxCell(*StringGrid1, canvas, column, row, rect, state);
  // The sort mark on the sorted column's header, over its text.
  const StudySort sort = CurrentStudySort();
  if (!HeaderPressed || row != 0 || column != sort.column) return;
  const int right = rect.right() + 1, bottom = rect.bottom() + 1;
  const QPoint up[] = {{right - 15, bottom - 10}, {right - 10, bottom - 15}, {right - 5, bottom - 10}};
  const QPoint down[] = {{right - 15, bottom - 15}, {right - 10, bottom - 10}, {right - 5, bottom - 15}};
  // The header label's own colour: black on a light header, and still seen on the dark
  // headers of the program's style.
  canvas.setPen(StringGrid1->palette().color(QPalette::ButtonText));
  canvas.drawPolygon(sort.ascending ? up : down, 3);
}

void TFindForm::StringGrid1MouseDown(Qt::MouseButton, int x, int y) {
  if (y < StringGrid1->horizontalHeader()->height()) {
    HeaderPressed = true;
    StringGrid1->viewport()->update();
    return;
  }
  HeaderPressed = false;
  int column = -1, row = -1;
  if (CheckBoxHitTest(*StringGrid1, x, y, column, row) && HasCellCheckBox(*StringGrid1, column, row)) {
    SetCellChecked(*StringGrid1, column, row, !IsCellChecked(*StringGrid1, column, row));
    if (ComboBox1->currentIndex() <= 0) RecomputeSelectedSize();
  }
  ViewBtn->setEnabled(AnyRowTicked(*StringGrid1));
}

void TFindForm::StringGrid1MouseUp(Qt::MouseButton, int x, int y) {
  const QHeaderView& header = *StringGrid1->horizontalHeader();
  if (y >= header.height()) return;
  const int column = header.logicalIndexAt(x - header.geometry().left());
  if (column < 0 || column >= StringGrid1->ColumnCount()) return;
  ClickStudySortColumn(column);
  if (!StudyList().empty()) {
    SortStudyList();
    FillStudyGrid(*StringGrid1, StudyList());
    SelectedStudySize = 0;  // the refill clears every tick
    ViewBtn->setEnabled(false);
  }
  StringGrid1->viewport()->update();
  header.viewport()->update();
}

void TFindForm::RecomputeSelectedSize() {
  const uint64_t total =
      TickedSize(*StringGrid1, [this](const std::string& uid) -> uint64_t { return localStudies_.SizeOf(uid); });
  SelectedStudySize = static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
}

void TFindForm::StringGrid1Click() {
  if (busy_) return;
  DCMStudy* study = StudyOfRow(*StringGrid1, StudyList(), StringGrid1->Row());
  if (!study) return;
  if (ComboBox1->currentIndex() <= 0) {
    SQLdb db(kStudyDatabase, kOpenReadOnly, false);
    if (db.isOpen) CargarSeries(db, *study, false, {});
    FillSeriesGrid(*StringGrid2, *study);
    return;
  }
  // The study is found again by its UID when the answers are in.
  const std::string studyUID = study->StudyInstanceUID;
  LoadRemoteSeries(studyUID, [this, studyUID](SeriesNodes series) {
    DCMStudy* listed = StudyOfUID(StudyList(), studyUID);
    if (listed == nullptr) return;
    listed->Series = std::move(series);
    FillSeriesGrid(*StringGrid2, *listed);
  });
}

void TFindForm::StringGrid1DblClick() {
  if (busy_) return;
  const int row = StringGrid1->Row();
  DCMStudy* shown = StudyOfRow(*StringGrid1, StudyList(), row);
  if (!shown) return;
  auto copy = std::make_unique<DCMStudy>();
  copy->Assign(*shown, /*withSeries=*/false, /*deep=*/false);
  if (ComboBox1->currentIndex() <= 0) {
    {
      SQLdb db(kStudyDatabase, kOpenReadOnly, false);
      if (db.isOpen) CargarSeries(db, *copy, true, DocumentOpenerOfWindow());
    }
    if (HeaderPressed || StudyList().empty()) return;
    OpenInViewer(std::move(copy));
    return;
  }
  // A remote study: its series from the node, then Move Study of its row, then the
  // viewer on the copy.
  const std::string studyUID = shown->StudyInstanceUID;
  const std::shared_ptr<DCMStudy> texts = std::move(copy);
  LoadRemoteSeries(studyUID, [this, texts, studyUID](SeriesNodes series) {
    auto study = std::make_unique<DCMStudy>();
    study->Assign(*texts, /*withSeries=*/false, /*deep=*/false);
    study->Series = std::move(series);
    for (int row = 1; row < StringGrid1->RowCount(); ++row)
      if (StringGrid1->RowKey(row) == studyUID) SetCellChecked(*StringGrid1, 0, row, true);
    MvStudyBtnClick();
    if (HeaderPressed || StudyList().empty()) return;
    OpenInViewer(std::move(study));
  });
}

DocumentOpener TFindForm::DocumentOpenerOfWindow() const {
  // PDF and video objects are written into the work folder and opened with the
  // desktop's viewer instead of being listed.
  return [folder = WorkFolder](const DcmObj& object, const std::string& sopClassUID) {
    OpenEncapsulated(object, sopClassUID, folder);
  };
}

uint32_t TFindForm::GetStudySize(const std::string& studyInstanceUID) {
  return StudySizes::Measure(studyInstanceUID);
}

}  // namespace vrk
