// The crop editor on the offscreen platform, with the player on SDL's dummy
// video and audio drivers and real clips from tests/support: the picture
// area and the source margins for wide and tall pictures, the margin rules,
// a drag past the picture's edge, the order of the effects in the output
// preview, OK and Cancel through the main window's Edit > Crop, files
// without video or that cannot be opened, and the output preview against a
// frame of the file tarvex-cli converts with the same crop and effects.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/windows/MainWindow.h"
#include "app/windows/TarvexApplication.h"
#include "editors/PictureEffects.h"
#include "editors/dialogs/Crop.h"
#include "profiles/GlobalObject.h"
#include "profiles/IniFile.h"
#include "tests/support/MediaFile.h"
#include "tests/support/TestMedia.h"
#include "ui/BitmapImage.h"
#include "ui/ImageButton.h"
#include "ui/RectTracker.h"
#include "ui/Skin.h"
#include "ui/TrackBar.h"

using editors::dialogs::TCropSubject;
using editors::dialogs::TCropValues;
using editors::dialogs::TfrmCrop;

namespace {

void Screenshot(QWidget& widget, const QString& name) {
  QDir().mkpath(QStringLiteral(TARVEX_SCREENSHOT_DIR));
  widget.grab().save(QStringLiteral(TARVEX_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
}

// A clip of the test pattern (colour bars over a moving square).
std::string Clip(int width, int height, double seconds = 3.0) {
  testsupport::MediaRecipe recipe;
  recipe.width = width;
  recipe.height = height;
  recipe.seconds = seconds;
  return testsupport::MakeMedia(recipe, "crop_" + std::to_string(width) + "x" +
                                            std::to_string(height) + "_" +
                                            std::to_string(int(seconds * 10)) + ".mp4");
}

// True once the editor has opened its file or given up on it.
bool Ready(const TfrmCrop& form) {
  return !form.lblPTS()->text().isEmpty() || !form.PreviewProblem().isEmpty();
}

// Shows the editor on a subject and waits until it has its file.
bool ShowOn(TfrmCrop& form, const TCropSubject& subject) {
  form.SetSubject(subject);
  form.show();
  return QTest::qWaitFor([&] { return Ready(form); }, 30000);
}

// Waits until the timer has drawn a frame after the call.
bool NextRefresh(TfrmCrop& form) {
  const int before = form.Refreshes();
  return QTest::qWaitFor([&] { return form.Refreshes() > before; }, 20000);
}

// Runs `act` on the crop editor once the main window's Edit > Crop has it
// open and ready; a form that never gets ready is cancelled after 60 s.
void WhenCropEditorReady(std::function<void(TfrmCrop&)> act, bool* sawForm) {
  auto* timer = new QTimer;
  timer->setInterval(20);
  auto started = std::chrono::steady_clock::now();
  QObject::connect(timer, &QTimer::timeout, [timer, act, started, sawForm] {
    auto* form = qobject_cast<TfrmCrop*>(QApplication::activeModalWidget());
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

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A decoded picture as a blue-green-red bitmap.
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

// The first column of a row brighter than mid-grey (-1: none).
int SquareEdge(const platform::Bitmap24& bitmap, int row) {
  if (row < 0 || row >= bitmap.height()) return -1;
  for (int x = 0; x < bitmap.width(); ++x)
    if (bitmap.scanLine(row)[x * 3 + 1] > 128) return x;
  return -1;
}

// Per channel (blue, green, red), the mean absolute difference of two
// pictures of the same size.
std::array<double, 3> MeanDifference(const platform::Bitmap24& a, const platform::Bitmap24& b) {
  std::array<double, 3> sum{0, 0, 0};
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      for (int c = 0; c < 3; ++c)
        sum[c] += std::abs(int(a.scanLine(y)[x * 3 + c]) - int(b.scanLine(y)[x * 3 + c]));
  for (double& s : sum)
    s /= double(a.width()) * a.height();
  return sum;
}

}  // namespace

class CropEditorTest : public QObject {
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

  // ---- the margins ----------------------------------------------------------------------

  void marginsToSourcePixels_data() {
    QTest::addColumn<int>("srcW");
    QTest::addColumn<int>("srcH");
    QTest::addColumn<QRect>("area");          // the fitted picture in the pane
    QTest::addColumn<QList<int>>("margins");  // preview: top, left, right, bottom
    QTest::addColumn<QList<int>>("source");   // source: top, left, right, bottom
    // 640x480 into 420x303: full height, 640 / (480/303) = 404 wide, 8 each side.
    // 10 x 480/303 = 15.84 -> 16; 10 x 640/404 = 15.84 -> 16;
    // 11 x 640/404 = 17.43 -> 17 -> 16; 5 x 480/303 = 7.92 -> 8.
    QTest::newRow("640x480") << 640 << 480 << QRect(8, 0, 404, 303) << QList<int>{10, 10, 11, 5}
                             << QList<int>{16, 16, 16, 8};
    // 1280x720: full width, 720 / (1280/420) = 236.25 high, round(33.375) = 33
    // off top and bottom. 10 x 720/237 = 30.38 -> 30; 21 x 1280/420 = 64;
    // 7 x 1280/420 = 21.33 -> 21 -> 20; 1 x 720/237 = 3.04 -> 3 -> 2.
    QTest::newRow("1280x720 wide") << 1280 << 720 << QRect(0, 33, 420, 237)
                                   << QList<int>{10, 21, 7, 1} << QList<int>{30, 64, 20, 2};
    // 240x320 tall: full height, 240 / (320/303) = 227.25 wide, round(96.375)
    // = 96 each side. 20 x 320/303 = 21.12 -> 21 -> 20; 10 x 240/228 = 10.53
    // -> 11 -> 10; 3 x 240/228 = 3.16 -> 3 -> 2; 7 x 320/303 = 7.39 -> 7 -> 6.
    QTest::newRow("240x320 tall") << 240 << 320 << QRect(96, 0, 228, 303)
                                  << QList<int>{20, 10, 3, 7} << QList<int>{20, 10, 2, 6};
    // 160x120 is enlarged: 120 / (160/404)... full height 303, width 404.
    // 1 x 120/303 = 0.40 -> 0; 3 x 160/404 = 1.19 -> 1 -> 0; 6 x 160/404 = 2.38 -> 2.
    QTest::newRow("160x120 enlarged")
        << 160 << 120 << QRect(8, 0, 404, 303) << QList<int>{1, 3, 6, 0} << QList<int>{0, 0, 2, 0};
  }
  void marginsToSourcePixels() {
    QFETCH(int, srcW);
    QFETCH(int, srcH);
    QFETCH(QRect, area);
    QFETCH(QList<int>, margins);
    QFETCH(QList<int>, source);
    TfrmCrop form;
    TCropSubject subject;
    subject.SourceFile = Clip(srcW, srcH, 1.0);
    QVERIFY(ShowOn(form, subject));
    QVERIFY2(form.PreviewProblem().isEmpty(), qPrintable(form.PreviewProblem()));
    QCOMPARE(form.SourceWidth(), srcW);
    QCOMPARE(form.SourceHeight(), srcH);
    const editors::TFitRect fit = form.PictureArea();
    QCOMPARE(QRect(fit.Left, fit.Top, fit.Width, fit.Height), area);
    // No margins: the tracker covers the whole picture.
    QCOMPARE(form.RectTracker()->geometry(), area);
    form.spedUp()->setValue(margins[0]);
    form.spedLeft()->setValue(margins[1]);
    form.spedRight()->setValue(margins[2]);
    form.spedDown()->setValue(margins[3]);
    QCOMPARE(form.RectTracker()->geometry(),
             area.adjusted(margins[1], margins[0], -margins[2], -margins[3]));
    QCOMPARE(form.CropTop(), source[0]);
    QCOMPARE(form.CropLeft(), source[1]);
    QCOMPARE(form.CropRight(), source[2]);
    QCOMPARE(form.CropBottom(), source[3]);
    form.btnOk()->click();
    const TCropValues& out = form.Outcome();
    QCOMPARE((QList<int>{out.ViewCropTop, out.ViewCropLeft, out.ViewCropRight, out.ViewCropBottom}),
             margins);
    QCOMPARE((QList<int>{out.CropTop, out.CropLeft, out.CropRight, out.CropBottom}), source);
  }

  void marginRules() {
    TfrmCrop form;
    TCropSubject subject;
    subject.SourceFile = Clip(640, 480, 1.0);
    QVERIFY(ShowOn(form, subject));
    ui::TRectTracker* tracker = form.RectTracker();
    // Larger than the picture (404 wide): the rectangle keeps its 10 pixels.
    form.MarginChanged(1, 1000);
    QCOMPARE(form.spedLeft()->value(), 394);
    QCOMPARE(tracker->width(), 10);
    // At 10 pixels a larger margin on that axis is refused...
    form.spedRight()->setValue(5);
    QCOMPARE(form.spedRight()->value(), 0);
    QCOMPARE(tracker->width(), 10);
    // ...a smaller one is taken.
    form.spedLeft()->setValue(380);
    QCOMPARE(tracker->width(), 24);
    // Negative becomes 0.
    form.MarginChanged(0, -7);
    QCOMPARE(form.spedUp()->value(), 0);
    QCOMPARE(tracker->y(), 0);
    // The fields take no typing and their tab only shows them.
    QVERIFY(form.spedLeft()->isReadOnly());
    QVERIFY(!form.pageEdit()->isTabEnabled(0));
    QCOMPARE(form.pageEdit()->currentIndex(), 1);
    // Reset: the whole picture.
    form.btnDefault()->click();
    QCOMPARE(tracker->geometry(), QRect(8, 0, 404, 303));
    QCOMPARE(form.CropLeft(), 0);
  }

  // A drag of the top-left handle past the picture's corner stops there and
  // keeps the bottom-right corner; a move past the right edge keeps the size.
  void trackerDraggedPastTheEdges() {
    TfrmCrop form;
    TCropSubject subject;
    subject.SourceFile = Clip(640, 480, 1.0);
    subject.Values.ViewCropTop = 20;
    subject.Values.ViewCropLeft = 30;
    subject.Values.ViewCropRight = 40;
    subject.Values.ViewCropBottom = 50;
    QVERIFY(ShowOn(form, subject));
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    ui::TRectTracker* tracker = form.RectTracker();
    QCOMPARE(tracker->geometry(), QRect(38, 20, 334, 233));
    QTest::mousePress(tracker, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    QTest::mouseMove(tracker, QPoint(-60, -60));
    QTest::mouseRelease(tracker, Qt::LeftButton, Qt::NoModifier, QPoint(-60, -60));
    QCOMPARE(tracker->geometry(), QRect(8, 0, 364, 253));
    QCOMPARE(form.spedUp()->value(), 0);
    QCOMPARE(form.spedLeft()->value(), 0);
    QCOMPARE(form.spedRight()->value(), 40);
    QCOMPARE(form.spedDown()->value(), 50);
    QCOMPARE(form.CropRight(), 62);   // 40 x 640/404 = 63.37 -> 63 -> 62
    QCOMPARE(form.CropBottom(), 78);  // 50 x 480/303 = 79.21 -> 79 -> 78
    // The inside moved 200 pixels right: it stops at the right edge.
    QTest::mousePress(tracker, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QTest::mouseMove(tracker, QPoint(300, 100));
    QTest::mouseRelease(tracker, Qt::LeftButton, Qt::NoModifier, QPoint(300, 100));
    QCOMPARE(tracker->size(), QSize(364, 253));
    QCOMPARE(tracker->x(), 8 + 404 - 364);
    QCOMPARE(form.spedRight()->value(), 0);
    QCOMPARE(form.spedLeft()->value(), 40);
    Screenshot(form, QStringLiteral("crop-editor-dragged"));
  }

  // ---- the output preview ----------------------------------------------------------------

  // With only the exposure changed, the preview runs the colour adjustment
  // too (brightness 255 scales by 255/256), unlike the conversion.
  void effectsPreviewOrder() {
    TfrmCrop form;
    TCropSubject subject;
    subject.SourceFile = Clip(320, 240, 3.0);
    QVERIFY(ShowOn(form, subject));
    QVERIFY(NextRefresh(form));
    form.imgbtnpauseClick();
    QVERIFY(NextRefresh(form));
    const platform::Bitmap24 plain = form.OutputBitmap();
    QCOMPARE(plain.width(), 320);
    form.spedtExposure()->setValue(128);
    QCOMPARE(form.trcExposure()->Position(), 128);
    QVERIFY(NextRefresh(form));
    const platform::Bitmap24 exposed = form.OutputBitmap();

    platform::Bitmap24 bothSteps = plain;
    editors::AdjustColours(bothSteps, 255, 0, 255);
    editors::AdjustExposure(bothSteps, 128);
    platform::Bitmap24 exposureOnly = plain;
    editors::AdjustExposure(exposureOnly, 128);
    QCOMPARE(exposed.byteSize(), bothSteps.byteSize());
    QVERIFY(std::equal(exposed.data(), exposed.data() + exposed.byteSize(), bothSteps.data()));
    QVERIFY(!std::equal(exposed.data(), exposed.data() + exposed.byteSize(), exposureOnly.data()));

    // The effect reset puts the neutral values back: the plain picture again.
    form.trcContrast()->SetPosition(40);
    QCOMPARE(form.spedtContrast()->value(), 40);
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("btnEffectReset")),
                      Qt::LeftButton);
    QCOMPARE(form.spedtBrightness()->text(), QStringLiteral("255"));
    QCOMPARE(form.spedtContrast()->text(), QStringLiteral("0"));
    QCOMPARE(form.spedtSaturation()->text(), QStringLiteral("255"));
    QCOMPARE(form.spedtExposure()->text(), QStringLiteral("0"));
    QVERIFY(NextRefresh(form));
    const platform::Bitmap24 again = form.OutputBitmap();
    QVERIFY(std::equal(again.data(), again.data() + again.byteSize(), plain.data()));
  }

  // What the editor shows is what the conversion writes: the same crop and
  // effects through tarvex-cli convert, the written frame of the preview's
  // moment against the output preview.
  void previewMatchesTheConvertedFrame() {
    const std::string source = Clip(320, 240, 3.0);
    TfrmCrop form;
    TCropSubject subject;
    subject.SourceFile = source;
    subject.Values.ViewCropTop = 20;
    subject.Values.ViewCropLeft = 30;
    subject.Values.ViewCropRight = 12;
    subject.Values.ViewCropBottom = 40;
    subject.Values.Brightness = 300;
    subject.Values.Contrast = 25;
    subject.Values.Saturation = 180;
    subject.Values.Exposure = 60;
    QVERIFY(ShowOn(form, subject));
    QTRY_VERIFY_WITH_TIMEOUT(form.OutputPts() > 500000, 20000);
    form.imgbtnpauseClick();
    QVERIFY(NextRefresh(form));
    QVERIFY(NextRefresh(form));
    const platform::Bitmap24 preview = form.OutputBitmap();
    const double seconds = form.OutputPts() / 1e6;
    form.btnOkClick();
    const TCropValues values = form.Outcome();
    QCOMPARE(preview.width(), 320 - values.CropLeft - values.CropRight);
    QCOMPARE(preview.height(), 240 - values.CropTop - values.CropBottom);

    // The profile writes the cropped size at the source's rate, nearly
    // losslessly, and fills its frame with the picture (the editor's "Full
    // screen").
    QCOMPARE(values.ZoomMode, std::string("full"));
    const std::string folder = testsupport::FreshFolderWithShippedSettings("crop-compare");
    profiles::IniFile ini(folder + "config/tarvex.ini");
    const std::string size =
        std::to_string(preview.width()) + "x" + std::to_string(preview.height());
    QVERIFY(ini.WriteString("formatInfo604", "paraVideoSize", size));
    QVERIFY(ini.WriteString("formatInfo604", "paraFrameRate", "25"));
    QVERIFY(ini.WriteString("formatInfo604", "parazoom", values.ZoomMode));
    QVERIFY(ini.WriteString("formatInfo604", "paraVideoBitRate", "8000"));
    auto list = [](int a, int b, int c, int d) {
      return std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
             std::to_string(d);
    };
    const std::string command =
        Quoted(TARVEX_CLI) + " convert --config-dir " + Quoted(folder + "config") +
        " --profile 604 --output-dir " + Quoted(folder + "out") + " --crop " +
        list(values.CropTop, values.CropLeft, values.CropBottom, values.CropRight) + " --effects " +
        list(values.Brightness, values.Contrast, values.Saturation, values.Exposure) + " " +
        Quoted(source) + " >" + Quoted(folder + "cli.out") + " 2>&1 </dev/null";
    const int status = std::system(command.c_str());
    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, command.c_str());
    const std::string output =
        folder + "out/" + std::filesystem::path(source).stem().string() + "_(new).avi";
    const std::vector<testsupport::RgbPicture> pictures = testsupport::DecodePictures(output);
    QVERIFY(!pictures.empty());
    // The moving square tells the frame: its left edge in a row through it
    // (the source's square spans rows 150..209).
    const int squareRow = 240 / 2 + 240 / 8 + 10 - values.CropTop;
    const int previewEdge = SquareEdge(preview, squareRow);
    QVERIFY(previewEdge > 0);
    const testsupport::RgbPicture* same = nullptr;
    platform::Bitmap24 written;
    for (const testsupport::RgbPicture& picture : pictures) {
      if (std::abs(picture.Seconds - seconds) > 0.2) continue;
      platform::Bitmap24 candidate = ToBitmap(picture);
      if (SquareEdge(candidate, squareRow) != previewEdge) continue;
      same = &picture;
      written = std::move(candidate);
      break;
    }
    QVERIFY2(same != nullptr, "no written frame shows the preview's moment");
    qInfo("the preview's frame at %.2f s is written at %.2f s", seconds, same->Seconds);

    const platform::Bitmap24 shown =
        preview.width() == written.width() && preview.height() == written.height()
            ? preview
            : ui::Stretched(preview, written.width(), written.height());
    QDir().mkpath(QStringLiteral(TARVEX_SCREENSHOT_DIR));
    ui::ToImage(shown).save(QStringLiteral(TARVEX_SCREENSHOT_DIR "/crop-compare-preview.png"));
    ui::ToImage(written).save(QStringLiteral(TARVEX_SCREENSHOT_DIR "/crop-compare-converted.png"));
    const std::array<double, 3> difference = MeanDifference(shown, written);
    qInfo("mean absolute difference (blue, green, red): %.2f %.2f %.2f at %.2f s", difference[0],
          difference[1], difference[2], seconds);
    for (double d : difference)
      QVERIFY2(d < 3.0, qPrintable(QString::number(d)));
  }

  // ---- files the editor cannot crop -------------------------------------------------------

  void fileWithoutVideo() {
    TfrmCrop form;
    TCropSubject subject;
    subject.SourceFile = testsupport::AudioWav();
    subject.Values.ViewCropLeft = 12;
    subject.Values.CropLeft = 20;
    subject.Values.Brightness = 300;
    QVERIFY(ShowOn(form, subject));
    QVERIFY2(form.PreviewProblem().isEmpty(), qPrintable(form.PreviewProblem()));
    QVERIFY(!form.RectTracker()->isVisible());
    QVERIFY(!form.spedLeft()->isEnabled());
    QVERIFY(!form.trcBrightness()->isEnabled());
    QCOMPARE(form.spedLeft()->value(), 0);
    QTest::qWait(300);
    QCOMPARE(form.Refreshes(), 0);
    form.btnOkClick();
    QCOMPARE(form.Outcome().ViewCropLeft, 0);
    QCOMPARE(form.Outcome().CropLeft, 0);
    QCOMPARE(form.Outcome().Brightness, 300);
  }

  void fileThatCannotBeOpened_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("noise") << QString::fromStdString(testsupport::GarbageFile());
    QTest::newRow("missing") << home_.filePath(QStringLiteral("gone.mp4"));
  }
  void fileThatCannotBeOpened() {
    QFETCH(QString, file);
    TfrmCrop form;
    TCropSubject subject;
    subject.SourceFile = file.toStdString();
    subject.Values.ViewCropTop = 8;
    subject.Values.CropTop = 12;
    subject.Values.Contrast = -20;
    subject.Values.ProcessImage = true;
    subject.Values.ZoomMode = "lbox";
    QVERIFY(ShowOn(form, subject));
    QVERIFY(form.PreviewProblem().contains(file));
    QVERIFY(form.findChild<QLabel*>(QStringLiteral("lblProblem"))->isVisible());
    QVERIFY(!form.RectTracker()->isVisible());
    QVERIFY(!form.imgbtnPlay()->isEnabled());
    QVERIFY(!form.imgbtnpause()->isEnabled());
    Screenshot(form, QStringLiteral("crop-editor-cannot-open-") + QTest::currentDataTag());
    // Ok keeps what the job held.
    form.btnOkClick();
    QCOMPARE(form.Outcome(), subject.Values);
  }

  // Typing: letters are not taken, numbers outside a bar's range are cut
  // short; the margins take no typing at all.
  void typedValuesInTheFields() {
    TfrmCrop form;
    TCropSubject subject;
    subject.SourceFile = Clip(320, 240, 3.0);
    QVERIFY(ShowOn(form, subject));
    QSpinBox* brightness = form.spedtBrightness();
    brightness->selectAll();
    QTest::keyClicks(brightness, QStringLiteral("abc"));
    QCOMPARE(brightness->value(), 255);
    QCOMPARE(form.trcBrightness()->Position(), 255);
    brightness->selectAll();
    QTest::keyClicks(brightness, QStringLiteral("-7"));  // no negative brightness
    QCOMPARE(brightness->value(), 7);
    QCOMPARE(form.trcBrightness()->Position(), 7);
    QSpinBox* contrast = form.spedtContrast();
    contrast->selectAll();
    QTest::keyClicks(contrast, QStringLiteral("-500"));
    QCOMPARE(contrast->value(), -50);
    QCOMPARE(form.trcContrast()->Position(), -50);
    form.spedLeft()->selectAll();
    QTest::keyClicks(form.spedLeft(), QStringLiteral("40"));
    QCOMPARE(form.spedLeft()->value(), 0);
    QCOMPARE(form.CropLeft(), 0);
    form.btnOkClick();
    QCOMPARE(form.Outcome().Brightness, 7);
    QCOMPARE(form.Outcome().Contrast, -50);
    QCOMPARE(form.Outcome().ViewCropLeft, 0);
  }

  // The file goes while the editor shows it: the last frame stays, the
  // controls keep working and OK stores what they hold.
  void sourceDeletedWhileOpen() {
    const std::string copy = home_.filePath(QStringLiteral("going.mp4")).toStdString();
    std::filesystem::copy_file(Clip(320, 240, 3.0), copy,
                               std::filesystem::copy_options::overwrite_existing);
    TfrmCrop form;
    TCropSubject subject;
    subject.SourceFile = copy;
    QVERIFY(ShowOn(form, subject));
    QVERIFY(NextRefresh(form));
    std::filesystem::remove(copy);
    form.spedUp()->setValue(30);
    form.spedtExposure()->setValue(-40);
    QVERIFY(NextRefresh(form));
    QCOMPARE(form.OutputBitmap().height(), 240 - form.CropTop());
    form.imgbtnStopClick();
    form.imgbtnPlayClick();  // opening again fails and says why
    QVERIFY(form.PreviewProblem().contains(QString::fromStdString(copy)));
    form.btnOkClick();
    QCOMPARE(form.Outcome().ViewCropTop, 30);
    QCOMPARE(form.Outcome().CropTop, 24);  // 30 x 240/303 = 23.76 -> 24
    QCOMPARE(form.Outcome().Exposure, -40);
  }

  void closingWhilePlaying() {
    for (int round = 0; round < 3; ++round) {
      auto form = std::make_unique<TfrmCrop>();
      TCropSubject subject;
      subject.SourceFile = Clip(320, 240, 3.0);
      QVERIFY(ShowOn(*form, subject));
      QVERIFY(NextRefresh(*form));
      form->close();
      QVERIFY(!form->isVisible());
      QCOMPARE(form->result(), int(QDialog::Rejected));
      if (round == 2) QTest::qWait(200);
      form.reset();
    }
  }

  // ---- from the main window ---------------------------------------------------------------

  void okAndCancelOnTheRecord() {
    std::ofstream(config_ + "/tarvex.ini") << "[settings]\nvolume=40\nmute=0\n";
    app::windows::TfrmMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.AddPaths({QString::fromStdString(Clip(640, 480, 3.0))});
    QTRY_VERIFY_WITH_TIMEOUT(!w.Adding(), 30000);
    app::TSourceList& list = w.SourceList();
    QCOMPARE(list.RowCount(), 1);
    QAction* crop = nullptr;
    for (QAction* a : w.EditMenu()->actions())
      if (a->text() == QStringLiteral("&Crop")) crop = a;
    QVERIFY(crop != nullptr);
    emit w.EditMenu()->aboutToShow();
    QVERIFY(crop->isEnabled());
    const app::TlvFilesRecord before = *list.Record(0);

    // Cancel after changing margins and effects: the record stays; the
    // volume and mute changed in the editor are stored at once all the same.
    bool saw = false;
    int shownVolume = -1;
    WhenCropEditorReady(
        [&](TfrmCrop& form) {
          shownVolume = form.trcVolume()->Position();
          form.spedLeft()->setValue(30);
          form.spedtSaturation()->setValue(0);
          form.trcVolume()->SetPosition(100);
          form.imgbtnMuteClick();
          form.btnCancel()->click();
        },
        &saw);
    crop->trigger();
    QVERIFY(saw);
    QCOMPARE(shownVolume, 40);
    const app::TlvFilesRecord* record = list.Record(0);
    QCOMPARE(record->ViewCropLeft, before.ViewCropLeft);
    QCOMPARE(record->CropLeft, before.CropLeft);
    QCOMPARE(record->Saturation, before.Saturation);
    const profiles::IniFile settings(config_ + "/tarvex.ini");
    QCOMPARE(settings.ReadInteger("settings", "volume", -1), 100);
    QCOMPARE(settings.ReadInteger("settings", "mute", -1), 1);
    // The panel follows the stored sound settings once the editor closed.
    QCOMPARE(w.findChild<ui::TTrackBar*>(QStringLiteral("trcVolume"))->Position(), 100);

    // Ok writes every field.
    saw = false;
    WhenCropEditorReady(
        [&](TfrmCrop& form) {
          form.spedUp()->setValue(10);
          form.spedLeft()->setValue(10);
          form.spedRight()->setValue(11);
          form.spedDown()->setValue(5);
          form.spedtBrightness()->setValue(300);
          form.spedtContrast()->setValue(-30);
          form.spedtSaturation()->setValue(400);
          form.spedtExposure()->setValue(-20);
          form.chkProcessText()->setChecked(true);
          form.cmbZoom()->setCurrentIndex(1);
          form.btnOk()->click();
        },
        &saw);
    w.CropClick();
    QVERIFY(saw);
    QCOMPARE(record->ViewCropTop, 10);
    QCOMPARE(record->ViewCropLeft, 10);
    QCOMPARE(record->ViewCropRight, 11);
    QCOMPARE(record->ViewCropBottom, 5);
    QCOMPARE(record->CropTop, 16);
    QCOMPARE(record->CropLeft, 16);
    QCOMPARE(record->CropRight, 16);
    QCOMPARE(record->CropBottom, 8);
    QCOMPARE(record->Brightness, 300);
    QCOMPARE(record->Contrast, -30);
    QCOMPARE(record->Saturation, 400);
    QCOMPARE(record->Exposure, -20);
    QVERIFY(record->ProcessText);
    QVERIFY(!record->ProcessImage);
    QCOMPARE(record->ZoomMode, std::string("lbox"));

    // Opened again, the editor shows what was stored.
    saw = false;
    QRect shown;
    int brightness = 0;
    WhenCropEditorReady(
        [&](TfrmCrop& form) {
          shown = form.RectTracker()->geometry();
          brightness = form.trcBrightness()->Position();
          form.btnCancel()->click();
        },
        &saw);
    w.CropClick();
    QVERIFY(saw);
    QCOMPARE(shown, QRect(8 + 10, 10, 404 - 21, 303 - 15));
    QCOMPARE(brightness, 300);
  }
};

int main(int argc, char** argv) {
  app::windows::TTarvexApplication application(argc, argv);
  app::windows::InstallQtMainThread();
  ui::ApplySkin(application);
  CropEditorTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "CropEditorTest.moc"
