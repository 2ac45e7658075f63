/*
 * Builds the browser window and passes its mouse and button events to DiscBrowser, then shows the
 * outcome in two grids. Construction only lays out the controls; the studies are loaded by a
 * zero-delay timer once the event loop runs. A click on a study fills the series grid, and double
 * clicks or the View button produce an Opening whose studies go to the viewer through
 * DiscServices. HeaderPressed is shared state: mouse presses set it, and both the sort arrow and
 * the opening of a study depend on it. The service callbacks may be unset, so they are tested
 * before each call.
 */
#include "discviewer/browser/disc_find_form.h"

#include <QCloseEvent>
#include <QDir>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTimer>

#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/program_folder.h"
#include "studydb/display_setup.h"
#include "workstation/viewer/check_box_cells.h"

namespace vrk::disc {

namespace {

QPushButton* PictureButton(QWidget* parent, QStyle::StandardPixmap picture, int top,
                           const std::string& hint) {
  // The parent owns the button and deletes it. The callers step `top` by 51, which leaves 6 pixels
  // between buttons 45 high.
  auto* button = new QPushButton(parent);
  button->setGeometry(10, top, 75, 45);
  button->setIcon(parent->style()->standardIcon(picture));
  button->setIconSize(QSize(28, 28));
  button->setToolTip(QString::fromStdString(hint));
  return button;
}

// The bottom of a grid's header row in the grid's coordinates.
int HeaderBottom(const TStringGrid& grid) { return grid.CellRect(0, 0).bottom() + 1; }

}  // namespace

TFindForm::TFindForm(DiscServices services, std::string commandLineFolder)
    : services_(std::move(services)) {
  browser_.CommandLineFolder = std::move(commandLineFolder);
  FormCreate();
}

TFindForm::~TFindForm() { FormClose(); }

void TFindForm::FormCreate() {
  setObjectName("FindForm");
  setWindowTitle("ZelvaniSoft - Vrkdisc");
  setFixedSize(815, 487);
  move(179, 107);
  {
    platform::IniFile file(services_.settingsFile);
    // Read before the controls are made, because the column headings and button hints come from
    // these texts.
    texts_ = ReadBrowserTexts(file);
  }
  StringGrid1 = new TStringGrid(5, this);
  StringGrid1->setGeometry(104, 48, 689, 265);
  StringGrid2 = new TStringGrid(4, this);
  StringGrid2->setGeometry(104, 319, 449, 146);
  for (int column = 0; column < 5; ++column) {
    StringGrid1->SetColWidth(column, kStudyColumnWidths[column]);
    StringGrid1->SetCell(column, 0, texts_.studyHeaders[column]);
  }
  for (int column = 0; column < 4; ++column) {
    StringGrid2->SetColWidth(column, kSeriesColumnWidths[column]);
    StringGrid2->SetCell(column, 0, texts_.seriesHeaders[column]);
  }
  StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  // The handlers capture this window and reach its grids and browser through it, so they must not
  // be called after it is gone.
  StringGrid1->OnDrawCell = [this](QPainter& canvas, int column, int row, const QRect& rect, unsigned state) {
    StringGrid1DrawCell(canvas, column, row, rect, state);
  };
  StringGrid1->OnMouseDown = [this](Qt::MouseButton, int x, int y) { StringGrid1MouseDown(x, y); };
  StringGrid1->OnClick = [this] { StringGrid1Click(); };
  StringGrid1->OnDblClick = [this] { StringGrid1DblClick(); };
  // Releases over the headings belong to the header widget, not to the grid's cells, so
  // eventFilter looks for them there.
  StringGrid1->horizontalHeader()->installEventFilter(this);
  StringGrid2->OnDblClick = [this] { StringGrid2DblClick(); };

  Image1 = new QLabel(this);
  Image1->setGeometry(559, 319, 256, 146);
  Image1->setAlignment(Qt::AlignCenter);
  Image1->setText("<b style='font-size:20px'>ZelvaniSoft</b><br>Vrkdisc");
  Image1->setTextFormat(Qt::RichText);
  Image1->installEventFilter(this);

  BitBtn1 = PictureButton(this, QStyle::SP_FileDialogContentsView, 48, texts_.viewHint);
  // View stays disabled until StringGrid1MouseDown finds a ticked row.
  BitBtn1->setEnabled(false);
  BitBtn2 = PictureButton(this, QStyle::SP_DialogHelpButton, 99, texts_.helpHint);
  BitBtn3 = PictureButton(this, QStyle::SP_MessageBoxInformation, 150, texts_.aboutHint);
  BitBtn4 = PictureButton(this, QStyle::SP_DialogCloseButton, 201, texts_.endHint);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
  connect(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(); });

