/*
 * Draws and measures watermark text items with Qt Gui. MakeQFont turns an item's font into a
 * QFont, TextBoxSize measures text with it (only once a QGuiApplication exists), and FitTextBox
 * writes that size back into the item. TextLayerPicture and TTextBox both paint through the shared
 * drawText helper with the same flags, so the editor's layer and the per-frame box show the
 * letters alike. TTextBox draws once when built: with a background into a filled 24-bit bitmap,
 * otherwise into a transparent ARGB image that Compose paints over the frame's pixels on each
 * call. Matches tells whether a built box can be reused for an item.
 */
#include "editors/WatermarkText.h"

#include <QColor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace editors {
namespace {

// Reads rgb as 0xRRGGBB and ignores the top byte, so 0x102030 gives red 0x10, green 0x20, blue
// 0x30.
QColor colourOf(std::uint32_t rgb) {
  return QColor(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                static_cast<int>(rgb & 0xFF));
}

// Every font field is compared, so any change to the font makes a built box stale.
bool sameFont(const TWmFont& a, const TWmFont& b) {
  return a.Name == b.Name && a.Size == b.Size && a.Bold == b.Bold && a.Italic == b.Italic &&
         a.Underline == b.Underline && a.StrikeOut == b.StrikeOut && a.Color == b.Color;
}

// The same flags serve measuring and drawing, so the measured box is the box the letters are drawn
// into; a single line means line breaks do not start new lines.
constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;

// The text starts at the top-left corner and is clipped to the image; opaque mode also paints
// BackColor behind the glyphs. The painter finishes when it leaves scope, before the caller uses
// the image.
void drawText(QImage& image, const TWmRec& item, bool opaque) {
  QPainter painter(&image);
  painter.setFont(MakeQFont(item.Font));
  painter.setPen(colourOf(item.Font.Color));
  if (opaque) {
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(colourOf(item.BackColor));
  }
  painter.drawText(QRect(0, 0, image.width(), image.height()), kTextFlags,
                   QString::fromStdString(item.Text));
}

}  // namespace

bool TextDrawingAvailable() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

QFont MakeQFont(const TWmFont& font) {
  QFont result(QString::fromStdString(font.Name));
  // Points to pixels at 96 per inch: Size 12 gives 16 px, Size 9 gives 12 px, and a Size of 0
  // still gives 1 px.
  result.setPixelSize(std::max(1, static_cast<int>(std::lround(font.Size * 96.0 / 72.0))));
  result.setBold(font.Bold);
  result.setItalic(font.Italic);
  result.setUnderline(font.Underline);
  result.setStrikeOut(font.StrikeOut);
  return result;
}

TWmTextSize TextBoxSize(const std::string& text, const TWmFont& font) {
  // QFontMetrics needs the GUI application's font system, so measuring without one is refused with
  // an exception rather than left to fail inside Qt.
  if (!TextDrawingAvailable())
    throw std::logic_error("TextBoxSize: text is measured only once a QGuiApplication exists");
  const QFontMetrics metrics(MakeQFont(font));
  const QRect box =
      metrics.boundingRect(QRect(0, 0, 0, 0), kTextFlags, QString::fromStdString(text));
  // The larger of the bounding box and the advance is taken for the width, and the larger of the
  // box and the line height for the height, so trailing spaces and short or empty text still get a
  // full-height box.
  return {std::max(box.width(), metrics.horizontalAdvance(QString::fromStdString(text))),
          std::max(box.height(), metrics.height())};
}

void FitTextBox(TWmRec& item) {
  const TWmTextSize size = TextBoxSize(item.Text, item.Font);
  item.TextWidth = size.Width;
  item.TextHeight = size.Height;
}

QImage TextLayerPicture(const TWmRec& item) {
  // Both sides are at least 1, because a QImage of zero size would be null.
  QImage picture(std::max(1, item.TextWidth), std::max(1, item.TextHeight),
                 QImage::Format_ARGB32_Premultiplied);
  if (item.BackOn) {
    picture.fill(colourOf(item.BackColor));
    drawText(picture, item, true);
  } else {
    picture.fill(Qt::transparent);
    drawText(picture, item, false);
  }
  return picture;
}

TTextBox::TTextBox(const TWmRec& item)
    : text_(item.Text),
      font_(item.Font),
      width_(item.TextWidth),
      height_(item.TextHeight),
      backOn_(item.BackOn),
      backColor_(item.BackColor) {
  if (backOn_) {
    filled_.setSize(width_, height_);
    // The fill gets the low, middle and high bytes of BackColor in that order.
    filled_.fill(static_cast<std::uint8_t>(backColor_ & 0xFF),
                 static_cast<std::uint8_t>((backColor_ >> 8) & 0xFF),
                 static_cast<std::uint8_t>((backColor_ >> 16) & 0xFF));
    // The view wraps filled_'s own memory with its stride, so the letters drawn into it land
    // directly in filled_.
    QImage view(filled_.data(), width_, height_, filled_.stride(), QImage::Format_BGR888);
    drawText(view, item, true);
  } else {
    // Only the glyphs are kept, over transparency, so Compose can lay them on each frame's own
    // pixels.
    letters_ = QImage(width_, height_, QImage::Format_ARGB32_Premultiplied);
    letters_.fill(Qt::transparent);
    drawText(letters_, item, false);
  }
}

// BackColor counts only when the background is on, because without it the colour plays no part in
// the drawing.
bool TTextBox::Matches(const TWmRec& item) const {
  return item.Text == text_ && sameFont(item.Font, font_) && item.TextWidth == width_ &&
         item.TextHeight == height_ && item.BackOn == backOn_ &&
         (!backOn_ || item.BackColor == backColor_);
}

// With a background the underlay is left untouched and the finished box is returned; otherwise the
// letters are painted into the underlay in place through a view over its memory, and the underlay
// itself is returned, so it must be the box's size.
const platform::Bitmap24& TTextBox::Compose(platform::Bitmap24& underlay) const {
  if (backOn_) return filled_;
  QImage view(underlay.data(), underlay.width(), underlay.height(), underlay.stride(),
              QImage::Format_BGR888);
  QPainter painter(&view);
  painter.drawImage(0, 0, letters_);
  return underlay;
}

}  // namespace editors
