/*
 * Presents a profile list model as a QListWidget. It rebuilds every item whenever the model resets
 * or gains or loses rows, and it follows the model's selected row. A private delegate paints each
 * row from the category and collapsed roles, using the skin colours. Mouse and key handlers either
 * have the model open or close a category or emit FormatChosen for a format row.
 */
#include "app/windows/ProfileListBox.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "ui/Skin.h"
#include "ui/SkinPictures.h"

namespace app::windows {

namespace {

constexpr int kInfoRole = Qt::UserRole;  // true for category rows
// Set on each item by Rebuild and read by the delegate to draw the plus or minus glyph.
constexpr int kCollapsedRole = Qt::UserRole + 1;

class TProfileRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Every row gets the fixed height, which matches setUniformItemSizes in the constructor.
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), TProfileListBox::kRowHeight);
  }
  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const ui::TSkinColours& c = ui::SkinColours();
    const bool category = index.data(kInfoRole).toBool();
    const bool selected = option.state & QStyle::State_Selected;
    p->save();
    p->fillRect(option.rect, selected ? c.SelectionFill : c.ListBase);
    if (selected) {
      p->setPen(c.SelectionFrame);
      p->drawRect(option.rect.adjusted(0, 0, -1, -1));
    }
    QRect text = option.rect.adjusted(4, 0, -4, 0);
    QFont font = option.font;
    if (category) {
      const bool collapsed = index.data(kCollapsedRole).toBool();
      // Open/closed glyph in the 20 leftmost pixels.
      const QRect glyph(option.rect.left() + 5, option.rect.center().y() - 5, 10, 10);
      p->setPen(c.Dark ? c.Text : c.SelectionFrame);
      p->setBrush(Qt::NoBrush);
      p->drawRect(glyph.adjusted(0, 0, -1, -1));
      p->drawLine(glyph.left() + 2, glyph.center().y(), glyph.right() - 2, glyph.center().y());
      // The vertical bar turns the minus into a plus, and only collapsed categories get it.
      if (collapsed)
        p->drawLine(glyph.center().x(), glyph.top() + 2, glyph.center().x(), glyph.bottom() - 2);
      p->drawImage(QRect(option.rect.left() + 22, option.rect.center().y() - 7, 14, 14),
                   ui::GlyphPicture(ui::TGlyph::Folder, 28, c.Accent));
      text.setLeft(option.rect.left() + 42);
      font.setBold(true);
      p->setPen(c.Text);
    } else {
      // Format text starts at the same x as category text, so the glyph and folder columns stay
      // empty on format rows.
      text.setLeft(option.rect.left() + 42);
      p->setPen(selected && c.Dark ? Qt::white : c.FormatText);
    }
    p->setFont(font);
    // Long names are cut with an ellipsis to fit the text rectangle. The full name stays available
    // in the tooltip.
    const QString elided =
        QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight, text.width());
    p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, elided);
    p->restore();
  }
};

}  // namespace

TProfileListBox::TProfileListBox(profiles::TProfileListModel& model, QWidget* parent)
    : QListWidget(parent), model_(model) {
  setObjectName(QStringLiteral("lst1"));
  setItemDelegate(new TProfileRowDelegate(this));
  setMouseTracking(true);
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::Box);
  // The model's callbacks capture this, and the destructor clears them so the model cannot call
  // into a list box that no longer exists.
  model_.OnReset = [this] { Rebuild(); };
  model_.OnRowsInserted = [this](int, int) { Rebuild(); };
  model_.OnRowsRemoved = [this](int, int) { Rebuild(); };
  model_.OnSelectionChanged = [this](int) { FollowModelSelection(); };
}

TProfileListBox::~TProfileListBox() {
  model_.OnReset = nullptr;
  model_.OnRowsInserted = nullptr;
  model_.OnRowsRemoved = nullptr;
  model_.OnSelectionChanged = nullptr;
}

void TProfileListBox::Rebuild() {
  // Saved before clear() and restored after refilling, so opening or closing a category does not
  // move the view back to the top.
  const int scroll = verticalScrollBar() ? verticalScrollBar()->value() : 0;
  clear();
  for (int row = 0; row < model_.RowCount(); ++row) {
    const auto& r = model_.RowAt(row);
    auto* item = new QListWidgetItem(QString::fromStdString(r.Text), this);
    item->setData(kInfoRole, r.Info.IsCategory);
    item->setData(kCollapsedRole, r.Info.Collapsed);
    item->setToolTip(QString::fromStdString(r.Text));
  }
  // Items line up one to one with model rows, so the model's selected row index can be used
  // directly as the item row.
  FollowModelSelection();
  verticalScrollBar()->setValue(scroll);
}

void TProfileListBox::FollowModelSelection() {
  const int row = model_.SelectedRow();
  if (row >= 0 && row < count())
    setCurrentRow(row);
  else
    clearSelection();
}

void TProfileListBox::ToggleCategoryAt(int row) {
  // The rebuild puts the highlight back on the chosen format; it belongs on
  // the category just opened or closed.
  model_.ToggleCategory(row);
  setCurrentRow(row);
}

void TProfileListBox::PressAt(const QPoint& position) {
  const QModelIndex index = indexAt(position);
  if (!index.isValid()) return;
  const int row = index.row();
  const auto& info = model_.RowAt(row).Info;
  if (info.IsCategory) {
    // Only the 20 leftmost pixels toggle. A press elsewhere on a category row does nothing, and
    // the selection stays as it is because the base handler is never called.
    if (position.x() < 20) ToggleCategoryAt(row);
    return;
  }
  emit FormatChosen(row);
}

void TProfileListBox::ActivateRow(int row) {
  // Rows out of range are ignored, including -1 when there is no current row.
  if (row < 0 || row >= model_.RowCount()) return;
  if (model_.RowAt(row).Info.IsCategory)
    ToggleCategoryAt(row);
  else
    emit FormatChosen(row);
}

void TProfileListBox::mousePressEvent(QMouseEvent* event) {
  // Presses other than the left button, and the base class's press handling, are skipped entirely.
  // Selection therefore changes only through hover, keys and the model.
  if (event->button() != Qt::LeftButton) return;
  PressAt(event->position().toPoint());
}

void TProfileListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  if (!index.isValid()) return;
  // A double-click on a format row does nothing more than its first press already did.
  if (model_.RowAt(index.row()).Info.IsCategory) ToggleCategoryAt(index.row());
}

void TProfileListBox::mouseMoveEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  // Hovering moves the current row, so the highlight follows the pointer without a press.
  if (index.isValid()) setCurrentRow(index.row());
}

void TProfileListBox::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const bool activates = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
  // Keypad Enter counts as a plain key. Any other modifier, such as Shift+Enter, falls through to
  // the base class.
  if (activates && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    ActivateRow(currentRow());
    event->accept();
    return;
  }
  QListWidget::keyPressEvent(event);
}

}  // namespace app::windows
