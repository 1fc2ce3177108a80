// The main window's preview panel on the offscreen platform, with the real
// player on SDL's dummy video and audio drivers playing real clips: its
// states and commands, the bars and their settings, snapshots, and files
// that cannot be played. Every test function runs in a process of its own
// with a fresh settings folder.

#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <random>

#include "app/SourceList.h"
#include "app/windows/MainWindow.h"
#include "app/windows/SourceListView.h"
#include "app/windows/TarvexApplication.h"
#include "profiles/GlobalObject.h"
#include "profiles/UserPrompts.h"
#include "tests/support/TestMedia.h"
#include "ui/ImageButton.h"
#include "ui/Skin.h"
#include "ui/TrackBar.h"
#include "ui/VideoPanel.h"

using namespace app::windows;
namespace fs = std::filesystem;

namespace {

profiles::IniFile Settings() {
  return profiles::IniFile(profiles::GlobalObject().SettingsFile());
}

bool Enabled(TfrmMain& w, const char* button) {
  return w.PreviewButton(QString::fromUtf8(button))->isEnabled();
}

// The buttons that are enabled, in the panel's order.
QStringList EnabledButtons(TfrmMain& w) {
  QStringList names;
  for (const char* name :
       {"imgbtnPre", "imgbtnPlay", "imgbtnPause", "imgbtnStop", "imgbtnNext", "imgbtnSnap"})
    if (Enabled(w, name)) names << QString::fromUtf8(name);
  return names;
}

int Count(const QString& text, const QString& part) {
  return static_cast<int>(text.count(part));
}

}  // namespace

class PreviewPanelTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir home_;
  std::string config_;
  profiles::TFixedAnswerPrompts prompts_{true};

  void AddAndWait(TfrmMain& w, const QStringList& paths) {
    w.AddPaths(paths);
    QTRY_VERIFY_WITH_TIMEOUT(!w.Adding(), 30000);
  }

  // A main window shown with `files` in its list, its prompts answered here
  // and the file manager never opened.
  std::unique_ptr<TfrmMain> Window(const QStringList& files, std::vector<std::string>* opened) {
    auto w = std::make_unique<TfrmMain>();
    w->SetPrompts(&prompts_);
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get())) return nullptr;
    w->OpenFolder = [opened](const std::string& folder) {
      if (opened) opened->push_back(folder);
    };
    if (!files.isEmpty()) AddAndWait(*w, files);
    return w;
  }

  static bool Playing(TfrmMain& w) {
    return w.PreviewDuration() > 0 && w.Session().Player().IsOpen() && !w.PreviewPaused();
  }

  static bool StoppedLook(TfrmMain& w) {
    return EnabledButtons(w).contains(QStringLiteral("imgbtnPlay")) && !Enabled(w, "imgbtnPause") &&
           !Enabled(w, "imgbtnStop") && !Enabled(w, "imgbtnSnap") && !w.trcPreview()->isEnabled() &&
           w.trcPreview()->Position() == 0 &&
           w.lblPosition()->text() == QStringLiteral("00:00:00") &&
           w.lblDuration()->text() == QStringLiteral("00:00:00");
  }

 private slots:
  void initTestCase() {
    QVERIFY(home_.isValid());
    ::setenv("HOME", home_.path().toUtf8().constData(), 1);
    config_ = (home_.path() + QStringLiteral("/config")).toStdString();
    ::setenv("TARVEX_CONFIG_DIR", config_.c_str(), 1);
    profiles::GlobalObject().UseConfigFolder(config_);
    fs::create_directories(config_);
    std::ofstream(config_ + "/tarvex.ini") << "[settings]\nvolume=0\n";
  }

  // Play with rows but none selected plays the first row; Pause then Play
  // resumes the same file; the end of the file gives the stopped look.
  void playPauseResumeAndEnd() {
    const QString clip = QString::fromStdString(testsupport::VideoAudioMp4());
    auto w = Window({clip, QString::fromStdString(testsupport::VideoAudioAvi())}, nullptr);
    QVERIFY(w);
    w->SourceList().Select(-1);
    QVERIFY(StoppedLook(*w));

    w->imgbtnPlayClick();
    QCOMPARE(w->SourceList().Selected(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(Playing(*w), 10000);
    QCOMPARE(w->Session().Player().FileName(), clip.toStdString());
    QCOMPARE(EnabledButtons(*w),
             (QStringList{"imgbtnPause", "imgbtnStop", "imgbtnNext", "imgbtnSnap"}));
    QCOMPARE(w->lblDuration()->text(), QStringLiteral("0:00:02"));
    QVERIFY(w->trcPreview()->isEnabled());
    QCOMPARE(w->trcPreview()->Max(), w->trcPreview()->width());
    QCOMPARE(Count(w->HiddenLog(), QStringLiteral("duration: 2.0")), 1);
    QVERIFY(w->HiddenLog().contains(QStringLiteral("frame size: 160x120")));

    w->imgbtnPauseClick();
    QVERIFY(w->PreviewPaused());
    QVERIFY(w->Session().Player().Paused());
    QCOMPARE(EnabledButtons(*w),
             (QStringList{"imgbtnPlay", "imgbtnStop", "imgbtnNext", "imgbtnSnap"}));
    w->imgbtnPauseClick();  // ignored while paused
    QVERIFY(w->PreviewPaused());

    w->imgbtnPlayClick();
    QVERIFY(!w->PreviewPaused());
    QVERIFY(!w->Session().Player().Paused());
    // Resumed, not opened again.
    QCOMPARE(Count(w->HiddenLog(), QStringLiteral("duration: 2.0")), 1);
    QCOMPARE(EnabledButtons(*w),
             (QStringList{"imgbtnPause", "imgbtnStop", "imgbtnNext", "imgbtnSnap"}));

    // The position label and bar move while it plays.
    QTRY_VERIFY_WITH_TIMEOUT(w->trcPreview()->Position() > 0, 10000);
    // The end of the 2-second clip returns to the stopped look.
    QTRY_VERIFY_WITH_TIMEOUT(StoppedLook(*w), 15000);
    QVERIFY(!w->PreviewPaused());
    // Play afterwards opens the file again.
    w->imgbtnPlayClick();
    QTRY_VERIFY_WITH_TIMEOUT(Playing(*w), 10000);
    QCOMPARE(Count(w->HiddenLog(), QStringLiteral("duration: 2.0")), 2);
    w->imgbtnStopClick();
    QVERIFY(StoppedLook(*w));
    QVERIFY(!w->Session().Player().IsOpen());
  }

  // Previous and Next step through the rows; at the ends they only update
  // the buttons. Enter and a double-click on a row play it.
  void previousNextAndRowActivation() {
    const QString a = QString::fromStdString(testsupport::VideoAudioMp4());
    const QString b = QString::fromStdString(testsupport::VideoAudioAvi());
    auto w = Window({a, b}, nullptr);
    QVERIFY(w);
    w->SourceList().Select(0);
    QVERIFY(!Enabled(*w, "imgbtnPre"));
    QVERIFY(Enabled(*w, "imgbtnNext"));

    w->imgbtnPreClick();  // first row: only the buttons
    QVERIFY(!w->Session().Player().IsOpen());
    QCOMPARE(w->SourceList().Selected(), 0);

    w->imgbtnNextClick();
    QCOMPARE(w->SourceList().Selected(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(Playing(*w), 10000);
    QCOMPARE(w->Session().Player().FileName(), b.toStdString());
    QVERIFY(Enabled(*w, "imgbtnPre"));
    QVERIFY(!Enabled(*w, "imgbtnNext"));

    w->imgbtnNextClick();  // last row: only the buttons, the file plays on
    QCOMPARE(w->SourceList().Selected(), 1);
    QCOMPARE(w->Session().Player().FileName(), b.toStdString());
    QVERIFY(Playing(*w));

    // Pause, then Previous: the other file opens and plays (not a resume).
    w->imgbtnPauseClick();
    w->imgbtnPreClick();
    QCOMPARE(w->SourceList().Selected(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(Playing(*w), 10000);
    QCOMPARE(w->Session().Player().FileName(), a.toStdString());

    // Enter on the list plays its selected row.
    w->SourceList().Select(1);
    w->lvFIles()->setFocus();
    QTest::keyClick(w->lvFIles(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(w->Session().Player().FileName(), b.toStdString(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(Playing(*w), 10000);

    // Space on the preview side pauses and plays; M mutes.
    w->PreviewButton(QStringLiteral("imgbtnStop"))->setFocus();
    QTest::keyClick(w->PreviewButton(QStringLiteral("imgbtnStop")), Qt::Key_Space);
    QVERIFY(w->PreviewPaused());
    QTest::keyClick(w->PreviewButton(QStringLiteral("imgbtnStop")), Qt::Key_Space);
    QVERIFY(!w->PreviewPaused());
    const bool muted = w->Session().Player().Mute();
    QTest::keyClick(w->PreviewButton(QStringLiteral("imgbtnStop")), Qt::Key_M);
    QCOMPARE(w->Session().Player().Mute(), !muted);

    // Clearing the list stops the preview.
    w->ClearList();
    QVERIFY(StoppedLook(*w));
    QVERIFY(!w->Session().Player().IsOpen());
    QVERIFY(!Enabled(*w, "imgbtnPre"));
    QVERIFY(!Enabled(*w, "imgbtnNext"));
  }

  // Play with an empty list opens the Add dialog; the files chosen there
  // are added and the first one plays.
  void playWithEmptyListAddsThenPlays() {
    const QString clip = QString::fromStdString(testsupport::VideoAudioMp4());
    auto w = Window({}, nullptr);
    QVERIFY(w);
    bool dialogSeen = false;
    QTimer answer;
    answer.setInterval(100);
    connect(&answer, &QTimer::timeout, [&] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QFileDialog*>(top);
        if (dialog == nullptr || !dialog->isVisible()) continue;
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name == nullptr) continue;
        dialogSeen = true;
        // As a user types the file's path and presses Enter.
        name->setText(clip);
        QTest::keyClick(name, Qt::Key_Return);
      }
    });
    answer.start();
    w->imgbtnPlayClick();
    QVERIFY(dialogSeen);
    QTRY_COMPARE_WITH_TIMEOUT(w->SourceList().RowCount(), 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(Playing(*w), 10000);
    QVERIFY(!w->PlayAfterAdd());
    QCOMPARE(w->Session().Player().FileName(), clip.toStdString());
  }

  // The volume bar starts from "volume" (outside 0..128: 64) and writes
  // every change; Mute writes "mute" and shows its image.
  void volumeAndMuteSettings() {
    struct TCase {
      const char* Stored;
      int Shown;
    };
    for (const TCase& c :
         {TCase{"200", 64}, TCase{"-1", 64}, TCase{"0", 0}, TCase{"128", 128}, TCase{"77", 77}}) {
      std::ofstream(config_ + "/tarvex.ini") << "[settings]\nvolume=" << c.Stored << "\n";
      auto w = Window({}, nullptr);
      QVERIFY(w);
      QVERIFY2(w->trcVolume()->Position() == c.Shown, c.Stored);
      QCOMPARE(w->Session().Player().AudioVolume(), c.Shown);
    }
    auto w = Window({}, nullptr);
    QVERIFY(w);
    w->trcVolume()->SetPosition(100);
    QCOMPARE(Settings().ReadInteger("settings", "volume", -1), 100);
    QCOMPARE(w->Session().Player().AudioVolume(), 100);
    const bool before = w->Session().Player().Mute();
    w->PreviewButton(QStringLiteral("imgbtnMute"))->click();
    QCOMPARE(Settings().ReadInteger("settings", "mute", -1), before ? 0 : 1);
    QCOMPARE(w->PreviewButton(QStringLiteral("imgbtnMute"))->Glyph(),
             before ? ui::TGlyph::Volume : ui::TGlyph::Mute);
    w->PreviewButton(QStringLiteral("imgbtnMute"))->click();
    QCOMPARE(Settings().ReadInteger("settings", "mute", -1), before ? 1 : 0);
    QCOMPARE(w->Session().Player().Mute(), before);
  }

  // The position bar's range is its width in pixels, also after the
  // window grew; a release on the bar seeks there.
  void positionBarFollowsItsWidthAndSeeks() {
    testsupport::MediaRecipe recipe;
    recipe.seconds = 8;
    const std::string clip = testsupport::MakeMedia(recipe, "preview-8s.mp4");
    auto w = Window({QString::fromStdString(clip)}, nullptr);
    QVERIFY(w);
    w->imgbtnPlayClick();
    QTRY_VERIFY_WITH_TIMEOUT(Playing(*w), 10000);
    const int before = w->trcPreview()->width();
    QCOMPARE(w->trcPreview()->Max(), before);
    w->resize(w->width() + 300, w->height());
    QTRY_VERIFY(w->trcPreview()->width() > before);
    QCOMPARE(w->trcPreview()->Max(), w->trcPreview()->width());

    // Seek to three quarters of the file with the bar, paused once the
    // first pictures have been shown.
    QTRY_VERIFY_WITH_TIMEOUT(w->Session().Player().CurrentPosition() > 200'000, 10000);
    w->imgbtnPauseClick();
    const int max = w->trcPreview()->Max();
    w->trcPreview()->SetPosition(max * 3 / 4);
    emit w->trcPreview()->Released(max * 3 / 4);
    QTRY_VERIFY_WITH_TIMEOUT(w->Session().Player().CurrentPosition() >= 5'500'000, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(w->lblPosition()->text(), QStringLiteral("0:00:06"), 10000);

    // Left on the preview side steps five seconds back.
    QWidget* stop = w->PreviewButton(QStringLiteral("imgbtnStop"));
    stop->setFocus();
    QTest::keyClick(stop, Qt::Key_Left);
    QTRY_VERIFY_WITH_TIMEOUT(w->Session().Player().CurrentPosition() <= 1'500'000, 10000);
    QTRY_VERIFY(w->trcPreview()->Position() < max / 4);
  }

  // Snapshot writes the files the settings ask for, full size and stretched
  // to the panel, then opens their folder; a write error is shown and
  // leaves no file behind.
  void snapshotFollowsTheSettings() {
    const QString clip = QString::fromStdString(testsupport::VideoAudioMp4());
    struct TCase {
      int Full, Small, Bmp, Jpg;
      QStringList Files;
    };
    const TCase cases[] = {
        {1,
         1,
         1,
         1,
         {"Snapshot_full.bmp", "Snapshot_full.jpg", "Snapshot_small.bmp", "Snapshot_small.jpg"}},
        {1, 0, 1, 0, {"Snapshot_full.bmp"}},
        {0, 1, 0, 1, {"Snapshot_small.jpg"}},
        {1, 1, 0, 1, {"Snapshot_full.jpg", "Snapshot_small.jpg"}},
        {1, 1, 0, 0, {}},
    };
    std::vector<std::string> opened;
    auto w = Window({clip}, &opened);
    QVERIFY(w);
    w->imgbtnPlayClick();
    QTRY_VERIFY_WITH_TIMEOUT(Playing(*w), 10000);
    w->imgbtnPauseClick();
    int n = 0;
    for (const TCase& c : cases) {
      const QString folder = home_.path() + QStringLiteral("/snaps%1").arg(n++);
      profiles::IniFile settings = Settings();
      settings.WriteString("settings", "SnapOutPutDir", folder.toStdString());
      settings.WriteInteger("settings", "snapFullSize", c.Full);
      settings.WriteInteger("settings", "snapSmallSize", c.Small);
      settings.WriteInteger("settings", "snapBmp", c.Bmp);
      settings.WriteInteger("settings", "snapJpg", c.Jpg);
      w->imgbtnSnapClick();
      QStringList written = QDir(folder).entryList(QDir::Files, QDir::Name);
      QCOMPARE(written, c.Files);
      for (const QString& name : written) {
        const QImage picture(folder + QLatin1Char('/') + name);
        const QSize expected =
            name.contains(QStringLiteral("full")) ? QSize(160, 120) : w->pnlVideo()->size();
        QCOMPARE(picture.size(), expected);
      }
      QVERIFY(!opened.empty());
      QCOMPARE(QDir(QString::fromStdString(opened.back())).absolutePath(),
               QDir(folder).absolutePath());
    }
    QVERIFY(w->PreviewNotice()->isHidden());

    // A directory in place of a file: the rename fails, the user is told,
    // and no file is left in the folder.
    const QString folder = home_.path() + QStringLiteral("/blocked");
    QDir().mkpath(folder + QStringLiteral("/Snapshot_full.bmp"));
    profiles::IniFile settings = Settings();
    settings.WriteString("settings", "SnapOutPutDir", folder.toStdString());
    settings.WriteInteger("settings", "snapFullSize", 1);
    settings.WriteInteger("settings", "snapBmp", 1);
    const std::size_t messages = prompts_.Messages.size();
    w->imgbtnSnapClick();
    QCOMPARE(prompts_.Messages.size(), messages + 1);
    QVERIFY(prompts_.Messages.back().Text.find("Snapshot_full.bmp") != std::string::npos);
    QVERIFY(w->PreviewNotice()->isVisible());
    QVERIFY(w->PreviewNotice()->text().contains(QStringLiteral("not saved")));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{});
  }

  // A file that cannot be opened leaves the panel stopped and says why; an
  // audio-only file plays with working bars and writes no snapshot.
  void filesThatCannotPlayOrHaveNoPicture() {
    const fs::path gone = fs::path(home_.path().toStdString()) / "gone.mp4";
    fs::copy_file(testsupport::VideoAudioMp4(), gone, fs::copy_options::overwrite_existing);
    const QString audio = QString::fromStdString(testsupport::AudioWav());
    std::vector<std::string> opened;
    auto w = Window({QString::fromStdString(gone.string()), audio}, &opened);
    QVERIFY(w);
    fs::remove(gone);
    w->SourceList().Select(0);
    w->imgbtnPlayClick();
    QVERIFY(StoppedLook(*w));
    QVERIFY(!w->Session().Player().IsOpen());
    QVERIFY(w->PreviewNotice()->isVisible());
    QVERIFY2(w->PreviewNotice()->text().contains(QStringLiteral("gone.mp4")),
             qPrintable(w->PreviewNotice()->text()));

    w->imgbtnNextClick();
    QTRY_VERIFY_WITH_TIMEOUT(Playing(*w), 10000);
    QVERIFY(w->PreviewNotice()->isHidden());
    QVERIFY(w->trcPreview()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(w->trcPreview()->Position() > 0, 10000);
    const QString folder = home_.path() + QStringLiteral("/audio-snaps");
    Settings().WriteString("settings", "SnapOutPutDir", folder.toStdString());
    w->imgbtnSnapClick();
    QVERIFY(opened.empty());
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{});
  }

  // Damaged files play as far as they go and end in the stopped look: one
  // cut off mid-way, one whose pictures never decode.
  void damagedFilesEndInTheStoppedLook() {
    for (const std::string& file :
         {testsupport::TruncatedMkv(), testsupport::UndecodableVideoAvi()}) {
      auto w = Window({QString::fromStdString(file)}, nullptr);
      QVERIFY(w);
      QCOMPARE(w->SourceList().RowCount(), 1);
      w->imgbtnPlayClick();
      QTRY_VERIFY_WITH_TIMEOUT(StoppedLook(*w) || Playing(*w), 10000);
      QTRY_VERIFY2_WITH_TIMEOUT(StoppedLook(*w), file.c_str(), 30000);
      w->imgbtnPlayClick();  // and plays again
      w->imgbtnStopClick();
      QVERIFY(StoppedLook(*w));
    }
  }

  // Commands pressed in quick succession: no crash, no hang, and the panel
  // ends in a state its buttons agree with.
  void commandsInQuickSuccession() {
    const QString a = QString::fromStdString(testsupport::VideoAudioMp4());
    const QString b = QString::fromStdString(testsupport::VideoOnlyMp4());
    auto w = Window({a, b, a}, nullptr);
    QVERIFY(w);
    std::mt19937 random(7);
    for (int press = 0; press < 200; ++press) {
      switch (random() % 5) {
        case 0:
          w->imgbtnPlayClick();
          break;
        case 1:
          w->imgbtnStopClick();
          break;
        case 2:
          w->imgbtnNextClick();
          break;
        case 3:
          w->imgbtnPreClick();
          break;
        default:
          w->imgbtnPauseClick();
          break;
      }
      QCoreApplication::processEvents();
    }
    w->imgbtnStopClick();
    QVERIFY(StoppedLook(*w));
    w->imgbtnPlayClick();
    QTRY_VERIFY_WITH_TIMEOUT(Playing(*w), 10000);
  }
};

int main(int argc, char** argv) {
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  TTarvexApplication application(argc, argv);
  InstallQtMainThread();
  QApplication::setApplicationDisplayName(QStringLiteral("Tarvex"));
  ui::ApplySkin(application);
  PreviewPanelTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "PreviewPanelTest.moc"
