/*
 * Puts a Qt table view behind a grid interface that counts the header as row 0. GridModel holds
 * the texts, object words and row keys, and TStringGrid translates between grid rows and model
 * rows, which differ by one. Setters change a cell and then report it through Changed, unless a
 * BeginUpdate/EndUpdate pair is open, when one model reset covers everything. Header and Painter
 * call the owner's OnDrawCell if it is set and otherwise leave the drawing to Qt. Mouse hooks and
 * the cell geometry methods all work in the grid widget's own coordinates.
 */
#include "workstation/viewer/string_grid_widget.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <vector>

#include "display/canvas.h"

namespace vrk {

// The cells: model row r is grid row r + 1; grid row 0 (the header) is kept apart and
// shown by the grid's header.
class GridModel : public QAbstractTableModel {
 public:
  struct Cell {
    std::string text;
    uint32_t word = 0;
  };
  // A data row's cells and the key of what it shows.
  struct Row {
    std::vector<Cell> cells;
    std::string key;
  };

  // Runs while the grid itself is still being constructed, so it may only keep the reference and
  // must not call the grid. One empty data row is made, which gives two grid rows with the header.
  GridModel(int columns, const TStringGrid& grid) : columns_(columns), grid_(grid) {
    header_.resize(static_cast<size_t>(columns));
    rows_.resize(1, Row{std::vector<Cell>(static_cast<size_t>(columns)), {}});
  }

  int rowCount(const QModelIndex& parent = {}) const override {
    // A valid parent is a cell, and cells of a flat table have no children, hence 0.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : columns_;
  }

  // The colours are asked of the grid at each call and not stored here, so after a colour change a
  // repaint is enough.
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const Cell& cell = rows_[static_cast<size_t>(index.row())].cells[static_cast<size_t>(index.column())];
    switch (role) {
      case Qt::DisplayRole:
        return DisplayText(cell.text);
      case Qt::BackgroundRole:
        return grid_.Color();
      case Qt::ForegroundRole:
        return grid_.FontColor();
      default:
        return {};
    }
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || section < 0 || section >= columns_) return {};
    if (role == Qt::DisplayRole) return DisplayText(header_[static_cast<size_t>(section)].text);
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
  }

  // Grid rows, the header included.
  int GridRows() const { return static_cast<int>(rows_.size()) + 1; }

  // Counts the header: 5 grid rows mean 4 data rows, and 0 or 1 leaves none, as the header cannot
  // be removed. Growing from 1 data row to 4 announces model rows 1 to 3 before the resize, as Qt
  // requires. Inside an update nothing is announced, because the reset already covers the change.
  void SetGridRows(int rows) {
    const int wanted = std::max(rows, 1) - 1;
    const int present = static_cast<int>(rows_.size());
    const Row empty{std::vector<Cell>(static_cast<size_t>(columns_)), {}};
    if (wanted > present) {
      if (!updating_) beginInsertRows({}, present, wanted - 1);
      rows_.resize(static_cast<size_t>(wanted), empty);
      if (!updating_) endInsertRows();
    } else if (wanted < present) {
      if (!updating_) beginRemoveRows({}, wanted, present - 1);
      rows_.resize(static_cast<size_t>(wanted));
      if (!updating_) endRemoveRows();
    }
  }

  // A whole refill tells the view once, at its end, instead of once a cell.
  void BeginUpdate() {
    // Only the outermost call opens the reset; inner ones just raise the depth, so a refill may
    // call helpers that bracket their own changes.
    if (updating_++ == 0) beginResetModel();
  }
  void EndUpdate() {
    // An EndUpdate without its BeginUpdate is ignored, which keeps the depth from going negative
    // and Qt from seeing an unmatched endResetModel.
    if (updating_ > 0 && --updating_ == 0) endResetModel();
  }

  // Null for the header row, which has no key. The pointer leads into rows_, so it must not be
  // kept across a change of the row count.
  std::string* Key(int row) {
    if (row < 1 || row >= GridRows()) return nullptr;
    return &rows_[static_cast<size_t>(row - 1)].key;
  }

  // The cell of a grid row and column; null out of range.
  Cell* At(int column, int row) {
    if (column < 0 || column >= columns_ || row < 0 || row >= GridRows()) return nullptr;
    if (row == 0) return &header_[static_cast<size_t>(column)];
    return &rows_[static_cast<size_t>(row - 1)].cells[static_cast<size_t>(column)];
  }
  // Shares the lookup of the other overload; the cast is harmless because At changes nothing and
  // the result is const again.
  const Cell* At(int column, int row) const { return const_cast<GridModel*>(this)->At(column, row); }

  // Header texts reach the view through a different signal from data cells, and row 0 has no model
  // index at all. During an update the view rereads everything at the reset, so single signals are
  // dropped.
  void Changed(int column, int row) {
    if (updating_) return;
    if (row == 0) {
      emit headerDataChanged(Qt::Horizontal, column, column);
      return;
    }
    const QModelIndex cell = index(row - 1, column);
    emit dataChanged(cell, cell);
  }

 private:
  int columns_;
  const TStringGrid& grid_;
  std::vector<Cell> header_;
  std::vector<Row> rows_;
  // Depth of open BeginUpdate calls; above 0 no change is signalled singly.
  int updating_ = 0;
};

