#include "app/windows/FileListNotice.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextLayout>
#include <QTextOption>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace app::windows {

namespace {

// The list is as wide as this many average characters of its font, and
// shows up to this many lines (wrapped lines counted) before it scrolls.
constexpr int kListColumns = 72;
constexpr int kListMinColumns = 40;
constexpr int kListMaxLines = 12;

// How many lines the text takes at that width, wrapped as the list wraps it.
int WrappedLines(const QString& text, const QFont& font, int width) {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  int lines = 0;
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    QTextLayout layout(paragraph, font);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      ++lines;
    }
    layout.endLayout();
  }
  return lines;
}

// The list of files: its size hint is the text's own size in its font (the
// font of the applied style, so it is worked out when asked).
class TFileListView : public QPlainTextEdit {
 public:
  explicit TFileListView(const QString& text) : QPlainTextEdit(text) {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Paths have no spaces to break at: they break anywhere when they must.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  }

  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    const int textWidth = metrics.averageCharWidth() * kListColumns;
    const int lines = WrappedLines(toPlainText(), font(), textWidth);
    // Lines are laid out at the font's fractional line spacing.
    const double height = QFontMetricsF(font()).lineSpacing() * std::clamp(lines, 2, kListMaxLines);
    return {textWidth + Margins() + style()->pixelMetric(QStyle::PM_ScrollBarExtent),
            static_cast<int>(std::ceil(height)) + 1 + Margins()};
  }

  QSize minimumSizeHint() const override {
    const QFontMetrics metrics(font());
    return {metrics.averageCharWidth() * kListMinColumns + Margins(),
            metrics.lineSpacing() * 2 + Margins()};
  }

 private:
  int Margins() const {
    return 2 * frameWidth() + 2 * static_cast<int>(document()->documentMargin());
  }
};

}  // namespace

TFileListNotice::TFileListNotice(TKind kind, const QString& caption, const QString& heading,
                                 const std::vector<std::pair<QString, QString>>& files,
                                 QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(caption);
  setModal(false);
  setWindowModality(Qt::NonModal);
  setAttribute(Qt::WA_DeleteOnClose);

  auto* icon = new QLabel;
  const QStyle::StandardPixmap pixmap =
      kind == TKind::Warning ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxInformation;
  const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon->setPixmap(style()->standardIcon(pixmap, nullptr, this).pixmap(iconSize, iconSize));

  lblHeading_ = new QLabel(heading);
  lblHeading_->setObjectName(QStringLiteral("lblHeading"));
  lblHeading_->setWordWrap(true);

  QString text;
  for (const auto& [path, reason] : files)
    text += QStringLiteral("%1\n    %2\n").arg(path, reason);
  memFiles_ = new TFileListView(text.trimmed());
  memFiles_->setObjectName(QStringLiteral("memFiles"));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* textColumn = new QVBoxLayout;
  textColumn->addWidget(lblHeading_);
  textColumn->addWidget(memFiles_, 1);
  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addLayout(textColumn, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addWidget(buttons);
  // Shown at its size hint, worked out with the fonts of the applied style.
}

QString TFileListNotice::Heading() const {
  return lblHeading_->text();
}

QString TFileListNotice::ListText() const {
  return memFiles_->toPlainText();
}

}  // namespace app::windows
