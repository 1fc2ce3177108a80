/*
 * Shows the source list in a tree view through a table model. The model mirrors the list's row and
 * column counts and turns the list's callbacks into Qt's insert, remove and change signals; it
 * clears those callbacks in its destructor. The view takes the list's selection through
 * SelectionFromList and sends its own current-row changes to the list, with following_ blocking
 * the echo. It also sizes columns from their captions, paints a picture for an empty list, accepts
 * dropped local files, and signals activation and the context menu; the owner acts on
 * FilesDropped, RowActivated and EditMenuRequested.
 */
#include "app/windows/SourceListView.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <algorithm>

#include "app/DataFiles.h"
#include "app/QueueDriver.h"
#include "ui/Skin.h"
#include "ui/SkinPictures.h"

namespace app::windows {

namespace {

// Selected rows get a light blue fill and a darker frame; the rest is the
// style's own drawing (ellipsis included).
class TSourceRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Selected rows are drawn here and then handed to the style as unselected with no background, so
  // the fill stays visible.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // Paths keep their beginning and their file name.
    opt.textElideMode = index.column() == colSource ? Qt::ElideMiddle : Qt::ElideRight;
    const ui::TSkinColours& c = ui::SkinColours();
    if (opt.state & QStyle::State_Selected) {
      painter->fillRect(opt.rect, c.SelectionFill);
      painter->save();
      painter->setPen(c.SelectionFrame);
      QRect frame = opt.rect.adjusted(0, 0, 0, -1);
      painter->drawLine(frame.topLeft(), frame.topRight());
      painter->drawLine(frame.bottomLeft(), frame.bottomRight());
      // The frame's left edge is drawn only in the first column and its right edge only in the
      // last, so each selected row shows one frame.
      if (index.column() == 0) painter->drawLine(frame.topLeft(), frame.bottomLeft());
      if (index.column() == index.model()->columnCount() - 1)
        painter->drawLine(frame.topRight(), frame.bottomRight());
      painter->restore();
      opt.state &= ~QStyle::State_Selected;
      opt.backgroundBrush = Qt::NoBrush;
      // Text is white on a dark skin and the skin's text colour otherwise.
      opt.palette.setColor(QPalette::Text, c.Dark ? Qt::white : c.Text);
    }
    QStyledItemDelegate::paint(painter, opt, index);
  }
};

}  // namespace

TSourceListModel::TSourceListModel(TSourceList& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list) {
  // Counts are cached so they change only between Qt's begin and end calls, as the model contract
  // requires.
  rows_ = list.RowCount();
  // There are either no columns or all kSourceColumnCount of them.
  columns_ = list.HasColumns() ? kSourceColumnCount : 0;
  list_.OnRowsInserted = [this](int first, int count) {
    // The range is inclusive: first 3 and count 2 insert rows 3 and 4.
    beginInsertRows({}, first, first + count - 1);
    rows_ += count;
    endInsertRows();
  };
  list_.OnRowsRemoved = [this](int first, int count) {
    beginRemoveRows({}, first, first + count - 1);
    rows_ -= count;
    endRemoveRows();
  };
  list_.OnRowChanged = [this](int row) {
    // With no columns there is no cell to report.
    if (columns_ > 0) emit dataChanged(index(row, 0), index(row, columns_ - 1));
  };
  list_.OnColumnsChanged = [this](bool present) {
    // Switches between no columns and all of them, inserting or removing the difference.
    const int wanted = present ? kSourceColumnCount : 0;
    if (wanted > columns_) {
      beginInsertColumns({}, columns_, wanted - 1);
      columns_ = wanted;
      endInsertColumns();
    } else if (wanted < columns_) {
      beginRemoveColumns({}, wanted, columns_ - 1);
      columns_ = wanted;
      endRemoveColumns();
    }
    emit ColumnsChanged(present);
  };
  list_.OnSelectionChanged = [this](int selected, int focused) {
    emit SelectionFromList(selected, focused);
  };
}

// Clears the callbacks so the list never calls into a destroyed model.
TSourceListModel::~TSourceListModel() {
  list_.OnRowsInserted = nullptr;
  list_.OnRowsRemoved = nullptr;
  list_.OnRowChanged = nullptr;
  list_.OnColumnsChanged = nullptr;
  list_.OnSelectionChanged = nullptr;
}

int TSourceListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

int TSourceListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : columns_;
}

QVariant TSourceListModel::data(const QModelIndex& index, int role) const {
  // Rows are also checked against the list's own count.
  if (!index.isValid() || index.row() >= list_.RowCount() || index.column() >= columns_) return {};
  const TSourceList::Row& row = list_.RowAt(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(list_.Cell(index.row(), index.column()));
    case Qt::ToolTipRole:
      // When the row has an error, every cell's tooltip shows it instead of the cell text.
      if (!row.ErrorText.empty()) return QString::fromStdString(row.ErrorText);
      return QString::fromStdString(list_.Cell(index.row(), index.column()));
    case Qt::CheckStateRole:
      // Only the source column carries the check box.
      if (index.column() == colSource) return row.Checked ? Qt::Checked : Qt::Unchecked;
      return {};
    case Qt::TextAlignmentRole:
      if (index.column() == colLength || index.column() == colTrimmedLength ||
          index.column() == colProgress)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    default:
      return {};
  }
}

bool TSourceListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Only a check box change in the source column is written back to the list.
  if (!index.isValid() || index.column() != colSource || role != Qt::CheckStateRole) return false;
  list_.SetChecked(index.row(), value.toInt() == Qt::Checked);
  return true;
}

Qt::ItemFlags TSourceListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(index);
  if (index.isValid() && index.column() == colSource) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

QVariant TSourceListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= columns_)
    return {};
  // Captions are UTF-8 text from the column table.
  return QString::fromUtf8(SourceColumns()[static_cast<size_t>(section)].Caption);
}

TSourceListView::TSourceListView(TSourceList& list, QWidget* parent)
    : QTreeView(parent), list_(list) {
  // The object name is kept as it stands.
  setObjectName(QStringLiteral("lvFIles"));
  model_ = new TSourceListModel(list, this);
  setModel(model_);
  setItemDelegate(new TSourceRowDelegate(this));
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setAlternatingRowColors(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setTextElideMode(Qt::ElideRight);
  // Focus and selection span whole rows, since the list selects one row at a time.
  setAllColumnsShowFocus(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDropIndicatorShown(false);
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
  // List colours come from the skin.
  QPalette p = palette();
  const ui::TSkinColours& c = ui::SkinColours();
  p.setColor(QPalette::Base, c.ListBase);
  p.setColor(QPalette::AlternateBase, c.ListAlternate);
  setPalette(p);

  connect(model_, &TSourceListModel::ColumnsChanged, this, &TSourceListView::ApplyColumns);
  connect(model_, &TSourceListModel::SelectionFromList, this,
          [this](int selected, int) { FollowListSelection(selected); });
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            // following_ stops the list's own selection, set by FollowListSelection, from being
            // sent back to it.
            if (!following_ && current.isValid()) list_.Select(current.row());
          });
  // Sets the header and widths for the columns present at construction.
  ApplyColumns(list.HasColumns());
}

void TSourceListView::SetReportStyle(bool report) {
  setHeaderHidden(!report);
}

// A column's width is the larger of its table width and what the style needs for its caption plus
// a margin on both sides.
int TSourceListView::WantedColumnWidth(int column) const {
  const auto& info = SourceColumns()[static_cast<size_t>(column)];
  const QString caption = QString::fromUtf8(info.Caption);
  const QFontMetrics headerMetrics(header()->font());
  QStyleOptionHeader option;
  option.initFrom(header());
  option.text = caption;
  option.section = column;
  const int margin = header()->style()->pixelMetric(QStyle::PM_HeaderMargin, &option, header());
  const QSize text(headerMetrics.horizontalAdvance(caption) + 2 * margin, headerMetrics.height());
  int width =
      std::max(info.Width, header()
                               ->style()
                               ->sizeFromContents(QStyle::CT_HeaderSection, &option, text, header())
                               .width());
  // The progress column must also fit the failed or cancelled text and "100%", with a focus-frame
  // margin on both sides.
  if (column == colProgress) {
    const QFontMetrics metrics(font());
    const int textMargin =
        2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    for (const char* cell : {kFailedCellText, kCancelledCellText, "100%"})
      width = std::max(width, metrics.horizontalAdvance(QString::fromUtf8(cell)) + textMargin);
  }
  return width;
}