// The header row, painted by the owner's painter when there is one.
class TStringGrid::Header : public QHeaderView {
 public:
  explicit Header(TStringGrid& grid) : QHeaderView(Qt::Horizontal, &grid), grid_(grid) {
    setSectionsClickable(false);
    setHighlightSections(false);
    setSectionResizeMode(QHeaderView::Interactive);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
    // Without an owner's painter Qt draws the section. Otherwise the hook gets grid row 0 with
    // gdFixed alone, clipped to the section so that long text cannot run into its neighbour.
    if (!grid_.OnDrawCell) return QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->save();
    painter->setClipRect(rect);
    grid_.OnDrawCell(*painter, logicalIndex, 0, rect, gdFixed);
    painter->restore();
  }

  void mousePressEvent(QMouseEvent* event) override {
    // The base class goes first so that dragging a section border still resizes the column; the
    // owner then hears the press as well.
    QHeaderView::mousePressEvent(event);
    if (!grid_.OnMouseDown) return;
    const QPoint point = mapTo(&grid_, event->position().toPoint());
    grid_.OnMouseDown(event->button(), point.x(), point.y());
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    QHeaderView::mouseReleaseEvent(event);
    if (!grid_.OnMouseUp) return;
    const QPoint point = mapTo(&grid_, event->position().toPoint());
    grid_.OnMouseUp(event->button(), point.x(), point.y());
  }

 private:
  TStringGrid& grid_;
};

// Data cells, painted by the owner's painter when there is one.
class TStringGrid::Painter : public QStyledItemDelegate {
 public:
  explicit Painter(TStringGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    if (!grid_.OnDrawCell) return QStyledItemDelegate::paint(painter, option, index);
    unsigned state = 0;
    if (option.state & QStyle::State_Selected) state |= gdSelected;
    if (option.state & QStyle::State_HasFocus) state |= gdFocused;
    painter->save();
    painter->setClipRect(option.rect);
    // Model row 0 is handed on as grid row 1. The save and restore around the call keep the clip
    // and any pen or font the owner sets from leaking into the next cell.
    grid_.OnDrawCell(*painter, index.column(), index.row() + 1, option.rect, state);
    painter->restore();
  }

 private:
  TStringGrid& grid_;
};

// The order matters here: the model comes first so that the header has sections, and the custom
// header must be in place before the row height and column widths are set, since both are applied
// to the current horizontal header.
TStringGrid::TStringGrid(int columns, QWidget* parent)
    : QTableView(parent),
      model_(std::make_unique<GridModel>(columns, *this)) {
  setModel(model_.get());
  setHorizontalHeader(new Header(*this));
  setItemDelegate(new Painter(*this));
  verticalHeader()->hide();
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  SetDefaultRowHeight(24);
  for (int column = 0; column < columns; ++column) SetColWidth(column, 64);
  // The hooks are looked up at each click, so an owner may set or replace them at any time after
  // construction.
  connect(this, &QAbstractItemView::clicked, [this] {
    if (OnClick) OnClick();
  });
  connect(this, &QAbstractItemView::doubleClicked, [this] {
    if (OnDblClick) OnDblClick();
  });
}

// model_ is destroyed before the QTableView base, so the view is detached from it first.
TStringGrid::~TStringGrid() { setModel(nullptr); }

int TStringGrid::RowCount() const { return model_->GridRows(); }

void TStringGrid::SetRowCount(int rows) { model_->SetGridRows(rows); }

int TStringGrid::ColumnCount() const { return model_->columnCount(); }

std::string TStringGrid::Cell(int column, int row) const {
  const GridModel::Cell* cell = model_->At(column, row);
  return cell ? cell->text : std::string();
}

// A cell out of range is ignored, so callers that fill past the row count lose the text:
// SetRowCount has to come first.
void TStringGrid::SetCell(int column, int row, const std::string& text) {
  GridModel::Cell* cell = model_->At(column, row);
  if (!cell) return;
  cell->text = text;
  model_->Changed(column, row);
}

