// The trim editor on the offscreen platform, with the player on SDL's dummy
// video and audio drivers and real clips from tests/support: the range bar's
// arithmetic, the values stored on OK, the editor on clips, files without
// video or that cannot be opened, and the main window's Edit > Trim.

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "app/windows/MainWindow.h"
#include "app/windows/TarvexApplication.h"
#include "editors/TrimValues.h"
#include "editors/dialogs/Trim.h"
#include "profiles/GlobalObject.h"
#include "tests/support/TestMedia.h"
#include "ui/ImageButton.h"
#include "ui/RangeBar.h"
#include "ui/Skin.h"
#include "ui/TimeText.h"
#include "ui/TrackBar.h"
#include "ui/VideoPanel.h"

using editors::dialogs::TfrmTrim;
using editors::dialogs::TTrimSubject;
using OptionalSeconds = std::optional<qint64>;
// Registers std::optional<qint64> with Qt's meta-type system so it can be a QTest data column and
// be read back with QFETCH. An empty optional stands for a length cell that Ok leaves as it was.
Q_DECLARE_METATYPE(OptionalSeconds)

namespace {

// Microseconds per second. Record fields such as TrimStart and TrimLength, and durations passed to
// SetDuration, are in microseconds. StartSec, EndSec and the range bar count whole seconds.
constexpr qint64 kSecond = 1000000;

// mkpath does nothing if the folder already exists. The result of save() is not checked, so a
// failed write never fails a test.
void Screenshot(QWidget& widget, const QString& name) {
  QDir().mkpath(QStringLiteral(TARVEX_SCREENSHOT_DIR));
  widget.grab().save(QStringLiteral(TARVEX_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
}

// A clip of the test pattern and a tone, `seconds` long.
std::string Clip(double seconds) {
  // Only the length is set; the rest of the recipe keeps its defaults. The file name carries the
  // length in milliseconds, so clips of different lengths get different files, e.g. Clip(0.2)
  // gives "trim_200ms.mp4".
  testsupport::MediaRecipe recipe;
  recipe.seconds = seconds;
  return testsupport::MakeMedia(recipe, "trim_" + std::to_string(int(seconds * 1000)) + "ms.mp4");
}

// True once the editor has opened its file or given up on it.
bool Ready(const TfrmTrim& form) {
  // lblPTS gets the duration text once the file is open, and PreviewProblem gets text once opening
  // fails. While both are empty the editor is still loading.
  return !form.lblPTS()->text().isEmpty() || !form.PreviewProblem().isEmpty();
}

// A range bar of `width` pixels in a shown window, over a file of `durationUS`.
struct ShownBar {
  // Declared before `bar` so it is built first; the bar's constructor takes its address as parent.
  // The window owns the bar and deletes it.
  QWidget window;
  // Non-owning; the bar lives as long as `window`.
  ui::TRangeBar* bar;
  // The geometry is set before SetDuration, so the usable width (width - 11) is known when the
  // duration arrives. The window is not shown here; tests that need real events show it
  // themselves.
  ShownBar(int width, qint64 durationUS) : bar(new ui::TRangeBar(&window)) {
    bar->setGeometry(0, 0, width, 20);
    window.resize(width, 20);
    bar->SetDuration(durationUS);
  }
};

// Runs `act` on the trim editor once the main window's Edit > Trim has it
// open and ready; a form that never gets ready is cancelled after 60 s.
void WhenTrimEditorReady(std::function<void(TfrmTrim&)> act, bool* sawForm) {
  // trigger() or TrimClick() runs the modal editor and does not return until it closes, so the
  // test acts on it from this timer. The timer fires inside the dialog's own event loop. It has no
  // parent and deletes itself with deleteLater once it stops.
  auto* timer = new QTimer;
  timer->setInterval(20);
  auto started = std::chrono::steady_clock::now();
  // `sawForm` is a pointer to the caller's flag. The caller's blocking call keeps that flag alive
  // until the dialog closes.
  QObject::connect(timer, &QTimer::timeout, [timer, act, started, sawForm] {
    auto* form = qobject_cast<TfrmTrim*>(QApplication::activeModalWidget());
    const bool late = std::chrono::steady_clock::now() - started > std::chrono::seconds(60);
    // No modal trim form yet: keep polling every 20 ms until the 60 s limit.
    if (form == nullptr && !late) return;
    // A form that is still loading is polled again, unless the limit has passed.
    if (form != nullptr && !Ready(*form) && !late) return;
    timer->stop();
    timer->deleteLater();
    // Timed out with no form at all: stop quietly. The caller's flag stays false, so its QVERIFY
    // fails.
    if (form == nullptr) return;
    // Timed out on a form that never got ready: reject it so the blocked caller returns.
    // `*sawForm` is left false.
    if (late) return form->reject();
    *sawForm = true;
    act(*form);
  });
  timer->start();
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase first. The
// Q_OBJECT class is defined in this .cpp, so the moc output is included at the end of the file.
class TrimEditorTest : public QObject {
  Q_OBJECT
  QTemporaryDir home_;
  // Kept as a member so later tests can write tarvex.ini into the same folder.
  std::string config_;

 private slots:
  void initTestCase() {
    // The temporary home is removed when the test object is destroyed.
    QVERIFY(home_.isValid());
    ::setenv("HOME", home_.path().toUtf8().constData(), 1);
    // HOME now points at the temporary folder, so nothing the application writes lands in the real
    // home folder.
    config_ = (home_.path() + QStringLiteral("/config")).toStdString();
    ::setenv("TARVEX_CONFIG_DIR", config_.c_str(), 1);
    std::filesystem::create_directories(config_);
    // The folder is created before the global profile object is told to use it.
    profiles::GlobalObject().UseConfigFolder(config_);
  }

  // ---- the range bar ------------------------------------------------------------------

  void rangeBarPlacesItsThumbs_data() {
    // One row per placement. `start` and `end` are whole seconds, and the expected thumb x values
    // are pixels.
    QTest::addColumn<int>("width");
    QTest::addColumn<qint64>("durationUS");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<int>("leftX");
    QTest::addColumn<int>("rightX");
    // Thumbs 11 pixels wide: U = width - 11, half a thumb round(5.5) = 6.
    // 10/120 x 827 = 68.92, 70/120 x 827 = 482.42
    QTest::newRow("10 to 70 of 120 s")
        << 838 << 120 * kSecond << qint64(10) << qint64(70) << false << 69 << 482;
    // Same range with shift set: both thumbs move left by half a thumb, 69 - 6 = 63 and 482 - 6 =
    // 476.
    QTest::newRow("first row taken: half a thumb to the left")
        << 838 << 120 * kSecond << qint64(10) << qint64(70) << true << 63 << 476;
    // 59.6 s is 60 whole seconds: the whole file spans the usable width.
    QTest::newRow("59.6 s, whole file")
        << 838 << qint64(59600000) << qint64(0) << qint64(60) << false << 0 << 827;
    // 1/2 x 825 = 412.5: halves round to the even neighbour.
    QTest::newRow("half to even") << 836 << 2 * kSecond << qint64(1) << qint64(2) << false << 412
                                  << 825;
    // A range of 0..1 over Max 1 puts the thumbs at the two ends of the usable width, 0 and 838 -
    // 11 = 827.
    QTest::newRow("1-second clip") << 838 << kSecond << qint64(0) << qint64(1) << false << 0 << 827;
    // Nothing to choose from: both thumbs at their ends.
    QTest::newRow("0-second clip")
        << 838 << qint64(300000) << qint64(0) << qint64(0) << false << 0 << 827;
    // 10/120 x 416 = 34.67, 70/120 x 416 = 242.67
    QTest::newRow("a narrower bar")
        << 427 << 120 * kSecond << qint64(10) << qint64(70) << false << 35 << 243;
  }
  void rangeBarPlacesItsThumbs() {
    QFETCH(int, width);
    QFETCH(qint64, durationUS);
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(bool, shift);
    QFETCH(int, leftX);
    QFETCH(int, rightX);
    ShownBar shown(width, durationUS);
    // A fresh bar spans the whole file: StartSec 0 and EndSec Max, before any SetRange.
    QCOMPARE(shown.bar->UsableWidth(), width - 11);
    QCOMPARE(shown.bar->StartSec(), 0);
    QCOMPARE(shown.bar->EndSec(), shown.bar->Max());
    // Each thumb's x is round(seconds / Max x U). For the first row, 10/120 x 827 = 68.92 gives
    // 69.
    shown.bar->SetRange(start, end, shift);
    QCOMPARE(shown.bar->LeftX(), leftX);
    QCOMPARE(shown.bar->RightX(), rightX);
  }

  // Only whole seconds are kept. After a resize the thumb pixels are recomputed from 10 and 70
  // against the new usable width, while StartSec and EndSec stay the same.
  void rangeBarFollowsItsWidth() {
    ShownBar shown(838, 120 * kSecond);
    shown.window.show();
    // The window is shown and exposed first, so the resize acts on a visible bar as it would on
    // screen.
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    shown.bar->SetRange(10, 70);
    QCOMPARE(shown.bar->LeftX(), 69);
    shown.bar->resize(427, 20);
    // 10/120 x 416 = 34.67, 70/120 x 416 = 242.67
    QCOMPARE(shown.bar->UsableWidth(), 416);
    QCOMPARE(shown.bar->LeftX(), 35);
    QCOMPARE(shown.bar->RightX(), 243);
    QCOMPARE(shown.bar->StartSec(), 10);
    QCOMPARE(shown.bar->EndSec(), 70);
  }

  // `fromStart`/`fromEnd` is the range set before the single press, move or release at `x`. The
  // next four columns are the expected result.
  void rangeBarMouseArithmetic_data() {
    QTest::addColumn<qint64>("fromStart");
    QTest::addColumn<qint64>("fromEnd");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("x");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<int>("leftX");
    QTest::addColumn<int>("rightX");
    // 838 pixels, 120 s, U = 827, half thumbs 6. Range 0..120: the thumbs at
    // 0 and 827, the middle at 413.5.
    // LeftX 94: 94/838 x 120 = 13.46
    QTest::newRow("press left of the middle: the start")
        << qint64(0) << qint64(120) << "press" << 100 << qint64(13) << qint64(120) << 94 << 827;
    // 3 - 6 = -3 clamps to 0, so the start becomes 0. Yet the next row shows a press at x = 0
    // being ignored outright.
    QTest::newRow("press within half a thumb of the left end")
        << qint64(0) << qint64(120) << "press" << 3 << qint64(0) << qint64(120) << 0 << 827;
    // With the start at 30, LeftX is round(30/120 x 827) = round(206.75) = 207, and it stays
    // there.
    QTest::newRow("press at 0 changes nothing")
        << qint64(30) << qint64(120) << "press" << 0 << qint64(30) << qint64(120) << 207 << 827;
    // RightX 694: 694/827 x 120 = 100.70
    QTest::newRow("press right of the middle: the end")
        << qint64(0) << qint64(120) << "press" << 700 << qint64(0) << qint64(100) << 0 << 694;
    // RightX 821: 821/827 x 120 = 119.13
    QTest::newRow("press at the usable width")
        << qint64(0) << qint64(120) << "press" << 827 << qint64(0) << qint64(119) << 0 << 821;
    // A press has to land at or below the usable width (827). At 830 both the range and the thumbs
    // stay as they were.
    QTest::newRow("press past the usable width changes nothing")
        << qint64(0) << qint64(120) << "press" << 830 << qint64(0) << qint64(120) << 0 << 827;
    // A move accepts half a thumb more: RightX 827 is the whole duration.
    QTest::newRow("move to the usable width plus half a thumb")
        << qint64(0) << qint64(120) << "move" << 833 << qint64(0) << qint64(120) << 0 << 827;
    // With the end at 100, RightX is round(100/120 x 827) = round(689.17) = 689. The move at 834
    // goes past 827 + 6 = 833, so nothing changes.
    QTest::newRow("move past that changes nothing")
        << qint64(0) << qint64(100) << "move" << 834 << qint64(0) << qint64(100) << 0 << 689;
    // Range 10..11 (thumbs 69 and 76): less than 2 seconds apart.
    QTest::newRow("no move once the range is under 2 s")
        << qint64(10) << qint64(11) << "move" << 300 << qint64(10) << qint64(11) << 69 << 76;
    // A release uses a press's limit, not a move's: 833 is accepted by a move but rejected here.
    QTest::newRow("a release past the usable width changes nothing")
        << qint64(0) << qint64(120) << "release" << 833 << qint64(0) << qint64(120) << 0 << 827;
    // x = 100 is left of the middle (413.5), so the start thumb is chosen. Then 100 - 6 = 94 gives
    // 13 s, the same as the press row.
    QTest::newRow("a release sets like a press")
        << qint64(0) << qint64(120) << "release" << 100 << qint64(13) << qint64(120) << 94 << 827;
  }
  // Every row starts from a 838-pixel bar over 120 s.
  void rangeBarMouseArithmetic() {
    QFETCH(qint64, fromStart);
    QFETCH(qint64, fromEnd);
    QFETCH(QString, action);
    QFETCH(int, x);
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(int, leftX);
    QFETCH(int, rightX);
    ShownBar shown(838, 120 * kSecond);
    shown.bar->SetRange(fromStart, fromEnd);
    // The spies are attached after SetRange, so they count only the signals of the one mouse
    // action.
    QSignalSpy starts(shown.bar, &ui::TRangeBar::StartChanged);
    QSignalSpy ends(shown.bar, &ui::TRangeBar::EndChanged);
    if (action == QLatin1String("press"))
      shown.bar->PressAt(x);
    else if (action == QLatin1String("move"))
      shown.bar->MoveAt(x);
    else
      shown.bar->ReleaseAt(x);
    QCOMPARE(shown.bar->StartSec(), start);
    QCOMPARE(shown.bar->EndSec(), end);
    QCOMPARE(shown.bar->LeftX(), leftX);
    QCOMPARE(shown.bar->RightX(), rightX);
    // Only a changed value is checked for exactly one signal. An unchanged value is not checked
    // for zero signals.
    if (start != fromStart) QCOMPARE(starts.count(), 1);
    if (end != fromEnd) QCOMPARE(ends.count(), 1);
  }

  // Real mouse events through QTest, on a shown window, over 120 s and 838 pixels.
  void rangeBarDraggedWithTheMouse() {
    ShownBar shown(838, 120 * kSecond);
    shown.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    QSignalSpy touched(shown.bar, &ui::TRangeBar::RangeTouched);
    // The end thumb from 827 to 600 and back to 700, then released there.
    QTest::mousePress(shown.bar, Qt::LeftButton, Qt::NoModifier, QPoint(826, 10));
    QTest::mouseMove(shown.bar, QPoint(600, 10));
    QCOMPARE(shown.bar->RightX(), 594);  // 594/827 x 120 = 86.19
    QCOMPARE(shown.bar->EndSec(), 86);
    QCOMPARE(shown.bar->Position(), 85);  // 600/838 x 120 = 85.92
    // On release, RightX = 700 - 6 = 694, and 694/827 x 120 = 100.70 is cut to 100.
    QTest::mouseRelease(shown.bar, Qt::LeftButton, Qt::NoModifier, QPoint(700, 10));
    QCOMPARE(shown.bar->EndSec(), 100);
    // The move in between is not counted as a touch.
    QCOMPARE(touched.count(), 2);  // the press and the release
    // The right button does nothing.
    QTest::mouseClick(shown.bar, Qt::RightButton, Qt::NoModifier, QPoint(100, 10));
    // A left press at 100 would have set the start to 13 s.
    QCOMPARE(shown.bar->StartSec(), 0);
  }

  // ---- the values -----------------------------------------------------------------------

  void rangeFromTheRecord_data() {
    // Record values in microseconds are turned into whole seconds. A length of 0 means the range
    // runs to the end of the file.
    QTest::addColumn<qint64>("trimStart");
    QTest::addColumn<qint64>("trimLength");
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::newRow("untrimmed") << qint64(0) << qint64(0) << qint64(120) << qint64(0) << qint64(120);
    QTest::newRow("10 s for 60 s")
        << 10 * kSecond << 60 * kSecond << qint64(120) << qint64(10) << qint64(70);
    // 1.9 s is cut to 1, and 1 + 1 s of length gives an end of 2.
    QTest::newRow("whole seconds cut toward zero")
        << qint64(1900000) << qint64(1000000) << qint64(5) << qint64(1) << qint64(2);
    // A negative start with length 0 comes back as the whole file, 0..120.
    QTest::newRow("a negative start")
        << qint64(-5) << qint64(0) << qint64(120) << qint64(0) << qint64(120);
    // Zero duration gives 0..0.
    QTest::newRow("0-second clip") << qint64(0) << qint64(0) << qint64(0) << qint64(0) << qint64(0);
  }
  void rangeFromTheRecord() {
    QFETCH(qint64, trimStart);
    QFETCH(qint64, trimLength);
    QFETCH(qint64, duration);
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    const editors::TTrimRange range = editors::RangeFromRecord(trimStart, trimLength, duration);
    QCOMPARE(range.StartSec, start);
    QCOMPARE(range.EndSec, end);
  }

  // TrimOutcome turns a whole-second range into what Ok stores: TrimStart and TrimLength in
  // microseconds, plus the length cell in seconds.
  void valuesStoredOnOk_data() {
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<qint64>("trimStart");
    QTest::addColumn<qint64>("trimLength");
    QTest::addColumn<OptionalSeconds>("cell");
    QTest::newRow("59.6 s file, whole range")
        << qint64(0) << qint64(60) << qint64(60) << qint64(0) << qint64(0) << OptionalSeconds(60);
    QTest::newRow("10 to 70 of 120") << qint64(10) << qint64(70) << qint64(120) << 10 * kSecond
                                     << 60 * kSecond << OptionalSeconds(60);
    // Ending at the duration is not enough to count as untrimmed: starting at 10 still stores a
    // length of 110 s.
    QTest::newRow("from 10 to the end") << qint64(10) << qint64(120) << qint64(120) << 10 * kSecond
                                        << 110 * kSecond << OptionalSeconds(110);
    // An invalid range (end past the duration, start not before end, negative start) falls back to
    // untrimmed. The cell is set to the whole duration.
    QTest::newRow("end past the duration") << qint64(10) << qint64(130) << qint64(120) << qint64(0)
                                           << qint64(0) << OptionalSeconds(120);
    QTest::newRow("start not before end") << qint64(50) << qint64(50) << qint64(120) << qint64(0)
                                          << qint64(0) << OptionalSeconds(120);
    QTest::newRow("negative start")
        << qint64(-1) << qint64(10) << qint64(20) << qint64(0) << qint64(0) << OptionalSeconds(20);
    QTest::newRow("1-second clip")
        << qint64(0) << qint64(1) << qint64(1) << qint64(0) << qint64(0) << OptionalSeconds(1);
    // Only the zero-duration file leaves the cell empty.
    QTest::newRow("0-second clip: 0 and 0, the cell stays")
        << qint64(0) << qint64(0) << qint64(0) << qint64(0) << qint64(0) << OptionalSeconds();
  }
  void valuesStoredOnOk() {
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(qint64, duration);
    QFETCH(qint64, trimStart);
    QFETCH(qint64, trimLength);
    QFETCH(OptionalSeconds, cell);
    const editors::TTrimOutcome outcome = editors::TrimOutcome(start, end, duration);
    QCOMPARE(outcome.TrimStart, trimStart);
    QCOMPARE(outcome.TrimLength, trimLength);
    // The value is compared only when both optionals hold one.
    QCOMPARE(outcome.LengthCell.has_value(), cell.has_value());
    if (cell) QCOMPARE(*outcome.LengthCell, *cell);
  }

  // ---- the editor ---------------------------------------------------------------------

  void editorOnAClip() {
    // A 6 s clip with a record of 1 s for 3 s, which gives the range 1..4.
    TfrmTrim form;
    TTrimSubject subject;
    subject.SourceFile = Clip(6);
    subject.TrimStart = 1 * kSecond;
    subject.TrimLength = 3 * kSecond;
    form.SetSubject(subject);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Opening the file happens after show(), so the test waits up to 30 s for Ready.
    QTRY_VERIFY_WITH_TIMEOUT(Ready(form), 30000);
    QVERIFY2(form.PreviewProblem().isEmpty(), qPrintable(form.PreviewProblem()));
    QCOMPARE(form.windowTitle(), QStringLiteral("Trim"));
    // lblPTS shows the duration in H:MM:SS.
    QCOMPARE(form.lblPTS()->text(), QStringLiteral("0:00:06"));
    QCOMPARE(form.edtStart()->text(), QStringLiteral("0:00:01"));
    // edtTrimLength shows the end point (1 + 3 = 4 s), not the length.
    QCOMPARE(form.edtTrimLength()->text(), QStringLiteral("0:00:04"));
    QCOMPARE(form.trcPreview()->Max(), 6);
    ui::TRangeBar* bar = form.trcPosition();
    QCOMPARE(bar->Max(), 6);
    const int usable = bar->width() - 11;
    // The start thumb at 1 s of 6 is round(U / 6).
    QCOMPARE(bar->LeftX(), qRound(usable / 6.0));
    // Play is disabled while pause and stop are enabled, so playback started on opening.
    QVERIFY(!form.imgbtnPlay()->isEnabled());
    QVERIFY(form.imgbtnpause()->isEnabled());
    QVERIFY(form.imgbtnStop()->isEnabled());
    // The position follows playback.
    QTRY_VERIFY_WITH_TIMEOUT(!form.lblTime()->text().isEmpty(), 20000);
    Screenshot(form, QStringLiteral("trim-editor"));

    // A press and release right of the middle moves the end; the preview
    // seeks there once.
    std::optional<std::int64_t> seekTarget;
    int seeks = 0;
    // The hook records each seek made after a press on the range bar. It is set after playback
    // started, so it counts only this click.
    form.OnSeekAfterDrag = [&](std::int64_t target) {
      seekTarget = target;
      ++seeks;
    };
    // 40 pixels from the right edge, well right of the middle, so the end thumb moves.
    const int x = bar->width() - 40;
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(x, 10));
    QTRY_VERIFY_WITH_TIMEOUT(seekTarget.has_value(), 10000);
    QCOMPARE(seeks, 1);
    // RightX = x - 6; end = trunc(RightX / U x duration).
    const double duration = bar->DurationUS() / 1e6;
    // The encoded clip is close to, but not exactly, 6 s. The expected end is therefore computed
    // from the real duration.
    QVERIFY(duration > 5.9 && duration < 6.2);
    const qint64 end = qint64(std::trunc((x - 6) / double(usable) * duration));
    QCOMPARE(form.EndSec(), end);
    QCOMPARE(form.edtTrimLength()->text(), ui::TimeText(end));
    // The preview bar jumps to the new end, in whole seconds.
    QCOMPARE(form.trcPreview()->Position(), int(end));
    // The seek goes to trunc(position / maximum x duration).
    QCOMPARE(*seekTarget, qint64(std::trunc(double(end) / 6 * bar->DurationUS())));
    // Ok hands back the range: 1 s to the new end.
    QTest::mouseClick(form.btnOk(), Qt::LeftButton);
    // TrimLength is the new end minus the start of 1 s, and the cell holds that length in seconds.
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(form.Outcome().TrimStart, 1 * kSecond);
    QCOMPARE(form.Outcome().TrimLength, (end - 1) * kSecond);
    QCOMPARE(*form.Outcome().LengthCell, end - 1);
    // After Ok the player may be closed, stopped or hidden with the form; any of these passes.
    QVERIFY(!form.Player().IsOpen() || form.Player().State() == media::psStop || !form.isVisible());
  }

  // After a press on the range bar the preview plays on from the end just chosen.
  void previewPlaysOnFromTheSeek() {
    TfrmTrim form;
    TTrimSubject subject;
    // A 60 s clip, so a press at three quarters of the width lands between 40 and 50 s.
    subject.SourceFile = Clip(60);
    form.SetSubject(subject);
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(Ready(form), 30000);
    QVERIFY2(form.PreviewProblem().isEmpty(), qPrintable(form.PreviewProblem()));
    QTRY_VERIFY_WITH_TIMEOUT(!form.lblTime()->text().isEmpty(), 20000);
    bool sought = false;
    form.OnSeekAfterDrag = [&](std::int64_t) { sought = true; };
    ui::TRangeBar* bar = form.trcPosition();
    // A press right of the middle sets the end, and the preview seeks there.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() * 3 / 4, 10));
    QTRY_VERIFY_WITH_TIMEOUT(sought, 10000);
    const qint64 end = form.EndSec();
    QVERIFY(end > 40 && end < 50);
    // The position reported after the seek: H:MM:SS past the end chosen.
    auto seconds = [&] {
      const QStringList parts = form.lblTime()->text().split(QLatin1Char(':'));
      return parts.size() == 3 ? parts[0].toInt() * 3600 + parts[1].toInt() * 60 + parts[2].toInt()
                               : -1;
    };
    // One second of slack below the chosen end.
    QTRY_VERIFY_WITH_TIMEOUT(seconds() >= end - 1, 10000);
    const int reached = seconds();
    // The position has to keep rising, so playback goes on after the seek rather than stopping
    // there.
    QTRY_VERIFY_WITH_TIMEOUT(seconds() > reached, 10000);
  }

  void keysPlayPauseMarkAndStep() {
    TfrmTrim form;
    TTrimSubject subject;
    subject.SourceFile = Clip(6);
    form.SetSubject(subject);
    form.show();
    // The window must be active, not only exposed, before key clicks are sent.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTRY_VERIFY_WITH_TIMEOUT(Ready(form), 30000);
    QVERIFY(form.PreviewProblem().isEmpty());
    // Space pauses; the state is reached asynchronously, hence the wait.
    QTest::keyClick(&form, Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(form.Paused(), 10000);
    QVERIFY(form.imgbtnPlay()->isEnabled());
    // Two steps forward, one back: the playback position 1 s; I marks it.
    form.trcPreview()->SetPosition(0);
    QTest::keyClick(&form, Qt::Key_Right);
    QTest::keyClick(&form, Qt::Key_Right);
    QTest::keyClick(&form, Qt::Key_Left);
    QCOMPARE(form.trcPreview()->Position(), 1);
    QTest::keyClick(&form, Qt::Key_I);
    QCOMPARE(form.StartSec(), 1);
    QCOMPARE(form.edtStart()->text(), QStringLiteral("0:00:01"));
    for (int i = 0; i < 3; ++i)
      QTest::keyClick(&form, Qt::Key_Right);
    QTest::keyClick(&form, Qt::Key_O);
    QCOMPARE(form.EndSec(), 4);
    QCOMPARE(form.edtTrimLength()->text(), QStringLiteral("0:00:04"));
    // The range bar follows the marks.
    QCOMPARE(form.trcPosition()->StartSec(), 1);
    QCOMPARE(form.trcPosition()->EndSec(), 4);
    // Space again plays on.
    QTest::keyClick(&form, Qt::Key_Space);
    // Resuming is checked at once, unlike pausing.
    QVERIFY(!form.Paused());
    QVERIFY(!form.imgbtnPlay()->isEnabled());
    // Default: the whole file again.
    QTest::mouseClick(form.btnDefault(), Qt::LeftButton);
    QCOMPARE(form.StartSec(), 0);
    QCOMPARE(form.EndSec(), 6);
    // After Default the start field reads "00:00:00", with a two-digit hour, unlike the "0:00:01"
    // form.
    QCOMPARE(form.edtStart()->text(), QStringLiteral("00:00:00"));
    QCOMPARE(form.edtTrimLength()->text(), QStringLiteral("0:00:06"));
    QTest::mouseClick(form.btnCancel(), Qt::LeftButton);
    // Cancel leaves the dialog rejected.
    QCOMPARE(form.result(), int(QDialog::Rejected));
  }

  void stopThenPlayAgainKeepsTheRange() {
    TfrmTrim form;
    TTrimSubject subject;
    subject.SourceFile = Clip(6);
    // Length 0, so the range is 2..6.
    subject.TrimStart = 2 * kSecond;
    form.SetSubject(subject);
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(Ready(form), 30000);
    QTest::mouseClick(form.imgbtnStop(), Qt::LeftButton);
    QVERIFY(form.Stopped());
    // Stop closes the player, resets both labels to "00:00:00" and disables the preview bar.
    QVERIFY(!form.Player().IsOpen());
    QVERIFY(form.imgbtnPlay()->isEnabled());
    QVERIFY(!form.imgbtnStop()->isEnabled());
    QVERIFY(!form.trcPreview()->isEnabled());
    QCOMPARE(form.lblTime()->text(), QStringLiteral("00:00:00"));
    QCOMPARE(form.lblPTS()->text(), QStringLiteral("00:00:00"));
    // Play reopens the file at once, with no wait; the range set from the record is still 2..6.
    QTest::mouseClick(form.imgbtnPlay(), Qt::LeftButton);
    QVERIFY(form.Player().IsOpen());
    QVERIFY(!form.Stopped());
    QCOMPARE(form.trcPosition()->StartSec(), 2);
    QCOMPARE(form.trcPosition()->EndSec(), 6);
    QCOMPARE(form.lblPTS()->text(), QStringLiteral("0:00:06"));
    QTest::mouseClick(form.btnOk(), Qt::LeftButton);
    // TrimLength is 6 - 2 = 4 s.
    QCOMPARE(form.Outcome().TrimStart, 2 * kSecond);
    QCOMPARE(form.Outcome().TrimLength, 4 * kSecond);
  }

  // Short clips: 0.2 s is 0 whole seconds, 1 s is one.
  void shortClips_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<OptionalSeconds>("cell");
    QTest::newRow("0-second clip") << 0.2 << QStringLiteral("0:00:00") << OptionalSeconds();
    QTest::newRow("1-second clip") << 1.0 << QStringLiteral("0:00:01") << OptionalSeconds(1);
  }
  void shortClips() {
    QFETCH(double, seconds);
    QFETCH(QString, duration);
    QFETCH(OptionalSeconds, cell);
    TfrmTrim form;
    TTrimSubject subject;
    // 0.2 s gives a whole-second duration of 0, and 1.0 s gives 1.
    subject.SourceFile = Clip(seconds);
    form.SetSubject(subject);
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(Ready(form), 30000);
    QVERIFY2(form.PreviewProblem().isEmpty(), qPrintable(form.PreviewProblem()));
    QCOMPARE(form.lblPTS()->text(), duration);
    // Presses anywhere on the bar keep the values within the file.
    for (int x : {1, form.trcPosition()->width() / 2, form.trcPosition()->width() - 12}) {
      QTest::mouseClick(form.trcPosition(), Qt::LeftButton, Qt::NoModifier, QPoint(x, 10));
      QVERIFY(form.StartSec() >= 0 && form.EndSec() <= form.DurationSec());
    }
    // Default resets to the whole file, so Ok stores untrimmed values and the cell from the data
    // row.
    QTest::mouseClick(form.btnDefault(), Qt::LeftButton);
    QTest::mouseClick(form.btnOk(), Qt::LeftButton);
    QCOMPARE(form.Outcome().TrimStart, 0);
    QCOMPARE(form.Outcome().TrimLength, 0);
    QCOMPARE(form.Outcome().LengthCell, cell);
  }

  void fileWithoutVideo() {
    TfrmTrim form;
    TTrimSubject subject;
    // An audio-only WAV file: no preview problem, and a duration of 2 s.
    subject.SourceFile = testsupport::AudioWav();
    subject.TrimStart = 1 * kSecond;
    form.SetSubject(subject);
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(Ready(form), 30000);
    QVERIFY2(form.PreviewProblem().isEmpty(), qPrintable(form.PreviewProblem()));
    QCOMPARE(form.lblPTS()->text(), QStringLiteral("0:00:02"));
    QCOMPARE(form.edtStart()->text(), QStringLiteral("0:00:01"));
    QTest::mouseClick(form.btnOk(), Qt::LeftButton);
    QCOMPARE(form.Outcome().TrimStart, 1 * kSecond);
    // Start 1 s with length 0 runs to the end of 2 s, so 1 s is stored.
    QCOMPARE(form.Outcome().TrimLength, 1 * kSecond);
  }

  void fileThatCannotBeOpened_data() {
    QTest::addColumn<QString>("file");
    // One file that is not media, and one path that does not exist under the temporary home.
    QTest::newRow("noise") << QString::fromStdString(testsupport::GarbageFile());
    QTest::newRow("missing") << home_.filePath(QStringLiteral("gone.mp4"));
  }
  void fileThatCannotBeOpened() {
    QFETCH(QString, file);
    TfrmTrim form;
    TTrimSubject subject;
    subject.SourceFile = file.toStdString();
    // The record's 3 s for 1 s is not kept: Ok below stores untrimmed values.
    subject.TrimStart = 3 * kSecond;
    subject.TrimLength = 1 * kSecond;
    form.SetSubject(subject);
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(Ready(form), 30000);
    // The problem text names the file.
    QVERIFY(form.PreviewProblem().contains(file));
    // The text stands where the picture would be; there is no range to choose.
    QVERIFY(form.findChild<QLabel*>(QStringLiteral("lblProblem"))->isVisible());
    QVERIFY(!form.imgPreview()->isVisible());
    QVERIFY(!form.trcPosition()->isEnabled());
    QVERIFY(form.imgbtnPlay()->isEnabled());
    QVERIFY(!form.imgbtnpause()->isEnabled());
    QVERIFY(!form.imgbtnStop()->isEnabled());
    QVERIFY(!form.trcPreview()->isEnabled());
    QVERIFY(!form.imgPreview()->PlayerDrawing());
    // The data tag ("noise" or "missing") keeps the two screenshots apart.
    Screenshot(form, QStringLiteral("trim-editor-cannot-open-") + QTest::currentDataTag());
    // Play tries again and fails the same way; the bar and keys do nothing harmful.
    QTest::mouseClick(form.imgbtnPlay(), Qt::LeftButton);
    // A failed retry leaves Play enabled, ready for another try.
    QVERIFY(form.imgbtnPlay()->isEnabled());
    QTest::mouseClick(form.trcPosition(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 10));
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_I, Qt::Key_O, Qt::Key_Right})
      QTest::keyClick(&form, key);
    // Ok stores an untrimmed job and leaves the cell.
    QTest::mouseClick(form.btnOk(), Qt::LeftButton);
    QCOMPARE(form.Outcome().TrimStart, 0);
    QCOMPARE(form.Outcome().TrimLength, 0);
    // Unlike a zero-length clip with a valid range, nothing is written to the cell here.
    QVERIFY(!form.Outcome().LengthCell.has_value());
  }

  void closingWhilePlaying() {
    // Three rounds, each form on the heap, so reset() destroys it while the player may still be
    // closing.
    for (int round = 0; round < 3; ++round) {
      auto form = std::make_unique<TfrmTrim>();
      TTrimSubject subject;
      subject.SourceFile = Clip(6);
      form->SetSubject(subject);
      form->show();
      QTRY_VERIFY_WITH_TIMEOUT(Ready(*form), 30000);
      QTRY_VERIFY_WITH_TIMEOUT(!form->lblTime()->text().isEmpty(), 20000);
      // The title bar's close button, then the window goes at once.
      form->close();
      QVERIFY(!form->isVisible());
      QCOMPARE(form->result(), int(QDialog::Rejected));
      QVERIFY(!form->Outcome().LengthCell.has_value());
      // Only the last round waits before destroying the form; the first two destroy it straight
      // away.
      if (round == 2) QTest::qWait(200);  // events of the closing player arrive meanwhile
      form.reset();
    }
  }

  // ---- from the main window ---------------------------------------------------------------

  void okAndCancelOnTheRecordAndTheRow() {
    // Written before the main window is created, so the mute setting is in place. The editor's
    // player is then found muted (checked further down).
    std::ofstream(config_ + "/tarvex.ini") << "[settings]\nmute=1\n";
    app::windows::TfrmMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.AddPaths({QString::fromStdString(Clip(6))});
    // AddPaths works in the background; the row exists once Adding is false.
    QTRY_VERIFY_WITH_TIMEOUT(!w.Adding(), 30000);
    app::TSourceList& list = w.SourceList();
    QCOMPARE(list.RowCount(), 1);
    // An untrimmed 6 s source shows 6 in the trimmed-length column.
    QCOMPARE(list.Cell(0, app::colTrimmedLength), std::string("6"));
    // The Edit menu's item (also the list's context menu) opens the editor.
    QAction* trim = nullptr;
    // The item is looked up by its text, including the mnemonic ampersand.
    for (QAction* a : w.EditMenu()->actions())
      if (a->text() == QStringLiteral("&Trim")) trim = a;
    QVERIFY(trim != nullptr);
    // Emitting aboutToShow runs the menu's enabling logic without opening the menu.
    emit w.EditMenu()->aboutToShow();
    QVERIFY(trim->isEnabled());

    // Cancel after moving the start: nothing is written.
    bool saw = false;
    // Armed before trigger(), because trigger() blocks in the modal editor until it closes.
    WhenTrimEditorReady(
        [](TfrmTrim& form) {
          // x = 200 is left of the middle, so the press moves the start.
          QTest::mouseClick(form.trcPosition(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 10));
          form.btnCancel()->click();
        },
        &saw);
    trim->trigger();
    QVERIFY(saw);
    // Cancel leaves the record and the cell untouched.
    QCOMPARE(list.Record(0)->TrimStart, 0);
    QCOMPARE(list.Record(0)->TrimLength, 0);
    QCOMPARE(list.Cell(0, app::colTrimmedLength), std::string("6"));

    // Ok with the start moved to where a press puts it.
    qint64 start = -1;
    bool muted = false;
    saw = false;
    WhenTrimEditorReady(
        [&](TfrmTrim& form) {
          muted = form.Player().Mute();
          QTest::mouseClick(form.trcPosition(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 10));
          start = form.StartSec();
          form.btnOk()->click();
        },
        &saw);
    // TrimClick opens the same editor as the menu item.
    w.TrimClick();
    QVERIFY(saw);
    QVERIFY(muted);
    // A press at 200 lands strictly inside the 6 s clip.
    QVERIFY(start > 0 && start < 6);
    QCOMPARE(list.Record(0)->TrimStart, start * kSecond);
    // The end stays at the whole duration of 6, so the length is 6 minus the start, in
    // microseconds, and the cell in seconds.
    QCOMPARE(list.Record(0)->TrimLength, (6 - start) * kSecond);
    QCOMPARE(list.Cell(0, app::colTrimmedLength), std::to_string(6 - start));

    // Opened again, the editor shows what was stored.
    QString shownStart;
    saw = false;
    WhenTrimEditorReady(
        [&](TfrmTrim& form) {
          shownStart = form.edtStart()->text();
          form.btnCancel()->click();
        },
        &saw);
    w.TrimClick();
    QVERIFY(saw);
    // Reopened, the editor reads the stored TrimStart back into edtStart.
    QCOMPARE(shownStart, ui::TimeText(start));
  }

  void sourceGoneBeforeTheEditorOpens() {
    // Rewritten without mute, so the previous test's setting does not carry over.
    std::ofstream(config_ + "/tarvex.ini") << "[settings]\n";
    const std::string copy = home_.filePath(QStringLiteral("copy.mp4")).toStdString();
    // A copy, so deleting it leaves the shared clip in place.
    std::filesystem::copy_file(Clip(6), copy, std::filesystem::copy_options::overwrite_existing);
    app::windows::TfrmMain w;
    w.show();
    w.AddPaths({QString::fromStdString(copy)});
    QTRY_VERIFY_WITH_TIMEOUT(!w.Adding(), 30000);
    app::TSourceList& list = w.SourceList();
    QCOMPARE(list.RowCount(), 1);
    list.Record(0)->TrimStart = 2 * kSecond;
    list.Record(0)->TrimLength = 2 * kSecond;
    // The record and cell are set by hand to 2 s for 2 s before the file disappears.
    list.SetCell(0, app::colTrimmedLength, "2");
    // The source is removed after the row was added, so the editor meets a missing file.
    std::filesystem::remove(copy);
    QString problem;
    bool saw = false;
    WhenTrimEditorReady(
        [&](TfrmTrim& form) {
          problem = form.PreviewProblem();
          form.btnCancel()->click();
        },
        &saw);
    w.TrimClick();
    QVERIFY(saw);
    QVERIFY(problem.contains(QString::fromStdString(copy)));
    // Cancel on a file that cannot be opened leaves the earlier trim and cell as they were.
    QCOMPARE(list.Record(0)->TrimStart, 2 * kSecond);
    QCOMPARE(list.Record(0)->TrimLength, 2 * kSecond);
    QCOMPARE(list.Cell(0, app::colTrimmedLength), std::string("2"));
  }
};

int main(int argc, char** argv) {
  // The application object comes first; the main-thread hook and the skin are installed before any
  // test runs.
  app::windows::TTarvexApplication application(argc, argv);
  app::windows::InstallQtMainThread();
  ui::ApplySkin(application);
  TrimEditorTest test;
  // Command-line arguments reach QTest, so they can pick tests and rows.
  return QTest::qExec(&test, argc, argv);
}

#include "TrimEditorTest.moc"
