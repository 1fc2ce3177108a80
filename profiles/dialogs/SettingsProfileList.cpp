/*
 * Turns the profile list model into rows of a popup list and turns presses and keys into category
 * toggles or a `FormatChosen` signal. `Rebuild` throws away every item and creates one per model
 * row, in model order, so a widget row number is also a model row number. Opening or closing a
 * category changes the model first and then rebuilds the list.
 */
#include "profiles/dialogs/SettingsProfileList.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace profiles::dialogs {

namespace {

// A press on a category row toggles it only when it lands left of this x position; a press
// elsewhere on that row does nothing.
constexpr int kGlyphWidth = 20;

}  // namespace

TSettingsProfileList::TSettingsProfileList(TProfileListModel& model, QWidget* parent)
    : QListWidget(parent), model_(model) {
  setObjectName(QStringLiteral("lstFormat"));
  setWindowFlags(Qt::Popup);
  setUniformItemSizes(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TSettingsProfileList::Rebuild() {
  // Clearing and refilling keeps widget rows aligned with `model_.RowAt`, which `indexAt` results
  // are passed to.
  clear();
  for (int i = 0; i < model_.RowCount(); ++i) {
    const TProfileListModel::Row& row = model_.RowAt(i);
    QString text = QString::fromStdString(row.Text);
    auto* item = new QListWidgetItem(this);
    if (row.Info.IsCategory) {
      item->setText((row.Info.Collapsed ? QStringLiteral("+  ") : QStringLiteral("-  ")) + text);
      QFont bold = font();
      bold.setBold(true);
      item->setFont(bold);
    } else {
      item->setText(QStringLiteral("      ") + text);
      item->setForeground(QColor(Qt::darkBlue));
    }
    item->setSizeHint(QSize(0, kRowHeight));
  }
  // The highlighted row follows the model's selection; -1 leaves no row current.
  const int selected = model_.SelectedRow();
  if (selected >= 0) {
    setCurrentRow(selected);
    scrollToItem(item(selected));
  } else {
    setCurrentRow(-1);
  }
}

void TSettingsProfileList::ToggleAt(int row) {
  model_.ToggleCategory(row);
  Rebuild();
  // `Rebuild` moves the current row to the model's selection, so the toggled row is made current
  // again to keep the keyboard on it.
  setCurrentRow(row);
}

void TSettingsProfileList::ActivateRow(int row) {
  if (row < 0 || row >= model_.RowCount()) return;
  if (model_.RowAt(row).Info.IsCategory) return ToggleAt(row);
  emit FormatChosen(row);
}

void TSettingsProfileList::mousePressEvent(QMouseEvent* event) {
  if (!rect().contains(event->position().toPoint())) return hide();  // a press outside the popup
  // The press position is in list coordinates, while `indexAt` expects viewport coordinates.
  const QModelIndex index = indexAt(viewport()->mapFrom(this, event->position().toPoint()));
  if (!index.isValid()) return;
  const int row = index.row();
  if (model_.RowAt(row).Info.IsCategory) {
    // The x here is measured from the list's own left edge, not the viewport's.
    if (event->position().x() < kGlyphWidth) ToggleAt(row);
    return;
  }
  emit FormatChosen(row);
}

void TSettingsProfileList::mouseDoubleClickEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(viewport()->mapFrom(this, event->position().toPoint()));
  if (index.isValid() && model_.RowAt(index.row()).Info.IsCategory) ToggleAt(index.row());
}

void TSettingsProfileList::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      ActivateRow(currentRow());
      return;
    case Qt::Key_Escape:
      hide();
      return;
    default:
      QListWidget::keyPressEvent(event);
  }
}

}  // namespace profiles::dialogs
