// The watermark editor on the offscreen platform, with the player on SDL's
// dummy drivers and real clips from tests/support: the defaults of an empty
// job, adding, selecting, moving, resizing, ordering and deleting items with
// the mouse and the keys, the time-range arithmetic, colours and styles
// reaching the record, pictures that cannot be taken, files without video,
// OK and Cancel through the main window's Edit menu, and a conversion whose
// frames show the items exactly where and when the editor placed them.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <filesystem>
#include <functional>
#include <mutex>

#include "app/TaskHooks.h"
#include "app/windows/MainWindow.h"
#include "app/windows/TarvexApplication.h"
#include "editors/WaterMark.h"
#include "editors/WatermarkRenderer.h"
#include "editors/WatermarkTimes.h"
#include "editors/dialogs/WaterMark.h"
#include "engine/component/ZAravoZER.h"
#include "engine/options/FFmpegOptions.h"
#include "media/FFmpegLoader.h"
#include "profiles/GlobalObject.h"
#include "tests/support/MediaFile.h"
#include "tests/support/TestMedia.h"
#include "ui/BitmapImage.h"
#include "ui/LayeredView.h"
#include "ui/RangeBar.h"
#include "ui/Skin.h"
#include "ui/TrackBar.h"

using editors::TSecondRange;
using editors::TWmRec;
using editors::dialogs::TfrmWaterMark;
using editors::dialogs::TWaterMarkSubject;

namespace {

void Screenshot(QWidget& widget, const QString& name) {
  QDir().mkpath(QStringLiteral(TARVEX_SCREENSHOT_DIR));
  widget.grab().save(QStringLiteral(TARVEX_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
}

// A clip of the test pattern: red, green, blue and white bars over the top
// half, a white square moving over black in the bottom half.
std::string Clip(int width, int height, double seconds) {
  testsupport::MediaRecipe recipe;
  recipe.width = width;
  recipe.height = height;
  recipe.seconds = seconds;
  return testsupport::MakeMedia(recipe, "wm_" + std::to_string(width) + "x" +
                                            std::to_string(height) + "_" +
                                            std::to_string(int(seconds * 10)) + ".mp4");
}

// True once the editor has opened its file or given up on it.
bool Ready(const TfrmWaterMark& form) {
  return form.Ready() && (form.DurationUS() > 0 || !form.PreviewProblem().isEmpty());
}

bool ShowOn(TfrmWaterMark& form, const TWaterMarkSubject& subject) {
  form.SetSubject(subject);
  form.show();
  return QTest::qWaitFor([&] { return Ready(form); }, 30000);
}

// Runs `act` on the watermark editor once the main window has it open and
// ready; a form that never gets ready is cancelled after 60 s.
void WhenEditorReady(std::function<void(TfrmWaterMark&)> act, bool* sawForm) {
  auto* timer = new QTimer;
  timer->setInterval(20);
  auto started = std::chrono::steady_clock::now();
  QObject::connect(timer, &QTimer::timeout, [timer, act, started, sawForm] {
    auto* form = qobject_cast<TfrmWaterMark*>(QApplication::activeModalWidget());
    const bool late = std::chrono::steady_clock::now() - started > std::chrono::seconds(60);
    if (form == nullptr && !late) return;
    if (form != nullptr && !Ready(*form) && !late) return;
    timer->stop();
    timer->deleteLater();
    if (form == nullptr) return;
    if (late) return form->reject();
    *sawForm = true;
    act(*form);
  });
  timer->start();
}

// A picture of one colour written with Qt's own writer.
QString WritePicture(const QString& path, int width, int height, QColor colour) {
  QImage image(width, height, QImage::Format_RGB888);
  image.fill(colour);
  if (!image.save(path)) return QString();
  return path;
}

// A left-button drag in the view from one point to another (view
// coordinates), in steps, with the given modifiers held.
void Drag(QWidget* view, QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = {}) {
  auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, at, view->mapToGlobal(at), button, held, modifiers);
    QApplication::sendEvent(view, &event);
  };
  send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  for (int step = 1; step <= 4; ++step)
    send(QEvent::MouseMove, from + (to - from) * (step / 4.0), Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

void Click(QWidget* view, QPointF at) {
  Drag(view, at, at);
}

// The bounding box of the pixels that pass `match` (empty: none).
QRect BoxOf(const testsupport::RgbPicture& picture,
            const std::function<bool(int r, int g, int b)>& match) {
  int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
  for (int y = 0; y < picture.Height; ++y)
    for (int x = 0; x < picture.Width; ++x) {
      const std::uint8_t* p = picture.At(x, y);
      if (!match(p[0], p[1], p[2])) continue;
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x);
      bottom = std::max(bottom, y);
    }
  if (right < 0) return QRect();
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

bool IsFuchsia(int r, int g, int b) {
  return r > 190 && g < 90 && b > 190;
}
bool IsYellow(int r, int g, int b) {
  return r > 190 && g > 190 && b < 90;
}

platform::Bitmap24 ToBitmap(const testsupport::RgbPicture& picture) {
  platform::Bitmap24 bitmap(picture.Width, picture.Height);
  for (int y = 0; y < bitmap.height(); ++y)
    for (int x = 0; x < bitmap.width(); ++x) {
      const std::uint8_t* rgb = picture.At(x, y);
      std::uint8_t* bgr = bitmap.scanLine(y) + x * 3;
      bgr[0] = rgb[2];
      bgr[1] = rgb[1];
      bgr[2] = rgb[0];
    }
  return bitmap;
}

// The mean absolute difference of two pictures of the same size over a
// rectangle, all channels together.
double MeanDifference(const platform::Bitmap24& a, const platform::Bitmap24& b, QRect area) {
  area = area.intersected(QRect(0, 0, a.width(), a.height()));
  double sum = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      for (int c = 0; c < 3; ++c)
        sum += std::abs(int(a.scanLine(y)[x * 3 + c]) - int(b.scanLine(y)[x * 3 + c]));
  return sum / (3.0 * area.width() * area.height());
}

// The pixels of blue letters on the yellow box inside an area.
std::vector<QPoint> LetterPixels(const platform::Bitmap24& bitmap, QRect area) {
  std::vector<QPoint> letters;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const std::uint8_t* bgr = bitmap.scanLine(y) + x * 3;
      if (bgr[0] > bgr[2] + 100) letters.emplace_back(x, y);
    }
  return letters;
}

// Whether every point of `points` has a point of `near` at most one pixel
// away (either direction).
bool AllNear(const std::vector<QPoint>& points, const std::vector<QPoint>& near) {
  for (const QPoint& p : points) {
    const bool found = std::any_of(near.begin(), near.end(), [&](const QPoint& q) {
      return std::abs(p.x() - q.x()) <= 1 && std::abs(p.y() - q.y()) <= 1;
    });
    if (!found) {
      qWarning("letter pixel %d,%d has no counterpart within one pixel", p.x(), p.y());
      return false;
    }
  }
  return true;
}

}  // namespace

class WaterMarkEditorTest : public QObject {
  Q_OBJECT
  QTemporaryDir home_;
  std::string config_;