QSize TSourceListView::sizeHint() const {
  // Room for both frame edges and a vertical scroll bar, plus every column's wanted width.
  int width = 2 * frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  for (int column = 0; column < kSourceColumnCount; ++column)
    width += WantedColumnWidth(column);
  return {width, QTreeView::sizeHint().height()};
}

void TSourceListView::ApplyColumns(bool present) {
  SetReportStyle(present);
  // Without columns the header is hidden and widths are left as they are.
  if (!present) return;
  for (int column = 0; column < kSourceColumnCount; ++column)
    setColumnWidth(column, WantedColumnWidth(column));
  GiveSpareWidthToTheSource();
}

void TSourceListView::GiveSpareWidthToTheSource() {
  // Works only in report style with all columns present.
  if (!ReportStyle() || model_->columnCount() != kSourceColumnCount) return;
  int others = 0;
  for (int column = 1; column < kSourceColumnCount; ++column)
    others += columnWidth(column);
  // The paths are what the user reads: the width the other columns leave is
  // theirs, never less than the column's own width.
  setColumnWidth(colSource, std::max(WantedColumnWidth(colSource), viewport()->width() - others));
}

void TSourceListView::resizeEvent(QResizeEvent* event) {
  QTreeView::resizeEvent(event);
  GiveSpareWidthToTheSource();
}

void TSourceListView::FollowListSelection(int selected) {
  following_ = true;
  // An index outside the rows clears the selection.
  if (selected >= 0 && selected < model_->rowCount()) {
    const QModelIndex index = model_->index(selected, 0);
    selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
  } else {
    selectionModel()->clearSelection();
  }
  following_ = false;
  // Repaints so the selection frame drawn by the delegate updates.
  viewport()->update();
}

// The skin's file is loaded on every call; when it is missing or fails to load, the built-in
// picture is used.
QImage TSourceListView::EmptyListPicture() {
  const std::string file = FindDataFile("skin/lvBack.bmp");
  QImage picture;
  if (!file.empty() && picture.load(QString::fromStdString(file))) return picture;
  return ui::ListBackgroundPicture();
}

void TSourceListView::paintEvent(QPaintEvent* event) {
  // An empty list shows only the background and its picture at the top left, with no header rows
  // or items.
  if (list_.Empty()) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), ui::SkinColours().ListBase);
    painter.drawImage(QPoint(0, 0), EmptyListPicture());
    return;
  }
  QTreeView::paintEvent(event);
}

void TSourceListView::dragEnterEvent(QDragEnterEvent* event) {
  // Only drags that carry URLs are offered a drop.
  if (event->mimeData()->hasUrls())
    event->acceptProposedAction();
  else
    event->ignore();
}

void TSourceListView::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasUrls())
    event->acceptProposedAction();
  else
    event->ignore();
}

void TSourceListView::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  // When no local file remains, the drop is refused.
  if (paths.isEmpty()) return event->ignore();
  event->acceptProposedAction();
  emit FilesDropped(paths);
}

void TSourceListView::contextMenuEvent(QContextMenuEvent* event) {
  // The menu itself is left to the receiver, at the screen position given.
  emit EditMenuRequested(event->globalPos());
}

void TSourceListView::mouseDoubleClickEvent(QMouseEvent* event) {
  // The base handling runs first so the click has selected its row before activation.
  QTreeView::mouseDoubleClickEvent(event);
  if (list_.Selected() >= 0) emit RowActivated(list_.Selected());
}

void TSourceListView::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      event->modifiers() == Qt::NoModifier && !list_.Empty()) {
    // With no row selected, Enter activates row 0.
    emit RowActivated(std::max(0, list_.Selected()));
    event->accept();
    return;
  }
  QTreeView::keyPressEvent(event);
}

QItemSelectionModel::SelectionFlags TSourceListView::selectionCommand(const QModelIndex& index,
                                                                      const QEvent* event) const {
  // Only a command that selects a row passes; one that would leave no row
  // selected (a click where no row is, a Ctrl+click on the selected row)
  // changes nothing.
  const QItemSelectionModel::SelectionFlags command = QTreeView::selectionCommand(index, event);
  if (!index.isValid() || !command.testFlag(QItemSelectionModel::Select))
    return QItemSelectionModel::NoUpdate;
  return command;
}

}  // namespace app::windows