uint32_t TStringGrid::Objects(int column, int row) const {
  const GridModel::Cell* cell = model_->At(column, row);
  return cell ? cell->word : 0;
}

void TStringGrid::SetObjects(int column, int row, uint32_t word) {
  GridModel::Cell* cell = model_->At(column, row);
  if (!cell) return;
  cell->word = word;
  model_->Changed(column, row);
}

std::string TStringGrid::RowKey(int row) const {
  const std::string* key = model_->Key(row);
  return key ? *key : std::string();
}

// No change is signalled, because no role in the model's data method returns the key.
void TStringGrid::SetRowKey(int row, const std::string& key) {
  if (std::string* slot = model_->Key(row)) *slot = key;
}

void TStringGrid::BeginUpdate() { model_->BeginUpdate(); }

void TStringGrid::EndUpdate() { model_->EndUpdate(); }

int TStringGrid::Row() const {
  const QModelIndex current = currentIndex();
  return current.isValid() ? current.row() + 1 : 0;
}

// The header and rows out of range leave the selection alone. The current column is kept; with no
// current cell it is -1, which the max turns into 0.
void TStringGrid::SetRow(int row) {
  if (row < 1 || row >= RowCount()) return;
  const QModelIndex cell = model_->index(row - 1, std::max(currentIndex().column(), 0));
  setCurrentIndex(cell);
  selectRow(row - 1);
}

void TStringGrid::SetColWidth(int column, int width) {
  horizontalHeader()->resizeSection(column, width);
}

int TStringGrid::ColWidth(int column) const { return horizontalHeader()->sectionSize(column); }

void TStringGrid::SetDefaultRowHeight(int height) {
  // Lowers the minimum before the size is set, so that it does not hold back small heights.
  verticalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setDefaultSectionSize(height);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setFixedHeight(height);
}

// The geometries of the header and the viewport are in grid coordinates, so each branch subtracts
// its widget's origin before asking Qt. With the viewport at (1, 25), the point (11, 30) becomes
// (10, 5) inside it, and model row 0 is reported as row 1.
bool TStringGrid::MouseToCell(int x, int y, int& column, int& row) const {
  column = -1;
  row = -1;
  const QPoint point(x, y);
  const QRect header = horizontalHeader()->geometry();
  if (header.contains(point)) {
    column = horizontalHeader()->logicalIndexAt(x - header.left());
    row = column >= 0 ? 0 : -1;
  } else if (viewport()->geometry().contains(point)) {
    const QPoint inside = point - viewport()->geometry().topLeft();
    column = columnAt(inside.x());
    const int modelRow = rowAt(inside.y());
    row = modelRow >= 0 ? modelRow + 1 : -1;
  }
  // A point below the last row still has a valid column, and one right of the last column a valid
  // row, so both are reset together.
  if (column < 0 || row < 0) {
    column = -1;
    row = -1;
    return false;
  }
  return true;
}

// The reverse of MouseToCell: it adds the header's or viewport's origin back. Both branches follow
// the horizontal scroll position, so a cell scrolled out of view can have a rectangle outside the
// visible area.
QRect TStringGrid::CellRect(int column, int row) const {
  if (column < 0 || column >= ColumnCount() || row < 0 || row >= RowCount()) return {};
  if (row == 0) {
    const QRect header = horizontalHeader()->geometry();
    return QRect(header.left() + horizontalHeader()->sectionViewportPosition(column), header.top(),
                 horizontalHeader()->sectionSize(column), header.height());
  }
  return visualRect(model_->index(row - 1, column)).translated(viewport()->geometry().topLeft());
}

void TStringGrid::SetColors(const QColor& color, const QColor& fontColor,
                            const QColor& fixedColor) {
  // Switches all three colours at once from the palette to the fixed values, after which palette
  // changes no longer affect them.
  colorsSet_ = true;
  color_ = color;
  fontColor_ = fontColor;
  fixedColor_ = fixedColor;
  viewport()->update();
  // The header is a widget of its own and is not repainted with the data cells.
  horizontalHeader()->viewport()->update();
}

void TStringGrid::mousePressEvent(QMouseEvent* event) {
  QTableView::mousePressEvent(event);
  if (!OnMouseDown) return;
  // The event arrives in viewport coordinates, which leave out the frame and the header row, so
  // the point is mapped to match those Header reports.
  const QPoint point = viewport()->mapTo(this, event->position().toPoint());
  OnMouseDown(event->button(), point.x(), point.y());
}

}  // namespace vrk