 private slots:
  void initTestCase() {
    QVERIFY(home_.isValid());
    ::setenv("HOME", home_.path().toUtf8().constData(), 1);
    config_ = (home_.path() + QStringLiteral("/config")).toStdString();
    ::setenv("TARVEX_CONFIG_DIR", config_.c_str(), 1);
    std::filesystem::create_directories(config_);
    profiles::GlobalObject().UseConfigFolder(config_);
  }

  // ---- the time range -------------------------------------------------------------------

  void timeRangeArithmetic_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("wantStart");
    QTest::addColumn<int>("wantEnd");
    QTest::newRow("start +1") << "start" << 0 << 10 << 1 << 10 << 1 << 10;
    QTest::newRow("start -1 at 0 stays") << "start" << 0 << 10 << -1 << 10 << 0 << 10;
    QTest::newRow("start +1 at the end stays") << "start" << 4 << 4 << 1 << 10 << 4 << 4;
    QTest::newRow("end -1") << "end" << 2 << 10 << -1 << 10 << 2 << 9;
    QTest::newRow("end +1 at the last second stays") << "end" << 2 << 10 << 1 << 10 << 2 << 10;
    QTest::newRow("end -1 at the start stays") << "end" << 3 << 3 << -1 << 10 << 3 << 3;
    QTest::newRow("whole-file end bounded") << "end" << 0 << INT_MAX << -1 << 7 << 0 << 6;
    QTest::newRow("range past the file") << "bounded" << 12 << 20 << 0 << 7 << 7 << 7;
    QTest::newRow("negative start") << "bounded" << -3 << 5 << 0 << 7 << 0 << 5;
  }
  void timeRangeArithmetic() {
    QFETCH(QString, operation);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, delta);
    QFETCH(int, last);
    QFETCH(int, wantStart);
    QFETCH(int, wantEnd);
    const TSecondRange range{start, end};
    TSecondRange result;
    if (operation == QLatin1String("start"))
      result = editors::StepStart(range, delta, last);
    else if (operation == QLatin1String("end"))
      result = editors::StepEnd(range, delta, last);
    else
      result = editors::Bounded(range, last);
    QCOMPARE(result.Start, wantStart);
    QCOMPARE(result.End, wantEnd);
  }

  void secondsOfAFile_data() {
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<int>("last");
    QTest::newRow("none") << qint64(0) << 0;
    QTest::newRow("negative") << qint64(-5) << 0;
    QTest::newRow("2.4 s") << qint64(2400000) << 2;
    QTest::newRow("2.5 s, halves to even") << qint64(2500000) << 2;
    QTest::newRow("3.5 s, halves to even") << qint64(3500000) << 4;
    QTest::newRow("3 s") << qint64(3000000) << 3;
  }
  void secondsOfAFile() {
    QFETCH(qint64, duration);
    QFETCH(int, last);
    QCOMPARE(editors::LastSecond(duration), last);
  }

  void shownInItsSeconds_data() {
    QTest::addColumn<qint64>("pts");
    QTest::addColumn<bool>("shown");
    // A range of 3 ... 3 shows from 3.000 s to 3.999 s.
    QTest::newRow("2.999 s") << qint64(2999999) << false;
    QTest::newRow("3.000 s") << qint64(3000000) << true;
    QTest::newRow("3.999 s") << qint64(3999999) << true;
    QTest::newRow("4.000 s") << qint64(4000000) << false;
  }
  void shownInItsSeconds() {
    QFETCH(qint64, pts);
    QFETCH(bool, shown);
    QCOMPARE(editors::ShownAt(TSecondRange{3, 3}, pts), shown);
  }

  // The preview shows a layer only in its seconds: every frame the view
  // showed agrees with the item's range, and both states were seen.
  void previewShowsLayersInTheirSeconds() {
    TfrmWaterMark form;
    TWaterMarkSubject subject;
    subject.SourceFile = Clip(320, 240, 3.0);
    TWmRec item;
    item.Text = "one";
    item.TextWidth = 60;
    item.TextHeight = 30;
    item.StartSecond = 1;
    item.EndSecond = 1;
    subject.Items = {item};
    QVERIFY(ShowOn(form, subject));
    const int layer = form.LayerOf(0);
    bool sawShown = false, sawHidden = false, mismatch = false;
    int last = form.Refreshes();
    QVERIFY(QTest::qWaitFor(
        [&] {
          if (form.Refreshes() != last) {
            last = form.Refreshes();
            const bool shown = form.ShownPts() / 1000000 == 1;
            if (form.View()->LayerVisible(layer) != shown) {
              qWarning("at %lld us the layer is %s", static_cast<long long>(form.ShownPts()),
                       shown ? "hidden" : "shown");
              mismatch = true;
              return true;
            }
            (shown ? sawShown : sawHidden) = true;
          }
          return sawShown && sawHidden && form.ShownPts() >= 2000000;
        },
        30000));
    QVERIFY(!mismatch);
    QVERIFY(sawShown);
    QVERIFY(sawHidden);
  }

  // ---- the defaults and the items -------------------------------------------------------

  void emptyJobDefaults() {
    TfrmWaterMark form;
    TWaterMarkSubject subject;
    subject.SourceFile = Clip(320, 240, 3.0);
    QVERIFY(ShowOn(form, subject));
    QCOMPARE(form.lstItems()->count(), 0);
    QCOMPARE(form.cmbSize()->count(), 64);
    QCOMPARE(form.cmbSize()->currentText(), QStringLiteral("26"));
    QCOMPARE(form.cmbTextColor()->currentIndex(), TfrmWaterMark::kDefaultTextColour);
    QCOMPARE(form.cmbBackColor()->currentIndex(), TfrmWaterMark::kDefaultBackColour);
    QCOMPARE(form.trcTransparency()->Position(), 125);
    QVERIFY(form.chkBackground()->isChecked());
    QCOMPARE(form.FrameWidth(), 320);
    QCOMPARE(form.trcLeft()->Max(), 320);
    QCOMPARE(form.trcTop()->Max(), 240);
    QCOMPARE(form.lblTotal()->text(), QStringLiteral("0:00:03"));
    QCOMPARE(form.rngTime()->Max(), 3);
    for (QWidget* control : std::initializer_list<QWidget*>{
             form.trcLeft(), form.trcTop(), form.trcTransparency(), form.rngTime(), form.cmbFont(),
             form.cmbSize(), form.chkBold(), form.cmbTextColor(), form.cmbBackColor(),
             form.chkBackground(), form.btnDelete()})
      QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));

    // One item enables them; it runs through the whole file, centred.
    form.btnAddTextClick();
    QCOMPARE(form.ItemCount(), 1);
    QVERIFY(form.edtInline()->isVisible());
    for (QWidget* control : std::initializer_list<QWidget*>{
             form.trcLeft(), form.trcTransparency(), form.rngTime(), form.cmbFont(), form.chkBold(),
             form.chkBackground(), form.btnDelete()})
      QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
    const std::vector<TWmRec> items = form.Items();
    QCOMPARE(items[0].Text, std::string("Add Text"));
    QCOMPARE(items[0].StartSecond, 0);
    QCOMPARE(items[0].EndSecond, 3);
    QCOMPARE(items[0].TextOpacity, 125);
    QVERIFY(items[0].BackOn);
    QCOMPARE(items[0].BackColor, TfrmWaterMark::Colours()[TfrmWaterMark::kDefaultBackColour]);
    QCOMPARE(items[0].Font.Size, 26);
    QVERIFY(std::abs(items[0].TextLeft + items[0].TextWidth / 2 - 160) <= 1);
    QVERIFY(std::abs(items[0].TextTop + items[0].TextHeight / 2 - 120) <= 1);
    QVERIFY(QTest::qWaitFor([&] { return form.Refreshes() > 0; }, 20000));
    Screenshot(form, QStringLiteral("watermark_editor_one_text"));

    // Deleting the only item empties the list and disables the controls.
    form.btnDeleteClick();
    QCOMPARE(form.ItemCount(), 0);
    QCOMPARE(form.View()->Order().size(), std::size_t(0));
    QVERIFY(!form.trcLeft()->isEnabled());
    QVERIFY(!form.btnDelete()->isEnabled());
  }

  void addSelectMoveResizeOrderDelete() {
    QTemporaryDir dir;
    const QString red = WritePicture(dir.filePath(QStringLiteral("red.bmp")), 40, 30, Qt::red);
    const QString blue = WritePicture(dir.filePath(QStringLiteral("blue.png")), 20, 20, Qt::blue);
    TfrmWaterMark form;
    TWaterMarkSubject subject;
    subject.SourceFile = Clip(320, 240, 3.0);
    QVERIFY(ShowOn(form, subject));
    form.btnAddTextClick();
    form.edtInline()->hide();
    QVERIFY(form.AddImageFile(red));
    QVERIFY(form.AddImageFile(blue));
    QCOMPARE(form.ItemCount(), 3);
    QCOMPARE(form.Selected(), 2);
    ui::TLayeredView* view = form.View();
    const int textLayer = form.LayerOf(0), redLayer = form.LayerOf(1), blueLayer = form.LayerOf(2);
    QCOMPARE(view->Location(redLayer), QRectF(140, 105, 40, 30));
    QCOMPARE(view->Location(blueLayer), QRectF(150, 110, 20, 20));

    // Move the blue layer away with the mouse: it moves by the drag's
    // length in frame pixels.
    const double scale = view->Scale();
    QVERIFY(scale > 0);
    Drag(view, view->ToView(QPointF(160, 120)), view->ToView(QPointF(160, 120)) + QPointF(80, 40));
    QCOMPARE(form.Selected(), 2);
    const QRectF moved = view->Location(blueLayer);
    QVERIFY(std::abs(moved.left() - (150 + 80 / scale)) < 1e-6);
    QVERIFY(std::abs(moved.top() - (110 + 40 / scale)) < 1e-6);
    QCOMPARE(moved.size(), QSizeF(20, 20));
    QCOMPARE(form.trcLeft()->Position(), int(std::lround(moved.left())));

    // A click on the red layer selects its entry.
    Click(view, view->ToView(QPointF(145, 110)));
    QCOMPARE(form.Selected(), 1);
    QCOMPARE(form.lstItems()->currentRow(), 1);

    // Resize it by its bottom-right handle; then by its right handle with
    // Ctrl, which keeps the centre.
    Drag(view, view->ToView(QPointF(180, 135)), view->ToView(QPointF(180, 135)) + QPointF(20, 10));
    QRectF resized = view->Location(redLayer);
    QVERIFY(std::abs(resized.width() - (40 + 20 / scale)) < 1e-6);
    QVERIFY(std::abs(resized.height() - (30 + 10 / scale)) < 1e-6);
    QCOMPARE(resized.topLeft(), QPointF(140, 105));
    const QPointF centre = resized.center();
    const QPointF rightMiddle(resized.right(), resized.center().y());
    Drag(view, view->ToView(rightMiddle), view->ToView(rightMiddle) + QPointF(13, 0),
         Qt::ControlModifier);
    resized = view->Location(redLayer);
    QVERIFY(std::abs(resized.center().x() - centre.x()) < 1e-6);
    QVERIFY(std::abs(resized.width() - (40 + 20 / scale + 2 * 13 / scale)) < 1e-6);
    // Never below 2 pixels, however far the side is pulled.
    const QPointF left(resized.left(), resized.center().y());
    Drag(view, view->ToView(left), view->ToView(left) + QPointF(600, 0));
    QCOMPARE(view->Location(redLayer).width(), 2.0);

    // Keys in the view: arrows nudge by 1, with Shift by 10; Delete removes.
    const QRectF before = view->Location(redLayer);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(view->Location(redLayer).topLeft(), before.topLeft() + QPointF(1, 10));
    QTest::keyClick(view, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(view->Location(redLayer).topLeft(), before.topLeft() + QPointF(-9, 10));

    // Order: Up moves the red entry first, and its layer below the text's.
    form.btnUpClick();
    QCOMPARE(form.Selected(), 0);
    QCOMPARE(view->Order(), (std::vector<int>{redLayer, textLayer, blueLayer}));
    form.btnDownClick();
    form.btnDownClick();
    QCOMPARE(form.Selected(), 2);
    QCOMPARE(view->Order(), (std::vector<int>{textLayer, blueLayer, redLayer}));
    std::vector<TWmRec> items = form.Items();
    QCOMPARE(items[2].ImageFile, QFileInfo(red).absoluteFilePath().toStdString());
    QCOMPARE(items[1].ImageFile, QFileInfo(blue).absoluteFilePath().toStdString());

    // Delete (the key) selects the entry before the deleted one.
    QTest::keyClick(view, Qt::Key_Delete);
    QCOMPARE(form.ItemCount(), 2);
    QCOMPARE(form.Selected(), 1);
    QVERIFY(!view->HasLayer(redLayer));
    // Deleting the first selects the (new) first.
    form.SelectItem(0);
    form.btnDeleteClick();
    QCOMPARE(form.ItemCount(), 1);
    QCOMPARE(form.Selected(), 0);
    QCOMPARE(form.LayerOf(0), blueLayer);
  }

  // Position bars move the selected layer, unless it lies left of (or
  // above) the bar's range; the transparency bar is its master alpha.
  void positionAndTransparencyBars() {
    QTemporaryDir dir;
    const QString red = WritePicture(dir.filePath(QStringLiteral("red.bmp")), 40, 30, Qt::red);
    TfrmWaterMark form;
    TWaterMarkSubject subject;
    subject.SourceFile = Clip(320, 240, 3.0);
    QVERIFY(ShowOn(form, subject));
    QVERIFY(form.AddImageFile(red));
    const int layer = form.LayerOf(0);
    form.trcLeft()->SetPosition(10);
    form.trcTop()->SetPosition(200);
    QCOMPARE(form.View()->Location(layer), QRectF(10, 200, 40, 30));
    form.trcTransparency()->SetPosition(200);
    QCOMPARE(form.View()->Alpha(layer), 200);
    form.View()->SetLocation(layer, QRectF(-15, 200, 40, 30));
    form.trcLeft()->SetPosition(50);
    QCOMPARE(form.View()->Location(layer).left(), -15.0);
    QCOMPARE(form.Items()[0].ImageLeft, -15);
    QCOMPARE(form.Items()[0].ImageOpacity, 200);
  }

  // Text colour, background, font, size and styles of a text item, and its
  // typed text, reach the record; the layer is drawn at the text's extent.
  void coloursAndStylesReachTheRecord() {
    TfrmWaterMark form;
    TWaterMarkSubject subject;
    subject.SourceFile = Clip(320, 240, 3.0);
    QVERIFY(ShowOn(form, subject));
    form.btnAddTextClick();
    QVERIFY(form.edtInline()->isVisible());
    QTest::keyClicks(form.edtInline(), QStringLiteral("Tarvex"));
    QCOMPARE(form.lstItems()->item(0)->text(), QStringLiteral("Tarvex"));
    form.edtInline()->hide();
    form.cmbSize()->setCurrentText(QStringLiteral("40"));
    form.chkBold()->setChecked(true);
    form.chkItalic()->setChecked(true);
    form.chkUnderline()->setChecked(true);
    form.chkStrikeout()->setChecked(true);
    form.cmbTextColor()->setCurrentIndex(9);   // red
    form.cmbBackColor()->setCurrentIndex(11);  // yellow
    form.chkBackground()->setChecked(false);
    const TWmRec item = form.Items()[0];
    QCOMPARE(item.Text, std::string("Tarvex"));
    QCOMPARE(item.Font.Size, 40);
    QVERIFY(item.Font.Bold && item.Font.Italic && item.Font.Underline && item.Font.StrikeOut);
    QCOMPARE(item.Font.Color, 0xFF0000u);
    QCOMPARE(item.BackColor, 0xFFFF00u);
    QVERIFY(!item.BackOn);
    QCOMPARE(item.Font.Name, form.cmbFont()->currentText().toStdString());
    const editors::TWmTextSize size = editors::TextBoxSize(item.Text, item.Font);
    QCOMPARE(item.TextWidth, size.Width);
    QCOMPARE(item.TextHeight, size.Height);
    QCOMPARE(form.View()->Picture(form.LayerOf(0)).size(), QSize(size.Width, size.Height));

    // Selecting the item again shows its settings; an image item disables
    // the text controls.
    QTemporaryDir dir;
    QVERIFY(
        form.AddImageFile(WritePicture(dir.filePath(QStringLiteral("p.bmp")), 8, 8, Qt::green)));
    QVERIFY(!form.cmbFont()->isEnabled());
    QVERIFY(!form.chkBackground()->isEnabled());
    form.SelectItem(0);
    QVERIFY(form.cmbFont()->isEnabled());
    QCOMPARE(form.cmbSize()->currentText(), QStringLiteral("40"));
    QVERIFY(form.chkStrikeout()->isChecked());
    QVERIFY(!form.chkBackground()->isChecked());
    QCOMPARE(form.cmbTextColor()->currentIndex(), 9);
  }

  // Pictures that cannot be taken add nothing and say why, naming the file.
  void picturesThatCannotBeTaken_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("is empty");
    QTest::newRow("damaged PNG") << QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(40, '\x07')
                                 << QStringLiteral("cannot be decoded");
    // A BMP header that claims 20000 x 20000 pixels.
    QByteArray huge(54, '\0');
    huge[0] = 'B';
    huge[1] = 'M';
    auto put32 = [&](int at, quint32 value) {
      for (int i = 0; i < 4; ++i)
        huge[at + i] = char((value >> (8 * i)) & 0xFF);
    };
    put32(2, 54 + 20000u * 20000u * 3u);
    put32(10, 54);
    put32(14, 40);
    put32(18, 20000);
    put32(22, 20000);
    huge[26] = 1;
    huge[28] = 24;
    QTest::newRow("20000x20000") << huge << QStringLiteral("too large");
    QTest::newRow("not a picture")
        << QByteArray("GIF89a....") << QStringLiteral("not a BMP or PNG");
  }
  void picturesThatCannotBeTaken() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("logo.bmp"));
    {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(bytes);
    }
    TfrmWaterMark form;
    TWaterMarkSubject subject;
    subject.SourceFile = Clip(320, 240, 3.0);
    QVERIFY(ShowOn(form, subject));
    QVERIFY(!form.AddImageFile(path));
    QCOMPARE(form.ItemCount(), 0);
    QVERIFY2(form.LastMessage().contains(path), qPrintable(form.LastMessage()));
    QVERIFY2(form.LastMessage().contains(reason), qPrintable(form.LastMessage()));
  }

  // A file without video, and one that cannot be played: the job's items
  // stay in the list and OK hands them back unchanged.
  void filesWithoutAPicture_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("audio only") << QString::fromStdString(testsupport::AudioWav());
    QTest::newRow("noise") << QString::fromStdString(testsupport::GarbageFile());
  }
  void filesWithoutAPicture() {
    QFETCH(QString, file);
    TfrmWaterMark form;
    TWaterMarkSubject subject;
    subject.SourceFile = file.toStdString();
    TWmRec text;
    text.Text = "kept";
    text.TextLeft = 7;
    text.TextTop = 9;
    text.TextWidth = 50;
    text.TextHeight = 20;
    text.StartSecond = 1;
    text.EndSecond = 5;
    TWmRec image;
    image.Kind = editors::kWmImage;
    image.ImageFile = home_.filePath(QStringLiteral("gone.bmp")).toStdString();
    image.ImageLeft = 3;
    image.ImageTop = 4;
    image.ImageWidth = 10;
    image.ImageHeight = 12;
    subject.Items = {text, image};
    QVERIFY(ShowOn(form, subject));
    QCOMPARE(form.ItemCount(), 2);
    QVERIFY(form.LastMessage().contains(QStringLiteral("gone.bmp")));
    form.btnOkClick();
    const std::vector<TWmRec>& out = form.Outcome();
    QCOMPARE(out.size(), std::size_t(2));
    QCOMPARE(out[0].Text, std::string("kept"));
    QCOMPARE(out[0].TextLeft, 7);
    QCOMPARE(out[0].TextTop, 9);
    QCOMPARE(out[0].StartSecond, 1);
    QCOMPARE(out[0].EndSecond, 5);
    QCOMPARE(out[1].ImageFile, image.ImageFile);
    QCOMPARE(out[1].ImageLeft, 3);
    QCOMPARE(out[1].ImageWidth, 10);
    QCOMPARE(out[1].ImageHeight, 12);
  }

  // Return in the inline field ends the typing and leaves the editor open;
  // OK refuses a text item without text, selects it and says what to do.
  void emptyTextIsNotStored() {
    TfrmWaterMark form;
    TWaterMarkSubject subject;
    subject.SourceFile = Clip(320, 240, 3.0);
    QVERIFY(ShowOn(form, subject));
    form.btnAddTextClick();
    form.btnAddTextClick();
    QVERIFY(form.edtInline()->isVisible());
    form.edtInline()->selectAll();
    QTest::keyClick(form.edtInline(), Qt::Key_Backspace);
    QTest::keyClick(form.edtInline(), Qt::Key_Return);
    QVERIFY(!form.edtInline()->isVisible());
    QVERIFY(form.isVisible());
    QCOMPARE(form.lstItems()->item(1)->text(), QString());
    form.SelectItem(0);
    form.btnOkClick();
    QVERIFY(form.isVisible());
    QCOMPARE(form.Selected(), 1);
    QVERIFY2(form.LastMessage().contains(QStringLiteral("number 2 has no text")),
             qPrintable(form.LastMessage()));
    form.btnDeleteClick();
    form.btnOkClick();
    QVERIFY(!form.isVisible());
    QCOMPARE(form.Outcome().size(), std::size_t(1));
  }

  void closingWhilePlaying() {
    auto form = std::make_unique<TfrmWaterMark>();
    TWaterMarkSubject subject;
    subject.SourceFile = Clip(320, 240, 3.0);
    QVERIFY(ShowOn(*form, subject));
    QVERIFY(QTest::qWaitFor([&] { return form->Refreshes() > 2; }, 20000));
    form->btnAddTextClick();
    form->reject();
    QVERIFY(form->Outcome().empty());
    form.reset();
  }

  // ---- through the main window -----------------------------------------------------------

  void okAndCancelOnTheRecord() {
    app::windows::TfrmMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.AddPaths({QString::fromStdString(Clip(320, 240, 3.0))});
    QTRY_VERIFY_WITH_TIMEOUT(!w.Adding(), 30000);
    app::TSourceList& list = w.SourceList();
    QCOMPARE(list.RowCount(), 1);
    QAction* action = nullptr;
    for (QAction* a : w.EditMenu()->actions())
      if (a->text() == QStringLiteral("&Video Effect && Water Mark")) action = a;
    QVERIFY(action != nullptr);
    emit w.EditMenu()->aboutToShow();
    QVERIFY(action->isEnabled());

    // Cancel after adding: nothing changes.
    bool saw = false;
    WhenEditorReady(
        [&](TfrmWaterMark& form) {
          form.btnAddTextClick();
          form.btnCancel()->click();
        },
        &saw);
    action->trigger();
    QVERIFY(saw);
    QVERIFY(list.Record(0)->WaterMarks.empty());

    // OK with three items after moving the second up: stored in that order.
    saw = false;
    QTemporaryDir dir;
    const QString red = WritePicture(dir.filePath(QStringLiteral("r.bmp")), 10, 10, Qt::red);
    WhenEditorReady(
        [&](TfrmWaterMark& form) {
          form.btnAddTextClick();
          form.SetItemText(QStringLiteral("first"));
          form.AddImageFile(red);
          form.btnAddTextClick();
          form.SetItemText(QStringLiteral("third"));
          form.SelectItem(1);
          form.btnUpClick();
          form.btnOk()->click();
        },
        &saw);
    action->trigger();
    QVERIFY(saw);
    const auto& marks = list.Record(0)->WaterMarks;
    QCOMPARE(marks.size(), std::size_t(3));
    QCOMPARE(marks[0]->Kind, editors::kWmImage);
    QCOMPARE(marks[1]->Text, std::string("first"));
    QCOMPARE(marks[2]->Text, std::string("third"));

    // Opened again, the editor shows them, the last one selected.
    saw = false;
    QStringList entries;
    int selected = -1;
    WhenEditorReady(
        [&](TfrmWaterMark& form) {
          for (int i = 0; i < form.lstItems()->count(); ++i)
            entries << form.lstItems()->item(i)->text();
          selected = form.Selected();
          form.btnCancel()->click();
        },
        &saw);
    action->trigger();
    QVERIFY(saw);
    QCOMPARE(entries, (QStringList{QFileInfo(red).absoluteFilePath(), QStringLiteral("first"),
                                   QStringLiteral("third")}));
    QCOMPARE(selected, 2);
  }

  // ---- what the converted file gets ----------------------------------------------------

  // A text and a picture placed with the mouse, the clip converted with the
  // task hooks of a run (losslessly), and the frames read back: inside both
  // items' seconds they lie where the editor put them (within one source
  // pixel) and the frame matches the renderer's picture of the source frame;
  // outside their seconds no item shows.
  void convertedFileShowsTheLayers() {
    const std::string source = Clip(320, 240, 3.0);
    QTemporaryDir dir;
    const QString logo = dir.filePath(QStringLiteral("logo.png"));
    {
      // Fuchsia with a transparent column on its right.
      QImage image(40, 30, QImage::Format_ARGB32);
      image.fill(QColor(255, 0, 255));
      for (int y = 0; y < 30; ++y)
        image.setPixel(39, y, qRgba(0, 0, 0, 0));
      QVERIFY(image.save(logo, "PNG"));
    }
    TfrmWaterMark form;
    TWaterMarkSubject subject;
    subject.SourceFile = source;
    QVERIFY(ShowOn(form, subject));
    QVERIFY(QTest::qWaitFor([&] { return form.Refreshes() > 0; }, 20000));
    form.btnPauseClick();
    form.trcTransparency()->SetPosition(255);
    form.cmbBackColor()->setCurrentIndex(11);  // yellow
    form.cmbTextColor()->setCurrentIndex(12);  // blue
    form.btnAddTextClick();
    form.SetItemText(QStringLiteral("wm"));
    form.edtInline()->hide();
    QVERIFY(form.AddImageFile(logo));
    ui::TLayeredView* view = form.View();
    // Both start centred; the mouse drags them apart.
    const QRectF text = view->Location(form.LayerOf(0));
    const QRectF image = view->Location(form.LayerOf(1));
    Drag(view, view->ToView(image.center()), view->ToView(image.center()) + QPointF(-150, 70));
    // The text lies under the picture's old place: it is free now.
    Drag(view, view->ToView(text.center()), view->ToView(text.center()) + QPointF(120, -60));
    // Both show in second 1 only.
    for (int i = 0; i < 2; ++i) {
      form.SelectItem(i);
      form.StepStartClick(1);
      form.StepEndClick(-1);
      form.StepEndClick(-1);
    }
    const std::vector<TWmRec> items = form.Items();
    QCOMPARE(items.size(), std::size_t(2));
    QCOMPARE(items[0].StartSecond, 1);
    QCOMPARE(items[0].EndSecond, 1);
    QVERIFY(items[1].ImageLeft != int(image.left()));
    Screenshot(form, QStringLiteral("watermark_editor_placed"));
    form.btnOkClick();

    // The conversion: the task hooks of a run draw the job's items.
    QVERIFY(media::FFLoader().LoadLibs(media::EncoderLibraries));
    app::TlvFilesRecord record;
    record.SourceFile = source;
    for (const TWmRec& item : form.Outcome())
      record.WaterMarks.push_back(std::make_shared<TWmRec>(item));
    app::TTaskHooks hooks;
    std::mutex mutex;
    bool ended = false;
    bool finished = false;
    std::string failure;
    {
      engine::TZAravoZER zer;
      zer.OnCustomHookWork = [&](engine::TZAravoZER*, engine::PHookInfo info,
                                 platform::BitmapWork& work) { hooks.Describe(*info, work); };
      zer.OnTerminate = [&](engine::TZAravoZER*, const engine::TTerminateInfo& info) {
        std::lock_guard lock(mutex);
        if (info.TaskIndex == -1) {
          ended = true;
        } else {
          finished = info.Finished;
          failure = info.ExceptionMsg;
        }
      };
      const int task = zer.AddTask(source);
      QVERIFY(task >= 0);
      engine::TOutputOptions output;
      engine::InitOutputOptions(output);
      output.VideoCodec = "rawvideo";
      output.DisableAudio = true;
      output.CustomHook = true;
      output.FileName = dir.filePath(QStringLiteral("out.avi")).toStdString();
      QVERIFY(zer.SetOutputFile(task, output.FileName, &output));
      hooks.Prepare(task, record);
      zer.StartTask(1);
      QVERIFY(QTest::qWaitFor(
          [&] {
            std::lock_guard lock(mutex);
            return ended;
          },
          120000));
    }
    QVERIFY2(finished, failure.c_str());

    const std::vector<testsupport::RgbPicture> written =
        testsupport::DecodePictures(dir.filePath(QStringLiteral("out.avi")).toStdString());
    const std::vector<testsupport::RgbPicture> original = testsupport::DecodePictures(source);
    QVERIFY(written.size() >= 50);
    auto at = [](const std::vector<testsupport::RgbPicture>& pictures, double seconds) {
      const testsupport::RgbPicture* best = nullptr;
      for (const auto& picture : pictures)
        if (best == nullptr ||
            std::abs(picture.Seconds - seconds) < std::abs(best->Seconds - seconds))
          best = &picture;
      return best;
    };
    const QRect placedText(items[0].TextLeft, items[0].TextTop, items[0].TextWidth,
                           items[0].TextHeight);
    const QRect placedImage(items[1].ImageLeft, items[1].ImageTop, 39, 30);  // opaque part

    // Inside: second 1.
    const testsupport::RgbPicture* inside = at(written, 1.4);
    QVERIFY(std::abs(inside->Seconds - 1.4) < 0.05);
    const QRect foundImage = BoxOf(*inside, IsFuchsia);
    const QRect foundText = BoxOf(*inside, IsYellow);
    qInfo("image placed at %d,%d %dx%d, found at %d,%d %dx%d", placedImage.x(), placedImage.y(),
          placedImage.width(), placedImage.height(), foundImage.x(), foundImage.y(),
          foundImage.width(), foundImage.height());
    qInfo("text placed at %d,%d %dx%d, found at %d,%d %dx%d", placedText.x(), placedText.y(),
          placedText.width(), placedText.height(), foundText.x(), foundText.y(), foundText.width(),
          foundText.height());
    for (const auto& [placed, found] :
         {std::pair{placedImage, foundImage}, std::pair{placedText, foundText}}) {
      QVERIFY(!found.isEmpty());
      QVERIFY(std::abs(found.left() - placed.left()) <= 1);
      QVERIFY(std::abs(found.top() - placed.top()) <= 1);
      QVERIFY(std::abs(found.right() - placed.right()) <= 1);
      QVERIFY(std::abs(found.bottom() - placed.bottom()) <= 1);
    }
    // The renderer's picture of the same source frame.
    platform::Bitmap24 expected = ToBitmap(*at(original, inside->Seconds));
    editors::TWatermarkRenderer renderer;
    renderer.Render(expected, std::llround(inside->Seconds * 1e6), editors::TPictureEffects{},
                    form.Outcome());
    const platform::Bitmap24 got = ToBitmap(*inside);
    QDir().mkpath(QStringLiteral(TARVEX_SCREENSHOT_DIR));
    ui::ToImage(got).save(QStringLiteral(TARVEX_SCREENSHOT_DIR "/watermark_converted_inside.png"));
    ui::ToImage(expected).save(
        QStringLiteral(TARVEX_SCREENSHOT_DIR "/watermark_renderer_inside.png"));
    // The letters lie where the renderer draws them, within one pixel (their
    // edges' colours differ by the written file's chroma subsampling).
    const QRect box = placedText.adjusted(1, 1, -1, -1);
    const std::vector<QPoint> gotLetters = LetterPixels(got, box);
    const std::vector<QPoint> expectedLetters = LetterPixels(expected, box);
    qInfo("letter pixels: %zu written, %zu rendered", gotLetters.size(), expectedLetters.size());
    QVERIFY(expectedLetters.size() > 20);
    QVERIFY(AllNear(gotLetters, expectedLetters));
    QVERIFY(AllNear(expectedLetters, gotLetters));
    for (const QRect& area : {placedImage, QRect(0, 0, 320, 240)}) {
      const double difference = MeanDifference(got, expected, area);
      qInfo("mean difference over %d,%d %dx%d: %.2f", area.x(), area.y(), area.width(),
            area.height(), difference);
      QVERIFY(difference < 6.0);
    }

    // Outside: seconds 0 and 2 show neither item.
    for (double seconds : {0.4, 2.4}) {
      const testsupport::RgbPicture* outside = at(written, seconds);
      QVERIFY(BoxOf(*outside, IsFuchsia).isEmpty());
      QVERIFY(BoxOf(*outside, IsYellow).isEmpty());
      const platform::Bitmap24 plain = ToBitmap(*at(original, outside->Seconds));
      QVERIFY(MeanDifference(ToBitmap(*outside), plain, QRect(0, 0, 320, 240)) < 3.0);
    }
  }
};

int main(int argc, char** argv) {
  app::windows::TTarvexApplication application(argc, argv);
  app::windows::InstallQtMainThread();
  ui::ApplySkin(application);
  WaterMarkEditorTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "WaterMarkEditorTest.moc"
