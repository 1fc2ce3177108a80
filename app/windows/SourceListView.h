#pragma once

// The source list on screen ("lvFIles"): a table model over app::TSourceList
// and a view that draws it: check boxes in the first column, alternate rows
// tinted, text cut with an ellipsis, the selected row filled and framed, and
// the empty-list picture "skin/lvBack.bmp" while there are no rows (and so no
// columns). Files dropped onto it are handed on for adding.

#include <QAbstractTableModel>
#include <QTreeView>

#include "app/SourceList.h"

namespace app::windows {

class TSourceListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TSourceListModel(TSourceList& list, QObject* parent = nullptr);
  ~TSourceListModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  TSourceList& List() { return list_; }

 signals:
  void SelectionFromList(int selected, int focused);
  void ColumnsChanged(bool present);

 private:
  TSourceList& list_;
  int rows_ = 0;
  int columns_ = 0;
};

class TSourceListView : public QTreeView {
  Q_OBJECT
 public:
  TSourceListView(TSourceList& list, QWidget* parent = nullptr);

  TSourceListModel& Model() { return *model_; }
  // "report" while the list has rows (columns and header), "list" otherwise.
  bool ReportStyle() const { return !isHeaderHidden(); }
  void SetReportStyle(bool report);
  // The picture shown while the list is empty: the skin file when present
  // (read at every repaint of the empty list), else the built-in one.
  static QImage EmptyListPicture();
  // A column's width: the program's default for it, widened to what its
  // caption needs in the header's font and style; the "Progress" column
  // also fits its widest cell ("Failed", "100%") in the list's font.
  int WantedColumnWidth(int column) const;
  // Wide enough for every column at its wanted width.
  QSize sizeHint() const override;

 signals:
  void FilesDropped(const QStringList& paths);
  void EditMenuRequested(const QPoint& globalPosition);
  // A double-click on a row, or Enter on the selected one.
  void RowActivated(int row);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // The list keeps a selected row while it has rows, as its commands
  // (Remove, the Edit menu) act on the selected row: a click where no row is
  // and a Ctrl+click (or Ctrl+Space) on the selected row leave the selection
  // as it is.
  QItemSelectionModel::SelectionFlags selectionCommand(
      const QModelIndex& index, const QEvent* event = nullptr) const override;

 private:
  void ApplyColumns(bool present);
  void GiveSpareWidthToTheSource();
  void FollowListSelection(int selected);

  TSourceList& list_;
  TSourceListModel* model_;
  bool following_ = false;
};

}  // namespace app::windows