  browser_.ProgramFolder = platform::ProgramFolder();
  // The load runs once the event loop runs, after the command line is kept.
  QTimer::singleShot(0, this, [this] { DiscStartupLoad(); });
}

void TFindForm::DiscStartupLoad() {
  setCursor(Qt::WaitCursor);
  // The viewers are made before the studies are loaded, so they exist by the time a study can be
  // opened.
  if (services_.createViewers) services_.createViewers();
  const std::string message = browser_.DiscStartupLoad(CurrentDisplaySetup().ImageSortOrder);
  // The grid is passed twice because it serves both as the cell texts and as the store of the
  // check box marks.
  FillDiscStudyGrid(*StringGrid1, *StringGrid1, browser_.DiscStudyList);
  unsetCursor();
  // Set before the message, so Started() is already true when the prompt is called.
  started_ = true;
  if (!message.empty() && services_.prompt != nullptr) services_.prompt->ShowMessage(QString::fromStdString(message));
}

void TFindForm::StringGrid1MouseDown(int x, int y) {
  if (y < HeaderBottom(*StringGrid1)) {
    // A press on the headings shows the sort arrow and makes OpenStudy return nothing; the next
    // press on a data row undoes both.
    browser_.HeaderPressed = true;
    return;
  }
  browser_.HeaderPressed = false;
  BitBtn1->setEnabled(false);
  int column = -1, row = -1;
  // The hit test supplies the column and row. The second test keeps a press on a cell without a
  // box, such as the cleared row of an empty list, from changing a mark.
  if (CheckBoxHitTest(*StringGrid1, x, y, column, row) && HasCellCheckBox(*StringGrid1, column, row)) {
    SetCellChecked(*StringGrid1, column, row, !IsCellChecked(*StringGrid1, column, row));
    StringGrid1->viewport()->update();
  }
  // Worked out from all rows again, since unticking one box must leave View enabled while another
  // is ticked.
  BitBtn1->setEnabled(AnyTicked(*StringGrid1, StringGrid1->RowCount()));
}

void TFindForm::StringGrid1MouseUp(int x, int y) {
  if (y >= HeaderBottom(*StringGrid1)) return;
  int found = -1;
  for (int column = 0; column < StringGrid1->ColumnCount(); ++column) {
    const QRect cell = StringGrid1->CellRect(column, 0);
    // Both bounds are strict, so a cell's leftmost pixel belongs to no column: a cell from 100 to
    // 179 takes x from 101 to 179. When nothing matches, -1 goes to HeaderSort, which then changes
    // nothing.
    if (cell.left() < x && cell.right() + 1 > x) found = column;
  }
  if (browser_.HeaderSort(found)) FillDiscStudyGrid(*StringGrid1, *StringGrid1, browser_.DiscStudyList);
  StringGrid1->viewport()->update();
  StringGrid1->horizontalHeader()->viewport()->update();
}

