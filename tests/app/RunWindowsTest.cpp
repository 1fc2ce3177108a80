// Converting from the windows on the offscreen platform: Start, the progress
// window with its live picture, Pause and Cancel, the completion actions, a
// failed file, and the built-in preview window. Every test function runs in
// a process of its own with a fresh settings folder; the windows are written
// to the screenshot folder.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/KeptList.h"
#include "app/ListFile.h"
#include "app/Snapshots.h"
#include "app/windows/FileInfoDialog.h"
#include "app/windows/FileListNotice.h"
#include "app/windows/MainWindow.h"
#include "app/windows/PreviewWindow.h"
#include "app/windows/ProgressWindow.h"
#include "app/windows/RunningFiles.h"
#include "app/windows/SourceListView.h"
#include "app/windows/TarvexApplication.h"
#include "engine/FFmpegUtils.h"
#include "engine/component/ZAravoZER.h"
#include "platform/Paths.h"
#include "platform/ScopeGuard.h"
#include "profiles/GlobalObject.h"
#include "profiles/dialogs/Settings.h"
#include "tests/support/MediaFile.h"
#include "tests/support/TestMedia.h"
#include "ui/ImageButton.h"

using namespace app::windows;
namespace fs = std::filesystem;

namespace {

void Screenshot(QWidget& widget, const QString& name) {
  QDir().mkpath(QStringLiteral(TARVEX_SCREENSHOT_DIR));
  widget.grab().save(QStringLiteral(TARVEX_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Duration in seconds of a written file, read back with the libraries; -1
// when it cannot be read or has no video.
double VideoSeconds(const std::string& path) {
  const auto pictures = testsupport::DecodePictures(path);
  if (pictures.empty()) return -1;
  return pictures.back().Seconds;
}

// A solid picture.
platform::Bitmap24 Solid(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  platform::Bitmap24 bitmap(width, height);
  bitmap.fill(b, g, r);
  return bitmap;
}

}  // namespace

class RunWindowsTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir home_;
  std::string config_;
  std::string out_;
  profiles::TFixedAnswerPrompts prompts_{true};

  profiles::IniFile Settings() { return profiles::IniFile(config_ + "/tarvex.ini"); }

  // Copies of a clip under the given names, added to the window's list.
  void AddClips(TfrmMain& w, const std::vector<std::string>& names, const std::string& clip) {
    const int before = w.SourceList().RowCount();
    QStringList paths;
    for (const std::string& name : names) {
      const std::string path = home_.path().toStdString() + "/" + name;
      fs::copy_file(clip, path, fs::copy_options::overwrite_existing);
      paths << QString::fromStdString(path);
    }
    w.AddPaths(paths);
    QTRY_VERIFY_WITH_TIMEOUT(!w.Adding(), 60000);
    QCOMPARE(w.SourceList().RowCount(), before + static_cast<int>(names.size()));
  }

  std::string LongClip() {
    testsupport::MediaRecipe recipe;
    recipe.seconds = 20.0;
    return testsupport::MakeMedia(recipe, "run-windows-20s.mp4");
  }

  // Presses Start; `step` runs every 10 ms while the progress window is
  // shown (the run goes on meanwhile). Returns when Start returned.
  void Start(TfrmMain& w, const std::function<void(TfrmProgress&)>& step = {}) {
    QTimer timer;
    timer.setInterval(10);
    connect(&timer, &QTimer::timeout, &w, [&] {
      TfrmProgress* p = w.Progress();
      if (p != nullptr && p->isVisible() && step) step(*p);
    });
    timer.start();
    w.btnStartClick();
    timer.stop();
  }

  // The names in the output folder, sorted (temporary files included).
  QStringList OutputNames() const {
    QStringList names;
    if (!fs::exists(out_)) return names;
    for (const auto& entry : fs::directory_iterator(out_))
      names << QString::fromStdString(entry.path().filename().string());
    names.sort();
    return names;
  }

  // The window is usable after a run: only `row` checked, Start converts it
  // to the output named `stem`.avi, which reads back whole.
  void ConvertsAgain(TfrmMain& w, int row, const std::string& stem) {
    for (int r = 0; r < w.SourceList().RowCount(); ++r)
      w.SourceList().SetChecked(r, r == row);
    QVERIFY(w.StartEnabled());
    Start(w);
    QTRY_VERIFY_WITH_TIMEOUT(w.StartEnabled() && !w.Queue().Running(), 60000);
    QCOMPARE(w.SourceList().Cell(row, app::colProgress), std::string("100%"));
    const double seconds = VideoSeconds(out_ + "/" + stem + ".avi");
    QVERIFY2(seconds > 1.8 && seconds < 2.1, stem.c_str());
  }

  // What a stopped run leaves, whenever the stop came: nothing says it
  // failed; every file in the output folder is one of the run's outputs
  // (no temporary file), reads back and belongs to a row that says 100% (a
  // file cut short is removed); a row that says 100% has its whole output
  // (`seconds` are the sources' lengths, in the run's order).
  void CheckStoppedRun(TfrmMain& w, const std::vector<std::string>& destinations,
                       const std::vector<double>& seconds) {
    QCOMPARE(destinations.size(), seconds.size());
    for (const QString& name : OutputNames()) {
      const std::string path = out_ + "/" + name.toStdString();
      const auto found = std::find(destinations.begin(), destinations.end(), path);
      QVERIFY2(found != destinations.end(), qPrintable(name));
      QVERIFY2(testsupport::ReadBack(path).opened, qPrintable(name));
      const int row = static_cast<int>(found - destinations.begin());
      QCOMPARE(w.SourceList().Cell(row, app::colProgress), std::string("100%"));
    }
    for (std::size_t row = 0; row < destinations.size(); ++row) {
      const std::string cell = w.SourceList().Cell(static_cast<int>(row), app::colProgress);
      QVERIFY(cell != app::kFailedCellText);
      if (cell != "100%") continue;
      const double last = testsupport::ReadBack(destinations[row]).lastVideo;
      QVERIFY2(last > seconds[row] - 0.2 && last < seconds[row] + 0.1, destinations[row].c_str());
    }
  }

  // A run to act in the middle of: a long clip, then a short one.
  void AddLongThenShortClip(TfrmMain& w) {
    AddClips(w, {"long.mp4"}, LongClip());
    AddClips(w, {"short.mp4"}, testsupport::VideoAudioMp4());
  }

  // Empties the output folder (a folder of its own is made when it is gone).
  void EmptyOutputFolder() {
    fs::remove_all(out_);
    fs::create_directories(out_);
  }

 private slots:
  void initTestCase() {
    // Engine events reach the windows through the Qt event loop, as in the program.
    InstallQtMainThread();
    QVERIFY(home_.isValid());
    ::setenv("HOME", home_.path().toUtf8().constData(), 1);
    config_ = (home_.path() + QStringLiteral("/config")).toStdString();
    out_ = (home_.path() + QStringLiteral("/out")).toStdString();
    ::setenv("TARVEX_CONFIG_DIR", config_.c_str(), 1);
    profiles::GlobalObject().UseConfigFolder(config_);
    fs::create_directories(config_);
    fs::create_directories(out_);
    fs::create_directories(home_.path().toStdString() + "/snaps");
    fs::copy_file(platform::programFolder() + "tarvex.ini", config_ + "/tarvex.ini");
    fs::copy_file(platform::programFolder() + "tarvexformat.ini", config_ + "/tarvexformat.ini");
    Settings().WriteString("settings", "OutPutDir", out_);
    Settings().WriteString("settings", "SnapOutPutDir", home_.path().toStdString() + "/snaps");
    Settings().WriteInteger("settings", "FormatCode", 604);  // AVI, MPEG-4 and MP3
    // These runs convert one file at a time, as their steps expect; the run
    // of several files at once sets its own count.
    Settings().WriteString("settings", "filesAtOnce", "1");
    // Completion actions leave marks instead of acting.
    const std::string openScript = home_.path().toStdString() + "/open.sh";
    std::ofstream(openScript) << "#!/bin/sh\necho \"$1\" >> \"" << home_.path().toStdString()
                              << "/opened.txt\"\n";
    fs::permissions(openScript, fs::perms::owner_all);
    ::setenv("TARVEX_OPEN_COMMAND", openScript.c_str(), 1);
    const std::string powerOff = "echo off >> '" + home_.path().toStdString() + "/poweroff.txt'";
    ::setenv("TARVEX_POWEROFF_COMMAND", powerOff.c_str(), 1);
  }

  void startWithNoCheckedRow() {
    TfrmMain w;
    w.SetPrompts(&prompts_);
    w.show();
    AddClips(w, {"only.mp4"}, testsupport::VideoAudioMp4());
    w.SourceList().SetChecked(0, false);
    QVERIFY(w.StartEnabled());
    w.btnStartClick();
    QCOMPARE(prompts_.Messages.size(), size_t(1));
    QCOMPARE(prompts_.Messages[0].Caption, std::string("Warning"));
    QCOMPARE(prompts_.Messages[0].Text,
             std::string("Please select a file by clicking the check box!"));
    QVERIFY(w.Progress() == nullptr || !w.Progress()->isVisible());
    QVERIFY(w.StartEnabled());
    QVERIFY(w.ToolButton("btnAdd")->isEnabled());
    QVERIFY(w.ToolButton("btnRemove")->isEnabled());
    QCOMPARE(w.SourceList().Cell(0, app::colProgress), std::string());
    QVERIFY(fs::is_empty(out_));
  }

  void runSkipsUncheckedRowAndRestoresCommands() {
    TfrmMain w;
    w.SetPrompts(&prompts_);
    w.show();
    AddClips(w, {"a.mp4", "b.mp4", "c.mp4"}, testsupport::VideoAudioMp4());
    w.SourceList().SetChecked(1, false);
    w.SourceList().SetCell(1, app::colProgress, "37%");  // left from an earlier run

    bool sawDisabled = false, shot = false, snapped = false;
    QStringList titles;
    Start(w, [&](TfrmProgress& p) {
      sawDisabled = sawDisabled || (!w.StartEnabled() && !w.ToolButton("btnAdd")->isEnabled() &&
                                    !w.ToolButton("btnClear")->isEnabled());
      // The preview cannot play during a run: its Play looks so.
      QVERIFY(!w.PreviewButton(QStringLiteral("imgbtnPlay"))->isEnabled());
      if (!titles.contains(p.windowTitle())) titles << p.windowTitle();
      if (!shot && p.imgbtnSnap()->isEnabled() && !p.lblTime()->text().isEmpty()) {
        shot = true;
        Screenshot(p, QStringLiteral("progress-running"));
        p.imgbtnSnap()->click();
        snapped = true;
      }
    });
    QVERIFY(sawDisabled);
    QVERIFY(!w.Progress()->isVisible());
    QCOMPARE(w.Queue().QueueRows(), (std::vector<int>{0, 2}));
    QCOMPARE(w.SourceList().Cell(0, app::colProgress), std::string("100%"));
    QCOMPARE(w.SourceList().Cell(1, app::colProgress), std::string("37%"));
    QCOMPARE(w.SourceList().Cell(2, app::colProgress), std::string("100%"));
    QVERIFY(w.StartEnabled());
    QVERIFY(w.ToolButton("btnAdd")->isEnabled());
    QVERIFY(w.ToolButton("btnRemove")->isEnabled());
    QVERIFY(w.PreviewButton(QStringLiteral("imgbtnPlay"))->isEnabled());
    QVERIFY(w.FailureNotice() == nullptr);
    // The title followed the whole run: its first and its last figures.
    QVERIFY2(titles.first() == QStringLiteral("0% - Progress"), qPrintable(titles.join('|')));
    QVERIFY2(titles.contains(QStringLiteral("50% - Progress")), qPrintable(titles.join('|')));
    // Both outputs hold the 2 s clip.
    QCOMPARE(w.Queue().QueueDestinations().size(), size_t(2));
    for (const std::string& path : w.Queue().QueueDestinations()) {
      const double seconds = VideoSeconds(path);
      QVERIFY2(seconds > 1.8 && seconds < 2.1, path.c_str());
    }
    QVERIFY(!fs::exists(out_ + "/b_(new).avi"));
    // The snapshot taken during the run: the full picture at the encoder's
    // size, the small one at the picture area's size.
    // A short clip may convert before the window has drawn any picture; the
    // snapshot rule itself is covered by the snapshot tests.
    if (!shot) {
      qWarning("No picture was drawn during the run: the in-run snapshot is not checked.");
      return;
    }
    QVERIFY(snapped);
    const std::string snaps = home_.path().toStdString() + "/snaps/";
    QVERIFY(fs::exists(snaps + app::kSnapFullBmp));
    QVERIFY(fs::exists(snaps + app::kSnapSmallJpg));
    const QImage small(QString::fromStdString(snaps + app::kSnapSmallBmp));
    QCOMPARE(small.size(), w.Progress()->imgPreview()->size());
    const QImage full(QString::fromStdString(snaps + app::kSnapFullBmp));
    const auto pictures = testsupport::DecodePictures(w.Queue().QueueDestinations()[0]);
    QVERIFY(!pictures.empty());
    QCOMPARE(full.size(), QSize(pictures[0].Width, pictures[0].Height));
  }

  // Start pressed while a long list is still being added: it waits (it is
  // disabled and does nothing) until every chosen file is in the list, and
  // nothing chosen is dropped.
  void startWaitsWhileFilesAreAdded() {
    EmptyOutputFolder();
    TfrmMain w;
    w.SetPrompts(&prompts_);
    w.show();
    QStringList paths;
    for (int i = 0; i < 8; ++i) {
      const std::string path = home_.path().toStdString() + "/many" + std::to_string(i) + ".mp4";
      fs::copy_file(testsupport::VideoAudioMp4(), path, fs::copy_options::overwrite_existing);
      paths << QString::fromStdString(path);
    }
    w.AddPaths(paths);
    QVERIFY(w.Adding());
    QVERIFY(!w.StartEnabled());
    w.btnStartClick();  // as a queued click would
    QVERIFY(w.Progress() == nullptr || !w.Progress()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!w.Adding(), 60000);
    QCOMPARE(w.SourceList().RowCount(), 8);
    QVERIFY(w.SkippedNotice() == nullptr);
    QVERIFY(w.StartEnabled());
    QVERIFY(w.ToolButton("btnAdd")->isEnabled());
    QVERIFY(w.ToolButton("btnRemove")->isEnabled());
    QVERIFY(OutputNames().isEmpty());
  }

  // A named pipe that never delivers data among normal files: the window
  // keeps answering while they are added, the pipe is named as not added,
  // the other files are added.
  void pipeAmongFilesKeepsTheWindowResponsive() {
    TfrmMain w;
    w.SetPrompts(&prompts_);
    w.show();
    const std::string pipe = home_.path().toStdString() + "/stalled.mp4";
    fs::remove(pipe);
    QVERIFY(::mkfifo(pipe.c_str(), 0600) == 0);
    QStringList paths;
    for (const char* name : {"before.mp4", "after.mp4"}) {
      const std::string path = home_.path().toStdString() + "/" + name;
      fs::copy_file(testsupport::VideoAudioMp4(), path, fs::copy_options::overwrite_existing);
      paths << QString::fromStdString(path);
    }
    paths.insert(1, QString::fromStdString(pipe));
    // The event loop's pace while the files are added: the longest pause
    // between two turns of a 10 ms timer.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer ticker;
    ticker.setInterval(10);
    connect(&ticker, &QTimer::timeout, &w, [&] {
      longest = std::max(longest, clock.elapsed() - last);
      last = clock.elapsed();
    });
    ticker.start();
    w.AddPaths(paths);
    QTRY_VERIFY_WITH_TIMEOUT(!w.Adding(), 30000);
    ticker.stop();
    // The window answered throughout (typically within 20 ms here); a window
    // blocked by the pipe never turns again. The bound leaves room for a
    // sanitized build on a loaded machine (2 s seen there).
    qInfo("longest pause of the event loop while adding: %lld ms", longest);
    QVERIFY2(longest < 4000, std::to_string(longest).c_str());
    QCOMPARE(w.SourceList().RowCount(), 2);
    auto* notice = qobject_cast<TFileListNotice*>(w.SkippedNotice());
    QVERIFY(notice != nullptr);
    QVERIFY2(notice->ListText().contains(QStringLiteral("stalled.mp4")),
             qPrintable(notice->ListText()));
    QVERIFY(notice->ListText().contains(QStringLiteral("is a pipe")));
    Screenshot(*notice, QStringLiteral("not-added-pipe"));
  }

  // Start on an empty list, then files added: Remove, Clear and the Delete
  // key work again.
  void listCommandsAfterStartOnAnEmptyList() {
    TfrmMain w;
    w.SetPrompts(&prompts_);
    w.show();
    w.btnStartClick();  // nothing checked: only the warning
    AddClips(w, {"x.mp4", "y.mp4"}, testsupport::VideoAudioMp4());
    for (QAction* action : w.FileMenu()->actions())
      if (action->text() == QStringLiteral("&Remove") || action->text() == QStringLiteral("&Clear"))
        QVERIFY2(action->isEnabled(), qPrintable(action->text()));
    QVERIFY(w.ToolButton("btnRemove")->isEnabled());
    QVERIFY(w.ToolButton("btnClear")->isEnabled());
    w.lvFIles()->setFocus();
    w.activateWindow();
    QTest::keyClick(w.lvFIles(), Qt::Key_Delete);
    QCOMPARE(w.SourceList().RowCount(), 1);
  }

  // A profile value that is no number: the rows fail with the reason, the
  // notice says so, and every command is usable after Start.
  void profileValueThatIsNoNumberFailsTheRows() {
    EmptyOutputFolder();
    Settings().WriteString("formatInfo604", "paraVolume", "loud");
    TfrmMain w;
    w.SetPrompts(&prompts_);
    w.show();
    AddClips(w, {"loud.mp4"}, testsupport::VideoAudioMp4());
    Start(w);
    Settings().WriteString("formatInfo604", "paraVolume", "256");
    QCOMPARE(w.SourceList().Cell(0, app::colProgress), std::string(app::kFailedCellText));
    QVERIFY(w.SourceList().RowAt(0).ErrorText.find("paraVolume") != std::string::npos);
    QVERIFY(w.StartEnabled());
    QVERIFY(w.ToolButton("btnAdd")->isEnabled());
    QVERIFY(w.ToolButton("btnRemove")->isEnabled());
    QVERIFY(w.ToolButton("btnClear")->isEnabled());
    auto* box = qobject_cast<TFileListNotice*>(w.FailureNotice());
    QVERIFY(box != nullptr);
    QVERIFY(box->ListText().contains(QStringLiteral("'loud'")));
    QVERIFY(OutputNames().isEmpty());
    // Without checked rows the old notice does not come back.
    box->close();
    w.SourceList().SetChecked(0, false);
    const std::size_t messages = prompts_.Messages.size();
    w.btnStartClick();
    QCOMPARE(prompts_.Messages.size(), messages + 1);
    QVERIFY(w.FailureNotice() == nullptr || !w.FailureNotice()->isVisible());
  }

  // Every run starts with the background colour: the last run's picture is
  // no frame of it, and there is nothing to save yet.
  void secondRunStartsWithoutTheLastPicture() {
    EmptyOutputFolder();
    TfrmMain w;
    w.SetPrompts(&prompts_);
    w.show();
    AddClips(w, {"first.mp4"}, testsupport::VideoAudioMp4());
    Start(w);
    QVERIFY(!w.Queue().LastPreviewBitmap().empty());
    bool looked = false;
    w.Progress()->OnRunStarted = [&] {
      TfrmProgress& p = *w.Progress();
      p.Timer1Timer();
      const QImage& canvas = p.imgPreview()->Canvas();
      looked = true;
      QCOMPARE(canvas.pixel(canvas.width() / 2, canvas.height() / 2), qRgb(166, 202, 240));
      QVERIFY(!p.imgbtnSnap()->isEnabled());
      Screenshot(p, QStringLiteral("progress-second-run-start"));
    };
    Start(w);
    w.Progress()->OnRunStarted = nullptr;
    QVERIFY(looked);
  }

  // Escape and the title bar ask before a running conversion is cancelled;
  // No lets it go on. A file that failed in an earlier run and is cancelled
  // now says "Cancelled", without the old reason.
  void escapeAsksBeforeCancelling() {
    EmptyOutputFolder();
    TfrmMain w;
    profiles::TFixedAnswerPrompts no(false);
    w.SetPrompts(&no);
    w.show();
    AddClips(w, {"long.mp4"}, LongClip());
    const std::string source = home_.path().toStdString() + "/long.mp4";
    const std::string saved = source + ".saved";
    fs::copy_file(source, saved, fs::copy_options::overwrite_existing);
    fs::copy_file(testsupport::GarbageFile(), source, fs::copy_options::overwrite_existing);
    Start(w);  // fails: the file is noise now
    QCOMPARE(w.SourceList().Cell(0, app::colProgress), std::string(app::kFailedCellText));
    QVERIFY(!w.SourceList().RowAt(0).ErrorText.empty());
    fs::copy_file(saved, source, fs::copy_options::overwrite_existing);

    w.Encoder().SetProgressInterval(50);
    int step = 0;
    Start(w, [&](TfrmProgress& p) {
      if (p.lblTime()->text().isEmpty()) return;
      if (step == 0) {
        step = 1;
        QTest::keyClick(&p, Qt::Key_Escape);
        QCOMPARE(no.Questions.size(), size_t(1));
        QCOMPARE(no.Questions[0].Caption, std::string("Warning"));
        QVERIFY(p.isVisible());
        p.close();  // the title bar
        QCOMPARE(no.Questions.size(), size_t(2));
        QVERIFY(p.isVisible());
        w.SetPrompts(&prompts_);  // Yes from now on
        QTest::keyClick(&p, Qt::Key_Escape);
        step = 2;
      }
    });
    QCOMPARE(step, 2);
    QTRY_VERIFY_WITH_TIMEOUT(!w.Queue().Running() && w.StartEnabled(), 30000);
    QCOMPARE(w.SourceList().Cell(0, app::colProgress), std::string(app::kCancelledCellText));
    QCOMPARE(w.SourceList().RowAt(0).ErrorText, std::string());
    const QModelIndex index = w.lvFIles()->model()->index(0, app::colProgress);
    QVERIFY(index.data(Qt::ToolTipRole).toString().isEmpty() ||
            !index.data(Qt::ToolTipRole).toString().contains(QStringLiteral("Invalid")));
    QVERIFY(w.FailureNotice() == nullptr || !w.FailureNotice()->isVisible());
    QVERIFY2(OutputNames().isEmpty(), qPrintable(OutputNames().join('|')));
    Screenshot(w, QStringLiteral("main-after-cancelled-run"));
  }

  void livePictureKeepsAspect() {
    TfrmMain w;
    TfrmProgress p([this] { return Settings(); }, prompts_, &w);
    p.AttachDriver(w.Queue());
    p.resize(420, 460);
    p.show();
    QVERIFY(QTest::qWaitForWindowExposed(&p));
    const QImage& canvas = p.imgPreview()->Canvas();
    QCOMPARE(canvas.size(), p.imgPreview()->size());
    const QRgb background = qRgb(166, 202, 240);

    // Before the first picture: the background everywhere, no snapshot.
    p.Timer1Timer();
    QCOMPARE(canvas.pixel(0, 0), background);
    QCOMPARE(canvas.pixel(canvas.width() / 2, canvas.height() / 2), background);
    QVERIFY(!p.imgbtnSnap()->isEnabled());
    Screenshot(p, QStringLiteral("progress-before-first-picture"));

    struct Case {
      int width, height;
      bool bandsAboveBelow;
      QString shot;
    } cases[] = {{640, 160, true, QStringLiteral("progress-wide-picture")},
                 {90, 400, false, QStringLiteral("progress-tall-picture")}};
    for (const Case& c : cases) {
      const platform::Bitmap24 picture = Solid(c.width, c.height, 200, 30, 30);
      engine::TPreviewInfo info{0, &picture, 1, 0};
      w.Queue().EncoderPreviewBitmap(&w.Encoder(), info);
      p.Timer1Timer();
      const QRgb red = canvas.pixel(canvas.width() / 2, canvas.height() / 2);
      QVERIFY(qRed(red) > 190 && qGreen(red) < 40);
      // Walk in from both sides along the middle line to the picture.
      const int length = c.bandsAboveBelow ? canvas.height() : canvas.width();
      auto at = [&](int i) {
        return c.bandsAboveBelow ? canvas.pixel(canvas.width() / 2, i)
                                 : canvas.pixel(i, canvas.height() / 2);
      };
      int before = 0;
      while (before < length && at(before) == background)
        ++before;
      int after = 0;
      while (after < length && at(length - 1 - after) == background)
        ++after;
      QVERIFY2(before > 10, qPrintable(c.shot));
      QCOMPARE(before, after);
      const QRect expected = FitPictureRect(c.width, c.height, canvas.width(), canvas.height());
      QCOMPARE(before, c.bandsAboveBelow ? expected.top() : expected.left());
      // The other direction is filled from edge to edge.
      QVERIFY(c.bandsAboveBelow ? canvas.pixel(0, canvas.height() / 2) != background
                                : canvas.pixel(canvas.width() / 2, 0) != background);
      QVERIFY(p.imgbtnSnap()->isEnabled());
      Screenshot(p, c.shot);
    }
  }

  void fitRectangleRounding() {
    struct Case {
      int sw, sh, dw, dh;
      QRect expected;
    } cases[] = {
        // a = b: the whole area.
        {400, 300, 400, 300, QRect(0, 0, 400, 300)},
        // Wide: m = (300 - 100) / 2 = 100.
        {400, 100, 400, 300, QRect(0, 100, 400, 100)},
        // m = (301 - 200) / 2 = 50.5 -> 50 (halves to even).
        {400, 200, 400, 301, QRect(0, 50, 400, 201)},
        // m = (303 - 200) / 2 = 51.5 -> 52.
        {400, 200, 400, 303, QRect(0, 52, 400, 199)},
        // Tall: m = (400 - 150) / 2 = 125.
        {150, 300, 400, 300, QRect(125, 0, 150, 300)},
        // m = (401 - 300) / 2 = 50.5 -> 50.
        {300, 300, 401, 300, QRect(50, 0, 301, 300)},
        {0, 300, 400, 300, QRect()},
    };
    for (const Case& c : cases)
      QCOMPARE(FitPictureRect(c.sw, c.sh, c.dw, c.dh), c.expected);
  }

  void pauseThenCancel() {
    TfrmMain w;
    w.SetPrompts(&prompts_);
    w.show();
    AddClips(w, {"long.mp4", "next.mp4"}, LongClip());
    w.Encoder().SetProgressInterval(100);
    bool paused = false, cancelled = false;
    QString timeWhenPaused;
    Start(w, [&](TfrmProgress& p) {
      if (!paused && !p.lblTime()->text().isEmpty()) {
        QVERIFY(p.btnPause()->isEnabled());
        QVERIFY(!p.btnResume()->isEnabled());
        p.btnPause()->click();
        paused = true;
        QVERIFY(!p.btnPause()->isEnabled());
        QVERIFY(p.btnResume()->isEnabled());
        // A paused run makes no progress: give it a few progress intervals.
        QTimer::singleShot(400, &p, [&] {
          timeWhenPaused = p.lblTime()->text();
          QTimer::singleShot(400, &p, [&] {
            QCOMPARE(p.lblTime()->text(), timeWhenPaused);
            Screenshot(p, QStringLiteral("progress-paused"));
            cancelled = true;
            p.btnCancel()->click();
          });
        });
      }
    });
    QVERIFY(paused && cancelled);
    QVERIFY(!w.Progress()->isVisible());
    // The end of the run arrives after the window closed.
    QTRY_VERIFY_WITH_TIMEOUT(!w.Queue().Running(), 30000);
    QVERIFY(w.StartEnabled());
    // The file cut short is no converted file: it is gone and its row says so.
    QCOMPARE(w.SourceList().Cell(0, app::colProgress), std::string(app::kCancelledCellText));
    QVERIFY(!fs::exists(w.Queue().QueueDestinations()[0]));
    QVERIFY(!fs::exists(w.Queue().QueueDestinations()[1]));
    QVERIFY(!fs::exists(home_.path().toStdString() + "/opened.txt"));

    // The next showing starts with Pause enabled again.
    w.SourceList().SetChecked(0, false);
    bool checked = false;
    Start(w, [&](TfrmProgress& p) {
      if (!checked) {
        checked = true;
        QVERIFY(p.btnPause()->isEnabled());
        QVERIFY(!p.btnResume()->isEnabled());
        p.btnCancel()->click();
      }
    });
    QVERIFY(checked);
  }

  void checkBoxesAndCompletionActions() {
    const std::string opened = home_.path().toStdString() + "/opened.txt";
    const std::string poweredOff = home_.path().toStdString() + "/poweroff.txt";
    TfrmMain w;
    w.SetPrompts(&prompts_);
    w.SetPowerOffDelay(1);
    w.show();
    AddClips(w, {"one.mp4", "two.mp4"}, testsupport::VideoAudioMp4());

    // First run: both boxes start as every showing has them; the user ticks
    // "Shut down computer after conversion". A notice counts down before
    // the computer is powered off.
    bool first = true;
    Start(w, [&](TfrmProgress& p) {
      if (!first) return;
      first = false;
      QVERIFY(p.ckOpen()->isChecked());
      QVERIFY(!p.ckShutDown()->isChecked());
      QCOMPARE(p.ckOpen()->text(), QStringLiteral("Open the output folder after conversion"));
      QCOMPARE(p.ckShutDown()->text(), QStringLiteral("Shut down computer after conversion"));
      p.ckShutDown()->setChecked(true);
    });
    QVERIFY(!first);
    // The opener's line may still be on its way when its file appears.
    QTRY_COMPARE_WITH_TIMEOUT(ReadFile(opened), out_ + "\n", 10000);
    QVERIFY(w.PowerOffNotice() != nullptr);
    Screenshot(*w.PowerOffNotice(), QStringLiteral("power-off-notice"));
    QTRY_COMPARE_WITH_TIMEOUT(ReadFile(poweredOff), std::string("off\n"), 10000);

    // Second run: "Shut down" is unticked again (a choice for one run),
    // "Open" ticked again though the user unticks it in this run; this run
    // is cancelled, so nothing follows it.
    w.SourceList().SetChecked(0, false);
    w.SourceList().SetChecked(1, false);
    AddClips(w, {"long.mp4"}, LongClip());
    w.Encoder().SetProgressInterval(100);
    bool seen = false;
    Start(w, [&](TfrmProgress& p) {
      if (!seen) {
        seen = true;
        QVERIFY(p.ckOpen()->isChecked());
        QVERIFY(!p.ckShutDown()->isChecked());
        p.ckShutDown()->setChecked(true);
        p.ckOpen()->setChecked(false);
      }
      if (!p.lblTime()->text().isEmpty()) p.close();  // the title bar's close
    });
    QVERIFY(seen);
    QTRY_VERIFY_WITH_TIMEOUT(w.StartEnabled(), 30000);
    QVERIFY(w.SourceList().Cell(2, app::colProgress) != "100%");
    QTest::qWait(1500);
    QCOMPARE(ReadFile(poweredOff), std::string("off\n"));

    // Third run, finished, with "Open" unticked and "Shut down" ticked again:
    // only the power-off notice follows, and cancelling it keeps the
    // computer running.
    w.SetPowerOffDelay(60);
    w.SourceList().SetChecked(2, false);
    w.SourceList().SetChecked(0, true);
    bool third = false;
    Start(w, [&](TfrmProgress& p) {
      if (third) return;
      third = true;
      QVERIFY(!p.ckShutDown()->isChecked());
      p.ckShutDown()->setChecked(true);
      p.ckOpen()->setChecked(false);
    });
    QVERIFY(third);
    QCOMPARE(w.SourceList().Cell(0, app::colProgress), std::string("100%"));
    QVERIFY(w.PowerOffNotice() != nullptr);
    QTest::keyClick(w.PowerOffNotice(), Qt::Key_Escape);
    QTRY_VERIFY(w.PowerOffNotice() == nullptr);
    QTest::qWait(200);  // the open command runs in the background; it must not come
    QCOMPARE(ReadFile(poweredOff), std::string("off\n"));
    QCOMPARE(ReadFile(opened), out_ + "\n");
  }

  // The middle one of three checked files cannot be converted; the run goes
  // on with the third. What happened to the middle file between Add and Start
  // is the table's column.
  void failedFileInTheMiddle_data() {
    QTest::addColumn<QString>("damage");
    QTest::newRow("deleted") << QStringLiteral("deleted");
    QTest::newRow("replaced by noise") << QStringLiteral("noise");
    QTest::newRow("cut short") << QStringLiteral("cut");
    QTest::newRow("pictures that cannot be decoded") << QStringLiteral("undecodable");
  }

  void failedFileInTheMiddle() {
    QFETCH(QString, damage);
    EmptyOutputFolder();
    TfrmMain w;
    w.SetPrompts(&prompts_);
    w.show();
    AddClips(w, {"first.mp4", "second.avi", "third.mp4"}, testsupport::VideoAudioMp4());
    const std::string second = home_.path().toStdString() + "/second.avi";
    if (damage == QStringLiteral("deleted")) fs::remove(second);
    if (damage == QStringLiteral("noise"))
      fs::copy_file(testsupport::GarbageFile(), second, fs::copy_options::overwrite_existing);
    if (damage == QStringLiteral("cut"))
      fs::copy_file(testsupport::TruncatedMp4(), second, fs::copy_options::overwrite_existing);
    if (damage == QStringLiteral("undecodable"))
      fs::copy_file(testsupport::UndecodableVideoAvi(), second,
                    fs::copy_options::overwrite_existing);
    Start(w);
    QTRY_VERIFY_WITH_TIMEOUT(w.StartEnabled(), 30000);
    QCOMPARE(w.SourceList().Cell(0, app::colProgress), std::string("100%"));
    QCOMPARE(w.SourceList().Cell(1, app::colProgress), std::string("Failed"));
    QCOMPARE(w.SourceList().Cell(2, app::colProgress), std::string("100%"));
    const std::string reason = w.SourceList().RowAt(1).ErrorText;
    QVERIFY(!reason.empty());
    QVERIFY(w.SourceList().RowAt(0).ErrorText.empty());
    QVERIFY(w.SourceList().RowAt(2).ErrorText.empty());
    // The reason is the failed row's tool tip, on its "Progress" cell too.
    const QModelIndex index = w.lvFIles()->model()->index(1, app::colProgress);
    QVERIFY(index.isValid());
    QCOMPARE(index.data(Qt::ToolTipRole).toString().toStdString(), reason);
    QCOMPARE(index.data(Qt::DisplayRole).toString(), QStringLiteral("Failed"));
    // The run says so at its end, without blocking the window.
    QVERIFY(w.FailureNotice() != nullptr);
    auto* box = qobject_cast<TFileListNotice*>(w.FailureNotice());
    QVERIFY(box != nullptr);
    QVERIFY(box->isVisible());
    QVERIFY(!box->isModal());
    QCOMPARE(box->Heading(), QStringLiteral("One file was not converted:"));
    QCOMPARE(box->ListText(),
             QString::fromStdString(home_.path().toStdString() + "/second.avi\n    " + reason));
    Screenshot(*box, QStringLiteral("run-failure-notice-") + damage);
    Screenshot(w, QStringLiteral("main-after-failed-run-") + damage);
    // The file information says it too.
    w.SourceList().Select(1);
    bool informed = false;
    QTimer::singleShot(0, &w, [&] {
      TfrmFileInfo* info = w.FileInfo();
      QVERIFY(info != nullptr);
      QTRY_VERIFY(info->isVisible());
      QVERIFY(info->lblFailure->isVisible());
      QVERIFY(info->lblFailure->text().contains(QString::fromStdString(reason)));
      Screenshot(*info, QStringLiteral("file-information-failed-") + damage);
      informed = true;
      info->accept();
    });
    w.VideoInformationClick();
    QVERIFY(informed);
    // The first and the third file converted in full; nothing of the second
    // is in the output folder, under its name or a temporary one.
    QCOMPARE(OutputNames(),
             (QStringList{QStringLiteral("first_(new).avi"), QStringLiteral("third_(new).avi")}));
    for (const char* name : {"/first_(new).avi", "/third_(new).avi"}) {
      const double seconds = VideoSeconds(out_ + name);
      QVERIFY2(seconds > 1.8 && seconds < 2.1, name);
    }
  }

  // Cancel pressed in the run's first second: at once, at the first
  // figures, or while paused at the first figures.
  void cancelInTheFirstSecond_data() {
    QTest::addColumn<bool>("waitForFigures");
    QTest::addColumn<bool>("pause");
    QTest::newRow("at once") << false << false;
    QTest::newRow("at the first figures") << true << false;
    QTest::newRow("paused at the first figures") << true << true;
  }

  void cancelInTheFirstSecond() {
    QFETCH(bool, waitForFigures);
    QFETCH(bool, pause);
    EmptyOutputFolder();
    TfrmMain w;
    w.SetPrompts(&prompts_);
    w.show();
    AddLongThenShortClip(w);
    w.Encoder().SetProgressInterval(50);
    bool cancelled = false;
    Start(w, [&](TfrmProgress& p) {
      if (cancelled || (waitForFigures && p.lblTime()->text().isEmpty())) return;
      cancelled = true;
      if (pause) p.btnPause()->click();
      p.btnCancel()->click();
    });
    QVERIFY(cancelled);
    QVERIFY(!w.Progress()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!w.Queue().Running(), 30000);
    QVERIFY(w.StartEnabled());
    CheckStoppedRun(w, w.Queue().QueueDestinations(), {20.0, 2.0});
    if (pause) {
      // Paused in the first file: it is stopped there and removed, the
      // second never begun.
      QCOMPARE(w.SourceList().Cell(0, app::colProgress), std::string(app::kCancelledCellText));
      QCOMPARE(w.SourceList().Cell(1, app::colProgress), std::string(app::kCancelledCellText));
      QVERIFY2(OutputNames().isEmpty(), qPrintable(OutputNames().join('|')));
    }
    EmptyOutputFolder();
    ConvertsAgain(w, 1, "short_(new)");
  }

  // Cancel pressed while the last file is being finished: when its trailer
  // was written and the file is being closed, and when its end is on its way
  // to the window.
  void cancelDuringTheLastFilesFinish_data() {
    QTest::addColumn<bool>("atTheEnd");
    QTest::newRow("trailer written") << false;
    QTest::newRow("end of the task") << true;
  }

  void cancelDuringTheLastFilesFinish() {
    QFETCH(bool, atTheEnd);
    EmptyOutputFolder();
    TfrmMain w;
    w.SetPrompts(&prompts_);
    w.show();
    AddClips(w, {"one.mp4", "two.mp4"}, testsupport::VideoAudioMp4());
    // Only the final figures of each task are reported: after its trailer,
    // while its worker waits for the window to take them.
    w.Encoder().SetProgressInterval(1000000);
    const int last = 1;
    bool cancelled = false, runningAtCancel = false;
    auto cancel = [&w, &cancelled, &runningAtCancel] {
      QVERIFY(w.Progress() != nullptr);
      cancelled = true;
      runningAtCancel = w.Queue().Running() && w.Progress()->isVisible();
      w.Progress()->btnCancel()->click();
    };
    const engine::TProgressEvent progress = w.Encoder().OnProgress;
    w.Encoder().OnProgress = [&](engine::TZAravoZER* sender, engine::PProgressInfo info) {
      progress(sender, info);
      // The click is queued before the task's end can reach the window.
      if (!atTheEnd && info->TaskIndex == last)
        QMetaObject::invokeMethod(&w, cancel, Qt::QueuedConnection);
    };
    const engine::TTerminateEvent terminate = w.Encoder().OnTerminate;
    w.Encoder().OnTerminate = [&](engine::TZAravoZER* sender, const engine::TTerminateInfo& info) {
      // The click is queued before the task's end reaches the window.
      if (atTheEnd && info.TaskIndex == last)
        QMetaObject::invokeMethod(&w, cancel, Qt::QueuedConnection);
      terminate(sender, info);
    };
    Start(w);
    QTRY_VERIFY_WITH_TIMEOUT(!w.Queue().Running(), 30000);
    QVERIFY(cancelled);
    QVERIFY(runningAtCancel);
    QVERIFY(!w.Progress()->isVisible());
    QVERIFY(w.StartEnabled());
    QCOMPARE(w.SourceList().Cell(0, app::colProgress), std::string("100%"));
    // The last file was complete when Cancel came: it is there, whole.
    QCOMPARE(OutputNames(),
             (QStringList{QStringLiteral("one_(new).avi"), QStringLiteral("two_(new).avi")}));
    for (const char* name : {"/one_(new).avi", "/two_(new).avi"}) {
      const double seconds = VideoSeconds(out_ + name);
      QVERIFY2(seconds > 1.8 && seconds < 2.1, name);
    }
    // Its conversion was done: it is no cancelled file.
    QCOMPARE(w.SourceList().Cell(1, app::colProgress), std::string("100%"));
    w.Encoder().OnProgress = progress;
    w.Encoder().OnTerminate = terminate;
    ConvertsAgain(w, 0, "one_(new_1)");
  }

  // The main window is closed while a run goes on: the close question
  // answered No (the run goes on), Yes, or the session ends (no question);
  // while converting or while paused.
  void closeMainWindowDuringRun_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("pause");
    QTest::newRow("answered No") << QStringLiteral("no") << false;
    QTest::newRow("answered Yes") << QStringLiteral("yes") << false;
    QTest::newRow("answered Yes while paused") << QStringLiteral("yes") << true;
    QTest::newRow("session ends") << QStringLiteral("session") << false;
    QTest::newRow("session ends while paused") << QStringLiteral("session") << true;
  }

  void closeMainWindowDuringRun() {
    QFETCH(QString, how);
    QFETCH(bool, pause);
    EmptyOutputFolder();
    profiles::TFixedAnswerPrompts answers(how != QStringLiteral("no"));
    auto w = std::make_unique<TfrmMain>();
    w->SetPrompts(&answers);
    w->show();
    AddLongThenShortClip(*w);
    w->Encoder().SetProgressInterval(50);
    bool closed = false;
    std::vector<std::string> destinations;
    Start(*w, [&](TfrmProgress& p) {
      if (closed || p.lblTime()->text().isEmpty()) return;
      closed = true;
      destinations = w->Queue().QueueDestinations();
      if (pause) p.btnPause()->click();
      if (how == QStringLiteral("session"))
        w->EndSession();
      else
        w->close();
    });
    QVERIFY(closed);
    if (how == QStringLiteral("no")) {
      // Nothing changed: the run went to its end, the window is usable.
      QCOMPARE(answers.Questions.size(), size_t(1));
      QVERIFY(w->isVisible());
      QTRY_VERIFY_WITH_TIMEOUT(w->StartEnabled(), 60000);
      QCOMPARE(w->SourceList().Cell(0, app::colProgress), std::string("100%"));
      QCOMPARE(w->SourceList().Cell(1, app::colProgress), std::string("100%"));
      QCOMPARE(OutputNames(),
               (QStringList{QStringLiteral("long_(new).avi"), QStringLiteral("short_(new).avi")}));
      ConvertsAgain(*w, 1, "short_(new_1)");
      return;
    }
    // The run was stopped before the window went.
    QVERIFY(!w->isVisible());
    QVERIFY(w->Progress() == nullptr || !w->Progress()->isVisible());
    CheckStoppedRun(*w, destinations, {20.0, 2.0});
    if (pause) {
      // Stopped in the first file: nothing of it is left.
      QCOMPARE(w->SourceList().Cell(0, app::colProgress), std::string(app::kCancelledCellText));
      QVERIFY2(OutputNames().isEmpty(), qPrintable(OutputNames().join('|')));
    }
    w.reset();
    // The settings file is whole: it reads back.
    QCOMPARE(Settings().ReadInteger("settings", "FormatCode", 0), 604);
  }

  // The output folder disappears while the first file converts: that file
  // and the next fail with their reasons, nothing is written anywhere under
  // a final name, and the window converts again once the folder is back.
  void outputFolderRemovedDuringRun() {
    EmptyOutputFolder();
    TfrmMain w;
    w.SetPrompts(&prompts_);
    w.show();
    AddLongThenShortClip(w);
    w.Encoder().SetProgressInterval(50);
    bool removed = false;
    Start(w, [&](TfrmProgress& p) {
      if (removed || p.lblTime()->text().isEmpty()) return;
      removed = true;
      fs::remove_all(out_);
    });
    QVERIFY(removed);
    QTRY_VERIFY_WITH_TIMEOUT(w.StartEnabled(), 60000);
    QVERIFY(!w.Queue().Running());
    for (int row : {0, 1}) {
      QCOMPARE(w.SourceList().Cell(row, app::colProgress), std::string(app::kFailedCellText));
      QVERIFY(!w.SourceList().RowAt(row).ErrorText.empty());
    }
    auto* box = qobject_cast<TFileListNotice*>(w.FailureNotice());
    QVERIFY(box != nullptr);
    QCOMPARE(box->Heading(), QStringLiteral("2 files were not converted:"));
    QVERIFY(box->ListText().contains(QStringLiteral("long.mp4")));
    QVERIFY(box->ListText().contains(QStringLiteral("short.mp4")));
    // Nothing is in a folder of that name, if one was made again.
    QVERIFY2(OutputNames().isEmpty(), qPrintable(OutputNames().join('|')));
    fs::create_directories(out_);
    ConvertsAgain(w, 1, "short_(new)");
  }

  // A settings file without any profile section: Start converts with the
  // shipped AVI profile, video included, and leaves the user's file as it was.
  // Choices made in the settings dialog, opened from the main window, are
  // what the next Start converts with: read back from the output.
  // The program's list comes back at the next start with what the last run
  // did; a run that was interrupted is offered, and Yes converts the file it
  // had left; a source that is gone is shown as missing. Every change is
  // kept at once.
  void keptListAndInterruptedRun() {
    EmptyOutputFolder();
    const std::string folder = home_.path().toStdString() + "/";
    app::TSourceList list;
    for (const char* name : {"done.mp4", "left.mp4", "gone.mp4"}) {
      fs::copy_file(testsupport::VideoAudioMp4(), folder + name,
                    fs::copy_options::overwrite_existing);
      app::TlvFilesRecord record;
      record.SourceFile = folder + name;
      record.ZoomMode = "lbox";
      list.AppendRow(record.SourceFile, "2", "2", std::string(name, 4) + "_(new).avi",
                     std::make_unique<app::TlvFilesRecord>(record));
    }
    list.SetCell(0, app::colProgress, "100%");
    list.SetCell(1, app::colProgress, "41%");
    app::TListContents contents = app::CaptureList(list, nullptr);
    contents.RunOpen = true;
    contents.Rows[0].Run = app::TRunMark::Done;
    contents.Rows[1].Run = app::TRunMark::Left;
    contents.Rows[2].Run = app::TRunMark::Left;
    const std::string listFile = config_ + "/" + app::kListFileName;
    std::string error;
    QVERIFY2(app::SaveListFile(listFile, contents, error), error.c_str());
    fs::remove(folder + "gone.mp4");

    profiles::TFixedAnswerPrompts prompts(true);
    {
      TfrmMain w;
      w.SetPrompts(&prompts);
      w.SetKeepsList(true);
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      QTRY_VERIFY_WITH_TIMEOUT(w.SourceList().RowCount() == 3 &&
                                   w.SourceList().Cell(1, app::colProgress) == "100%" &&
                                   !w.Session().Running(),
                               60000);
      QCOMPARE(prompts.Questions.size(), size_t(1));
      QVERIFY(prompts.Questions[0].Text.find("interrupted") != std::string::npos);
      QVERIFY(w.lvFIles()->ReportStyle());
      QVERIFY(!w.SourceList().Checked(0));
      QCOMPARE(w.SourceList().Cell(0, app::colProgress), std::string("100%"));
      QCOMPARE(w.SourceList().Cell(2, app::colProgress), std::string(app::kMissingCellText));
      // Only the file left was converted; the missing one is not tried.
      QCOMPARE(OutputNames(), QStringList{QStringLiteral("left_(new).avi")});
      QVERIFY(testsupport::ReadBack(out_ + "/left_(new).avi").opened);
      Screenshot(w, QStringLiteral("main-kept-list"));
      // The list file follows a moment after each change.
      QTRY_VERIFY(!app::LoadListFile(listFile).Contents.RunOpen);
      w.SourceList().SetChecked(0, true);
      QTRY_VERIFY(app::LoadListFile(listFile).Contents.Rows[0].Checked);
      w.EndSession();
    }
    // The next start brings the same list back, with nothing to resume.
    TfrmMain w;
    w.SetPrompts(&prompts);
    w.SetKeepsList(true);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(prompts.Questions.size(), size_t(1));
    QCOMPARE(w.SourceList().RowCount(), 3);
    QVERIFY(w.SourceList().Checked(0));
    QCOMPARE(w.SourceList().Cell(1, app::colProgress), std::string("100%"));
    QCOMPARE(w.SourceList().Cell(2, app::colProgress), std::string(app::kMissingCellText));
  }

  // Forty files added at once, then Start on them: the list file is written
  // a few times, each time whole, never once per row (a list of thousands
  // of rows would write its file thousands of times).
  void aBurstOfChangesWritesTheListOnce() {
    EmptyOutputFolder();
    const std::string listFile = config_ + "/" + app::kListFileName;
    fs::remove(listFile);
    TfrmMain w;
    w.SetPrompts(&prompts_);
    w.SetKeepsList(true);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY(fs::exists(listFile));

    // Every write of the list file ends in a rename of a temporary file of
    // its own name onto it (counted by the temporary's name: the events of
    // the one target name may be merged).
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    platform::ScopeGuard closeWatch([watch] { ::close(watch); });
    QVERIFY(::inotify_add_watch(watch, config_.c_str(), IN_MOVED_FROM) >= 0);
    int count = 0;
    const auto writes = [&] {
      const std::string temporary = std::string(app::kListFileName) + ".";
      alignas(inotify_event) char buffer[65536];
      for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char* at = buffer; at < buffer + n;) {
          const auto* event = reinterpret_cast<const inotify_event*>(at);
          if (event->len > 0 && std::string(event->name).rfind(temporary, 0) == 0) ++count;
          at += sizeof(inotify_event) + event->len;
        }
      return count;
    };

    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i)
      names.push_back("burst" + std::to_string(i) + ".mp4");
    AddClips(w, names, testsupport::VideoAudioMp4());
    QTRY_COMPARE(app::LoadListFile(listFile).Contents.Rows.size(), names.size());
    const int afterAdding = writes();
    QVERIFY2(afterAdding >= 1 && afterAdding <= 10, std::to_string(afterAdding).c_str());

