/*
 * Paints every picture of the skin with QPainter, so no image is read from disk. DrawMark draws
 * the program mark into any box, scaled by the box's width; the list background, the start picture
 * and the program icon all reuse it. Transparent provides the cleared ARGB base for icons, glyphs
 * and thumbs. GlyphPicture draws each glyph on a 20 x 20 grid scaled to the requested size.
 * GlyphIcon and the thumb functions read SkinColours when they are called, so their colours match
 * the palette at that moment.
 */
#include "ui/SkinPictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

#include "ui/Skin.h"

namespace ui {

namespace {

// The mark of the program: a rounded square with a film frame and a play
// arrow turning into a phone outline; drawn into the box `r`.
void DrawMark(QPainter& p, const QRectF& r) {
  // Every measure below is a fraction of the width s, and the height of r is never read, so r
  // should be square. For a 64-pixel box the corner radius is 12.8.
  const qreal s = r.width();
  QLinearGradient back(r.topLeft(), r.bottomRight());
  back.setColorAt(0, QColor(0x2f, 0x8f, 0xe6));
  back.setColorAt(1, QColor(0x15, 0x3f, 0x86));
  p.setPen(Qt::NoPen);
  p.setBrush(back);
  p.drawRoundedRect(r, s * 0.2, s * 0.2);
  // Film holes along both sides.
  p.setBrush(QColor(255, 255, 255, 70));
  // Four holes run down each side, with tops at 0.16, 0.35, 0.54 and 0.73 of s; the last one ends
  // at 0.84. The right column starts 0.17 s from the right edge and is 0.09 s wide, which leaves
  // the same 0.08 s margin as the left column.
  for (int i = 0; i < 4; ++i) {
    const qreal y = r.top() + s * (0.16 + 0.19 * i);
    p.drawRoundedRect(QRectF(r.left() + s * 0.08, y, s * 0.09, s * 0.11), s * 0.02, s * 0.02);
    p.drawRoundedRect(QRectF(r.right() - s * 0.17, y, s * 0.09, s * 0.11), s * 0.02, s * 0.02);
  }
  // The arrow.
  QPainterPath arrow;
  // The triangle's points lie at (0.36, 0.27), (0.72, 0.5) and (0.36, 0.73) of s, so it is
  // symmetric about the box's middle line.
  arrow.moveTo(r.left() + s * 0.36, r.top() + s * 0.27);
  arrow.lineTo(r.left() + s * 0.72, r.top() + s * 0.5);
  arrow.lineTo(r.left() + s * 0.36, r.top() + s * 0.73);
  arrow.closeSubpath();
  p.setBrush(QColor(0xff, 0xc8, 0x3d));
  p.drawPath(arrow);
}

QImage Transparent(QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // A freshly made QImage holds undefined pixels, so the fill is what makes the background
  // transparent.
  image.fill(Qt::transparent);
  return image;
}

}  // namespace

QImage ListBackgroundPicture() {
  QImage image(QSize(420, 240), QImage::Format_RGB32);
  image.fill(QColor(0xfc, 0xfd, 0xfe));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // A dashed drop area with the mark and two lines of hints.
  p.setPen(QPen(QColor(0xa8, 0xbd, 0xd6), 2, Qt::DashLine));
  p.setBrush(QColor(0xf1, 0xf6, 0xfc));
  // A 12-pixel margin surrounds the area on every side: 12 + 396 = 408 of 420 pixels across, and
  // 12 + 216 = 228 of 240 pixels down.
  p.drawRoundedRect(QRectF(12, 12, 396, 216), 12, 12);
  // The 64-pixel mark starts at 178, so its centre is at 210, half of the 420-pixel width.
  DrawMark(p, QRectF(178, 36, 64, 64));
  QFont font = p.font();
  font.setPixelSize(17);
  font.setBold(true);
  p.setFont(font);
  p.setPen(QColor(0x1f, 0x4f, 0x86));
  p.drawText(QRectF(12, 112, 396, 28), Qt::AlignCenter, QStringLiteral("No files yet"));
  font.setPixelSize(13);
  font.setBold(false);
  p.setFont(font);
  p.setPen(QColor(0x45, 0x55, 0x68));
  // This box is inset 12 pixels further than the title's. The explicit newline splits the hint
  // into two lines, and word wrap breaks further only if a line is too wide.
  p.drawText(QRectF(24, 144, 372, 60), Qt::AlignCenter | Qt::TextWordWrap,
             QStringLiteral("Press Add (Ctrl+O) or drop video and audio files here,\n"
                            "then pick an output format below and press Start."));
  return image;
}

QImage CoverPicture() {
  QImage image(QSize(480, 300), QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient back(0, 0, 480, 300);
  back.setColorAt(0, QColor(0x0f, 0x23, 0x44));
  back.setColorAt(1, QColor(0x1d, 0x5d, 0xa8));
  // The image is never filled first, because the gradient covers the whole rectangle.
  p.fillRect(image.rect(), back);
  // Soft circles for depth.
  for (int i = 0; i < 5; ++i) {
    // There are five glows whose centres step by (-70, +45), from (380, 60) to (100, 240). The
    // gradient radius of 90 equals the circle's radius, so each glow fades to zero exactly at its
    // edge.
    QRadialGradient glow(QPointF(380 - i * 70, 60 + i * 45), 90);
    glow.setColorAt(0, QColor(255, 255, 255, 36));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(QPointF(380 - i * 70, 60 + i * 45), 90, 90);
  }
  // The mark spans x from 40 to 150, and the title text begins at 170, to the right of it.
  DrawMark(p, QRectF(40, 90, 110, 110));
  QFont font = p.font();
  font.setPixelSize(46);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRectF(170, 92, 300, 60), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Tarvex"));
  font.setPixelSize(16);
  font.setBold(false);
  p.setFont(font);
  p.setPen(QColor(0xd6, 0xe6, 0xfa));
  p.drawText(QRectF(172, 150, 300, 50), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
             QStringLiteral("Video and audio converter\nfor phones, players and the desktop"));
  font.setPixelSize(12);
  p.setFont(font);
  p.setPen(QColor(0xa9, 0xc4, 0xe6));
  p.drawText(QRectF(20, 262, 440, 24), Qt::AlignRight | Qt::AlignVCenter,
             QStringLiteral("Starting..."));
  return image;
}

QImage AppIconPicture(int size) {
  QImage image = Transparent(QSize(size, size));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // The margin is 4 % of the size on each side; at 16 pixels, m is 0.64 and the mark's box is
  // 14.72 pixels wide.
  const qreal m = size * 0.04;
  DrawMark(p, QRectF(m, m, size - 2 * m, size - 2 * m));
  return image;
}

QIcon AppIcon() {
  QIcon icon;
  // The icon holds one pixmap per size, and QIcon picks the nearest one for each use.
  for (int size : {16, 24, 32, 48, 64, 128, 256})
    icon.addPixmap(QPixmap::fromImage(AppIconPicture(size)));
  return icon;
}

QImage GlyphPicture(TGlyph glyph, int size, const QColor& colour) {
  QImage image = Transparent(QSize(size, size));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // The pen width scales along with the grid, so at 40 pixels each stroke is 4 pixels wide.
  p.scale(size / 20.0, size / 20.0);  // drawn on a 20 x 20 grid
  QPen pen(colour, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // Fills a closed polygon in the glyph colour with no outline. It then restores the outline pen
  // and empty brush so that later strokes stay unfilled. The first point starts the path and each
  // later point adds a line to it.
  auto fillPath = [&](std::initializer_list<QPointF> points) {
    QPainterPath path;
    bool first = true;
    for (const QPointF& pt : points) {
      if (first)
        path.moveTo(pt);
      else
        path.lineTo(pt);
      first = false;
    }
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(path);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
  };
  switch (glyph) {
    case TGlyph::Add:
      p.drawRoundedRect(QRectF(2.5, 2.5, 15, 15), 3, 3);
      p.drawLine(QPointF(10, 6), QPointF(10, 14));
      p.drawLine(QPointF(6, 10), QPointF(14, 10));
      break;
    case TGlyph::Remove:
      p.drawRoundedRect(QRectF(2.5, 2.5, 15, 15), 3, 3);
      p.drawLine(QPointF(6, 10), QPointF(14, 10));
      break;
    case TGlyph::Clear:
      p.drawLine(QPointF(5, 6), QPointF(15, 6));
      p.drawLine(QPointF(8, 6), QPointF(8.5, 4));
      p.drawLine(QPointF(12, 6), QPointF(11.5, 4));
      p.drawLine(QPointF(8.5, 4), QPointF(11.5, 4));
      p.drawRoundedRect(QRectF(6, 6, 8, 11), 1.5, 1.5);
      break;
    case TGlyph::Settings: {
      p.drawEllipse(QPointF(10, 10), 3, 3);
      for (int i = 0; i < 8; ++i) {
        // Eight spokes, one every 45 degrees, run from radius 5.5, the outer ring, to radius 8,
        // around a hub of radius 3.
        const double a = i * M_PI / 4;
        p.drawLine(QPointF(10 + 5.5 * std::cos(a), 10 + 5.5 * std::sin(a)),
                   QPointF(10 + 8 * std::cos(a), 10 + 8 * std::sin(a)));
      }
      p.drawEllipse(QPointF(10, 10), 5.5, 5.5);
      break;
    }
    case TGlyph::Edit:
      p.drawLine(QPointF(4, 16), QPointF(5, 12));
      p.drawLine(QPointF(5, 12), QPointF(13, 4));
      p.drawLine(QPointF(13, 4), QPointF(16, 7));
      p.drawLine(QPointF(16, 7), QPointF(8, 15));
      p.drawLine(QPointF(8, 15), QPointF(4, 16));
      break;
    case TGlyph::Start:
    case TGlyph::Play:
      fillPath({{6, 4}, {16, 10}, {6, 16}});
      break;
    case TGlyph::Pause:
      // fillRect ignores both the pen and the brush, so these bars come out solid whatever painter
      // state the other cases leave behind.
      p.fillRect(QRectF(5, 4, 3.5, 12), colour);
      p.fillRect(QRectF(11.5, 4, 3.5, 12), colour);
      break;
    case TGlyph::Stop:
      p.fillRect(QRectF(5, 5, 10, 10), colour);
      break;
    case TGlyph::Snapshot:
      p.drawRoundedRect(QRectF(2.5, 6, 15, 10), 2, 2);
      p.drawEllipse(QPointF(10, 11), 3, 3);
      p.drawLine(QPointF(7, 6), QPointF(8, 4));
      p.drawLine(QPointF(8, 4), QPointF(12, 4));
      p.drawLine(QPointF(12, 4), QPointF(13, 6));
      break;
    case TGlyph::Previous:
      fillPath({{15, 4}, {7, 10}, {15, 16}});
      p.fillRect(QRectF(4, 4, 2.5, 12), colour);
      break;
    case TGlyph::Next:
      fillPath({{5, 4}, {13, 10}, {5, 16}});
      p.fillRect(QRectF(13.5, 4, 2.5, 12), colour);
      break;
    case TGlyph::Volume:
    case TGlyph::Mute:
      // Volume and Mute share this speaker body. Volume adds sound arcs and Mute adds a cross.
      fillPath({{3, 8}, {6, 8}, {10, 4}, {10, 16}, {6, 12}, {3, 12}});
      if (glyph == TGlyph::Volume) {
        // Angles here are in sixteenths of a degree, so each arc runs from -60 to +60 degrees and
        // stays on the right-hand side of its rectangle.
        p.drawArc(QRectF(8, 6, 6, 8), -60 * 16, 120 * 16);
        p.drawArc(QRectF(8, 3, 10, 14), -60 * 16, 120 * 16);
      } else {
        p.drawLine(QPointF(12.5, 7.5), QPointF(17.5, 12.5));
        p.drawLine(QPointF(17.5, 7.5), QPointF(12.5, 12.5));
      }
      break;
    case TGlyph::Drop:
      fillPath({{5, 12}, {15, 12}, {10, 6}});
      break;
    case TGlyph::Folder:
      p.drawLine(QPointF(2.5, 5), QPointF(8, 5));
      p.drawLine(QPointF(8, 5), QPointF(10, 7));
      p.drawRoundedRect(QRectF(2.5, 7, 15, 9.5), 1.5, 1.5);
      break;
    case TGlyph::Open:
      p.drawRoundedRect(QRectF(3, 5, 12, 12), 2, 2);
      p.drawLine(QPointF(10, 10), QPointF(17, 3));
      p.drawLine(QPointF(12, 3), QPointF(17, 3));
      p.drawLine(QPointF(17, 3), QPointF(17, 8));
      break;
  }
  return image;
}

QIcon GlyphIcon(TGlyph glyph, int size) {
  const TSkinColours& c = SkinColours();
  QIcon icon;
  // Each scale draws at size x scale pixels and then marks the pixmap with that device pixel
  // ratio. Both scales therefore have the same logical size, and a 2x screen gets the sharper one.
  for (int scale : {1, 2}) {
    const int s = size * scale;
    // A darker factor below 100 returns a lighter colour in QColor, so on the dark skin the normal
    // glyphs are lighter than Accent, and on the light skin they are slightly darker.
    QPixmap normal = QPixmap::fromImage(GlyphPicture(glyph, s, c.Accent.darker(c.Dark ? 60 : 110)));
    QPixmap active = QPixmap::fromImage(GlyphPicture(glyph, s, c.SelectionFrame));
    QPixmap disabled = QPixmap::fromImage(GlyphPicture(glyph, s, QColor(0x9a, 0xa3, 0xad)));
    normal.setDevicePixelRatio(scale);
    active.setDevicePixelRatio(scale);
    disabled.setDevicePixelRatio(scale);
    icon.addPixmap(normal, QIcon::Normal);
    icon.addPixmap(active, QIcon::Active);
    icon.addPixmap(disabled, QIcon::Disabled);
  }
  return icon;
}

QImage TrackThumbPicture(QSize size, bool pressed) {
  QImage image = Transparent(size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const TSkinColours& c = SkinColours();
  QLinearGradient fill(0, 0, 0, size.height());
  // A pressed thumb shades from a lighter SelectionFrame down to SelectionFrame itself; a normal
  // thumb uses a fixed light gradient.
  const QColor top = pressed ? c.SelectionFrame.lighter(120) : QColor(0xff, 0xff, 0xff);
  fill.setColorAt(0, top);
  fill.setColorAt(1, pressed ? c.SelectionFrame : QColor(0xd5, 0xdf, 0xea));
  p.setBrush(fill);
  p.setPen(QPen(c.SelectionFrame, 1));
  // Insetting by half a pixel centres the 1-pixel frame on pixel centres, which keeps it entirely
  // inside the image.
  p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 3, 3);
  return image;
}

QImage RangeThumbPicture(QSize size, bool endThumb) {
  QImage image = Transparent(size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const TSkinColours& c = SkinColours();
  QLinearGradient fill(0, 0, 0, size.height());
  fill.setColorAt(0, QColor(0xff, 0xff, 0xff));
  fill.setColorAt(1, QColor(0xd5, 0xdf, 0xea));
  p.setBrush(fill);
  p.setPen(QPen(c.SelectionFrame, 1));
  p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 3, 3);
  // The edge of the range: a bold line on the side the range begins or ends.
  p.setPen(QPen(c.Accent, 2));
  // The line is 2 pixels wide and sits 3 pixels in from the right edge for the end thumb, or from
  // the left edge for the start thumb. It runs from y = 3 to 3 pixels above the bottom.
  const double x = endThumb ? size.width() - 3.0 : 3.0;
  p.drawLine(QPointF(x, 3), QPointF(x, size.height() - 3));
  return image;
}

}  // namespace ui