void TFindForm::StringGrid1DrawCell(QPainter& canvas, int column, int row, const QRect& rect, unsigned state) {
  // The cell is painted first, so that the arrow lies on top of the heading.
  DrawCheckBoxCell(*StringGrid1, canvas, column, row, rect, state);
  if (!browser_.HeaderPressed || row != 0 || column != browser_.StudySortColumn) return;
  // QRect's right and bottom are the last pixels inside, so 1 is added to get the edges. With
  // right 99 and bottom 23, r is 100 and b is 24, and the upward arrow runs from (85, 14) over
  // (90, 9) to (95, 14).
  const int r = rect.right() + 1, b = rect.bottom() + 1;
  const QPoint up[] = {{r - 15, b - 10}, {r - 10, b - 15}, {r - 5, b - 10}};
  const QPoint down[] = {{r - 15, b - 15}, {r - 10, b - 10}, {r - 5, b - 15}};
  canvas.setPen(StringGrid1->FontColor());
  canvas.setBrush(Qt::NoBrush);
  canvas.drawPolygon(browser_.StudySortAscending ? up : down, 3);
}

void TFindForm::StringGrid1Click() {
  DCMStudy* study = browser_.MutableStudyAt(StringGrid1->Row());
  if (study == nullptr) return;
  // This sorts the study's own series, so the rows filled next match the positions that OpenSeries
  // looks up.
  browser_.PrepareSeries(*study);
  FillDiscSeriesGrid(*StringGrid2, *study);
}

void TFindForm::StringGrid1DblClick() { Open(browser_.OpenStudy(StringGrid1->Row())); }

void TFindForm::StringGrid2DblClick() {
  Open(browser_.OpenSeries(StringGrid1->Row(), StringGrid2->Row()));
}

void TFindForm::BitBtn1Click() {
  Opening opening = browser_.OpenTicked(*StringGrid1, StringGrid1->RowCount());
  StringGrid1->viewport()->update();
  // OpenTicked has cleared the ticks, so there is nothing left to view.
  BitBtn1->setEnabled(false);
  // A View without ticks still closes what the viewer shows.
  if (services_.handToViewer) services_.handToViewer(std::move(opening.studies));
}

void TFindForm::Open(Opening opening) {
  if (services_.openWithDesktop)
    for (const std::string& pdf : opening.pdfFiles) services_.openWithDesktop(pdf);
  // Unlike View, a double click that yields no study leaves the viewer alone; PDF copies may still
  // have been opened above.
  if (!opening.studies.empty() && services_.handToViewer) services_.handToViewer(std::move(opening.studies));
}

std::string TFindForm::UserManualPath() const {
  const std::string current = QDir::currentPath().toStdString() + "/UserManual.pdf";
  if (platform::FileExists(current)) return current;
  // The fallback is returned without a check that the file exists.
  return browser_.ProgramFolder + "UserManual.pdf";
}

void TFindForm::BitBtn2Click() {
  if (services_.openWithDesktop) services_.openWithDesktop(UserManualPath());
}

void TFindForm::BitBtn3Click() {
  if (services_.prompt != nullptr) services_.prompt->ShowMessage(QString("ZelvaniSoft - Vrkdisc V") + VRK_VERSION);
}

void TFindForm::Image1Click() {
  if (!texts_.webAddress.empty() && services_.openWithDesktop) services_.openWithDesktop(texts_.webAddress);
}

void TFindForm::BitBtn4Click() { close(); }

// Runs on closing and again from the destructor; clearing an empty list a second time does
// nothing.
void TFindForm::FormClose() { browser_.DiscStudyList.clear(); }

void TFindForm::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

bool TFindForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (watched == StringGrid1->horizontalHeader()) {
      // StringGrid1MouseUp compares with cell rectangles in the grid's coordinates, so the
      // header's point is converted first.
      const QPoint point = StringGrid1->horizontalHeader()->mapTo(StringGrid1, mouse->position().toPoint());
      StringGrid1MouseUp(point.x(), point.y());
    } else if (watched == Image1) {
      Image1Click();
    }
  }
  // The release is passed on, so the controls still handle it themselves.
  return QWidget::eventFilter(watched, event);
}

}  // namespace vrk::disc