    // Start prepares every row (their old reasons cleared, the run marked
    // open); stopping at once leaves each row "Cancelled".
    bool cancelled = false;
    Start(w, [&](TfrmProgress& progress) {
      if (cancelled) return;
      cancelled = true;
      progress.btnCancel()->click();
    });
    QTRY_VERIFY(!w.Session().Running());
    const auto everyRowCancelled = [&] {
      const app::TListContents contents = app::LoadListFile(listFile).Contents;
      return !contents.RunOpen && contents.Rows.size() == names.size() &&
             std::all_of(contents.Rows.begin(), contents.Rows.end(), [](const auto& row) {
               return row.Cells[app::colProgress] == app::kCancelledCellText;
             });
    };
    QTRY_VERIFY(everyRowCancelled());
    const int forTheRun = writes() - afterAdding;
    QVERIFY2(forTheRun >= 1 && forTheRun <= 10, std::to_string(forTheRun).c_str());
    w.EndSession();
  }

  void settingsDialogChoicesReachTheOutput() {
    EmptyOutputFolder();
    TfrmMain w;
    w.SetPrompts(&prompts_);
    w.show();
    AddClips(w, {"dialog.mp4"}, testsupport::VideoAudioMp4());
    bool stored = false;
    QTimer::singleShot(0, &w, [&] {
      using namespace profiles::dialogs;
      auto* dialog = w.findChild<TfrmSettings*>();
      if (dialog == nullptr || !dialog->isVisible()) return;
      dialog->List(slVideoSize)->setEditText(QStringLiteral("176x144"));
      dialog->ZoomList()->setCurrentIndex(0);
      dialog->List(slSampleRate)->setEditText(QStringLiteral("32000"));
      dialog->List(slChannel)->setCurrentIndex(
          dialog->List(slChannel)->findText(QStringLiteral("mono 1 channel")));
      stored = dialog->btnOkClick();
    });
    w.findChild<QPushButton*>(QStringLiteral("btnSettings"))->click();
    QVERIFY(stored);
    Start(w);
    QTRY_VERIFY_WITH_TIMEOUT(w.StartEnabled() && !w.Queue().Running(), 60000);
    QCOMPARE(w.SourceList().Cell(0, app::colProgress), std::string("100%"));
    const testsupport::WrittenFile written = testsupport::ReadBack(out_ + "/dialog_(new).avi");
    QVERIFY(written.opened);
    QCOMPARE(written.width, 176);
    QCOMPARE(written.height, 144);
    QCOMPARE(written.sampleRate, 32000);
    QCOMPARE(written.channels, 1);
  }

  void settingsWithoutProfilesConvertAsShipped() {
    EmptyOutputFolder();
    const std::string settingsFile = config_ + "/tarvex.ini";
    const std::string saved = config_ + "/tarvex.ini.saved";
    fs::copy_file(settingsFile, saved, fs::copy_options::overwrite_existing);
    const std::string text = "[settings]\nOutPutDir=" + out_ + "\nFormatCode=604\n";
    std::ofstream(settingsFile, std::ios::trunc) << text;
    {
      TfrmMain w;
      w.SetPrompts(&prompts_);
      w.show();
      AddClips(w, {"plain.mp4"}, testsupport::VideoAudioMp4());
      Start(w);
      QTRY_VERIFY_WITH_TIMEOUT(w.StartEnabled() && !w.Queue().Running(), 60000);
      QCOMPARE(w.SourceList().Cell(0, app::colProgress), std::string("100%"));
      QVERIFY(w.FailureNotice() == nullptr);
      const testsupport::WrittenFile written = testsupport::ReadBack(out_ + "/plain_(new).avi");
      QVERIFY(written.opened);
      QCOMPARE(written.video, AV_CODEC_ID_MPEG4);
      QCOMPARE(written.audio, AV_CODEC_ID_MP3);
      const double seconds = VideoSeconds(out_ + "/plain_(new).avi");
      QVERIFY2(seconds > 1.8 && seconds < 2.1, std::to_string(seconds).c_str());
      QVERIFY(!Settings().SectionExists("formatInfo604"));
    }
    fs::copy_file(saved, settingsFile, fs::copy_options::overwrite_existing);
  }

  // The disk fills up during a run, as the program sees it: every write past
  // a size limit fails (the process's file size limit stands in for a full
  // disk; its signal is ignored, so writes fail with "File too large"). Both
  // files fail with the system's reason, no output is left under any name,
  // and the window converts again once there is room.
  void outputFolderFillsUp() {
    EmptyOutputFolder();
    TfrmMain w;
    w.SetPrompts(&prompts_);
    w.show();
    AddLongThenShortClip(w);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &before) == 0);
    rlimit full = before;
    full.rlim_cur = 16 * 1024;  // far below either output's size (the short one's
                                // sound alone takes 32 kB)
    QVERIFY(setrlimit(RLIMIT_FSIZE, &full) == 0);
    Start(w);
    QVERIFY(setrlimit(RLIMIT_FSIZE, &before) == 0);
    std::signal(SIGXFSZ, oldHandler);
    QTRY_VERIFY_WITH_TIMEOUT(w.StartEnabled() && !w.Queue().Running(), 60000);
    for (int row : {0, 1}) {
      QCOMPARE(w.SourceList().Cell(row, app::colProgress), std::string(app::kFailedCellText));
      const std::string reason = w.SourceList().RowAt(row).ErrorText;
      QVERIFY2(reason.find("File too large") != std::string::npos, reason.c_str());
    }
    auto* box = qobject_cast<TFileListNotice*>(w.FailureNotice());
    QVERIFY(box != nullptr);
    QCOMPARE(box->Heading(), QStringLiteral("2 files were not converted:"));
    QVERIFY2(OutputNames().isEmpty(), qPrintable(OutputNames().join('|')));
    ConvertsAgain(w, 1, "short_(new)");
  }

  void previewWindowFollowsTheEngine() {
    // The window itself.
    {
      TQtPreviewer previewer;
      const platform::Bitmap24 picture = Solid(160, 120, 20, 200, 20);
      QVERIFY(previewer.ShowFrame(picture, 7, 3723456000LL));
      TPreviewWindow* window = previewer.Window();
      QVERIFY(window != nullptr);
      QVERIFY(QTest::qWaitForWindowExposed(window));
      QCOMPARE(window->size(), QSize(160, 120));
      QCOMPARE(window->windowTitle().toStdString(), engine::FormatTime(3723456000LL));
      QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);
      QCOMPARE(previewer.FrameNumber(), 7);
      QCOMPARE(window->grab().toImage().pixel(80, 60), qRgb(20, 200, 20));
      Screenshot(*window, QStringLiteral("previewer"));
      window->close();
      QVERIFY(!previewer.ShowFrame(picture, 8, 0));
    }

    // Installed for the engine: a task with Preview on and PreviewBitmap off
    // shows its pictures there; closing the window ends the previews.
    int made = 0;
    std::atomic<bool> released{false}, releasedWhileRunning{false}, ended{false};
    TQtPreviewer* current = nullptr;
    InstallPreviewer([&](TQtPreviewer* previewer) {
      ++made;
      current = previewer;
      previewer->OnReleased = [&] {
        // Whether the run still went on when the engine let the previewer go
        // (the rest of the clip may convert quickly afterwards).
        releasedWhileRunning = !ended;
        released = true;
        current = nullptr;
      };
    });
    engine::TZAravoZER encoder;
    QVERIFY(encoder.LoadCodecLibraries(media::DefaultLibraryFolder()));
    encoder.SetPreview(true);
    encoder.SetPreviewBitmap(false);
    encoder.OnTerminate = [&](engine::TZAravoZER*, const engine::TTerminateInfo& info) {
      if (info.TaskIndex < 0) ended = true;
    };
    const int task = encoder.AddTask(LongClip());
    QVERIFY(task >= 0);
    QVERIFY(encoder.SetOutputFile(task, out_ + "/previewed.avi"));
    encoder.StartTask(1);
    QTRY_VERIFY_WITH_TIMEOUT(made == 1 && current != nullptr && current->Window() != nullptr &&
                                 current->Window()->isVisible(),
                             30000);
    QTRY_VERIFY_WITH_TIMEOUT(current == nullptr || current->FrameNumber() > 5, 30000);
    QVERIFY(current != nullptr);
    Screenshot(*current->Window(), QStringLiteral("previewer-running"));
    current->Window()->close();
    // The engine lets the previewer go at its next picture, and makes no
    // other for this task.
    QTRY_VERIFY_WITH_TIMEOUT(released, 30000);
    QVERIFY(releasedWhileRunning);
    encoder.StopTask(true);
    QTRY_VERIFY_WITH_TIMEOUT(ended, 30000);
    QCOMPARE(made, 1);
    engine::SetPreviewerFactory({});
  }

  // Three files at once: the progress window shows each running file on a
  // line with its own bar, the first one's figures by default, the figures
  // of the one the user picks, and the whole run's counts and bar; a run
  // that converted every file ends with a notice whose Open folder opens it.
  void pickARunningFileAndTheWholeRun() {
    ::setenv("TARVEX_PROCESSOR_CORES", "4", 1);
    QVERIFY(Settings().WriteString("settings", "filesAtOnce", "3"));
    EmptyOutputFolder();
    TfrmMain w;
    w.SetPrompts(&prompts_);
    w.show();
    AddClips(w, {"a.mp4", "b.mp4", "c.mp4"}, LongClip());
    AddClips(w, {"d.mp4"}, testsupport::VideoAudioMp4());
    w.Encoder().SetProgressInterval(100);
    const std::string opened = home_.path().toStdString() + "/opened.txt";
    fs::remove(opened);
    int picked = -1;
    bool shownFollowed = false;
    Start(w, [&](TfrmProgress& p) {
      TRunningFiles& lines = *p.lstRunning();
      QCOMPARE(lines.Lines(), 3);
      QVERIFY(p.grpRunning()->isVisible());
      const int counted =
          p.lblDone()->text().toInt() + p.lblFailed()->text().toInt() + p.lblLeft()->text().toInt();
      QVERIFY(p.lblDone()->text().isEmpty() || counted == 4);
      if (picked < 0) {
        for (int line = 0; line < 3; ++line)
          if (lines.TaskOfLine(line) < 0) return;
        // The lines keep the run's order; the first running file is shown.
        QVERIFY(lines.TaskOfLine(0) < lines.TaskOfLine(1));
        QVERIFY(lines.TaskOfLine(1) < lines.TaskOfLine(2));
        QCOMPARE(w.Queue().ShownTask(), lines.TaskOfLine(0));
        QVERIFY(lines.Choice(0)->isChecked());
        QCOMPARE(lines.Choice(2)->text(),
                 QString::fromStdString(
                     fs::path(w.Queue().TaskCaption(lines.TaskOfLine(2))).filename().string()));
        picked = lines.TaskOfLine(2);
        lines.Choice(2)->click();
        QCOMPARE(w.Queue().ShownTask(), picked);
        return;
      }
      // The figures follow the picked file from its next report on.
      const QString name = QString::fromStdString(
          app::ShortFileLabel(w.SourceList().Caption(w.Queue().QueueRows()[picked])));
      if (!shownFollowed && w.Queue().ShownTask() == picked && p.lblOutput()->text() == name) {
        shownFollowed = true;
        QCOMPARE(p.lblProgress()->text(), QStringLiteral("[%1/4]").arg(picked + 1));
        Screenshot(p, QStringLiteral("progress-three-at-once-picked"));
      }
    });
    QTRY_VERIFY_WITH_TIMEOUT(w.StartEnabled() && !w.Queue().Running(), 60000);
    QVERIFY(picked >= 0);
    QVERIFY(shownFollowed);
    for (int row = 0; row < 4; ++row)
      QCOMPARE(w.SourceList().Cell(row, app::colProgress), std::string("100%"));
    TfrmProgress& p = *w.Progress();
    QCOMPARE(p.lblDone()->text(), QStringLiteral("4"));
    QCOMPARE(p.lblFailed()->text(), QStringLiteral("0"));
    QCOMPARE(p.lblLeft()->text(), QStringLiteral("0"));
    QCOMPARE(p.progbarRun()->value(), 100);
    // Every file converted: the notice says so; the folder was opened once
    // by the completion action, and once more from the notice.
    auto* notice = qobject_cast<QMessageBox*>(w.DoneNotice());
    QVERIFY(notice != nullptr);
    QVERIFY(notice->isVisible());
    QVERIFY(!notice->isModal());
    QCOMPARE(notice->text(), QStringLiteral("All 4 files were converted."));
    QCOMPARE(notice->windowTitle(), QStringLiteral("Converted"));
    QVERIFY(w.FailureNotice() == nullptr);
    Screenshot(*notice, QStringLiteral("run-done-notice"));
    auto lines = [&] {
      std::ifstream in(opened);
      int count = 0;
      for (std::string line; std::getline(in, line);) {
        if (line != out_) return -1;
        ++count;
      }
      return count;
    };
    QTRY_COMPARE_WITH_TIMEOUT(lines(), 1, 10000);
    auto* open = notice->findChild<QPushButton*>(QStringLiteral("btnOpenFolder"));
    QVERIFY(open != nullptr);
    open->click();
    QTRY_COMPARE_WITH_TIMEOUT(lines(), 2, 10000);
    QTRY_VERIFY(w.DoneNotice() == nullptr || !w.DoneNotice()->isVisible());
    for (const char* name : {"/a_(new).avi", "/b_(new).avi", "/c_(new).avi", "/d_(new).avi"}) {
      const double seconds = VideoSeconds(out_ + name);
      const double expected = name[1] == 'd' ? 2.0 : 20.0;
      QVERIFY2(seconds > expected - 0.2 && seconds < expected + 0.1, name);
    }
    ::unsetenv("TARVEX_PROCESSOR_CORES");
  }
};

QTEST_MAIN(RunWindowsTest)
#include "RunWindowsTest.moc"
