// The windows of the desktop program on the offscreen platform. Every test
// function runs in a process of its own with a fresh settings folder; every
// window shown is written to the screenshot folder.

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <filesystem>
#include <fstream>

#include "app/windows/About.h"
#include "app/windows/Cover.h"
#include "app/windows/FileInfoDialog.h"
#include "app/windows/FileListNotice.h"
#include "app/windows/FolderChooser.h"
#include "app/windows/MainWindow.h"
#include "app/windows/OpenDialogFilter.h"
#include "app/windows/Preference.h"
#include "app/windows/ProfileListBox.h"
#include "app/windows/SourceListView.h"
#include "app/windows/TarvexApplication.h"
#include "app/windows/WindowPlacement.h"
#include "engine/FFmpegException.h"
#include "profiles/GlobalObject.h"
#include "profiles/dialogs/Settings.h"
#include "tests/support/TestMedia.h"
#include "ui/ImageButton.h"
#include "ui/Skin.h"
#include "ui/TrackBar.h"

using namespace app::windows;

namespace {

// Saves a picture of the widget as name.png in the screenshot folder, creating the folder first
// when it is missing.
void Screenshot(QWidget& widget, const QString& name) {
  QDir().mkpath(QStringLiteral(TARVEX_SCREENSHOT_DIR));
  widget.grab().save(QStringLiteral(TARVEX_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
}

// An IniFile on the path GlobalObject gives as the settings file. That is the file the windows
// under test write, so the tests can check what was stored.
profiles::IniFile Settings() {
  return profiles::IniFile(profiles::GlobalObject().SettingsFile());
}

// "<missing>" as the default lets a test tell an absent key from an empty value.
// formatListFromTheKeyboard relies on this to show that Escape stored nothing.
std::string Setting(const char* key) {
  return Settings().ReadString("settings", key, "<missing>");
}

// A left click (or double-click) at `local`, the widget's centre when left
// out, as the window system delivers it: to the widget's window, which hands
// it to an open popup first. Events posted meanwhile (a press that a platform
// replays after closing a popup) are handled before it returns.
void ClickOn(QWidget* target, QPoint local = {}, bool twice = false) {
  if (local.isNull()) local = target->rect().center();
  QWindow* window = target->window()->windowHandle();
  // The point goes through global coordinates because the click is delivered to the top-level
  // window, not to the widget.
  const QPoint at = window->mapFromGlobal(target->mapToGlobal(local));
  if (twice)
    QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, at);
  else
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
  // Handles events posted during the click before the caller goes on to check any state.
  QCoreApplication::processEvents();
}

// A key press and release as the window system delivers them: to the focus
// widget of the window or of its open popup.
void PressKey(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  // Sent to the window handle rather than to a widget, so the window decides which widget has
  // focus.
  QTest::keyClick(window.windowHandle(), key, modifiers);
}

// The main window with its format list drawn over it where it stands.
void ScreenshotWithFormatList(TfrmMain& w, const QString& name) {
  // A grab of the main window leaves out the format list when the list is a window of its own. Its
  // grab is then painted in at its position relative to the main window.
  QPixmap picture = w.grab();
  QWidget* list = w.lst1();
  if (list->isWindow()) {
    QPainter painter(&picture);
    painter.drawPixmap(w.mapFromGlobal(list->mapToGlobal(QPoint(0, 0))), list->grab());
  }
  QDir().mkpath(QStringLiteral(TARVEX_SCREENSHOT_DIR));
  picture.save(QStringLiteral(TARVEX_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
}

// A chooser that answers without showing itself.
class TAnsweringChooser : public TfmDirectory {
 public:
  // The path Execute returns; the test sets it before each call.
  std::string Answer;
  std::string Execute() override { return Answer; }
};

// An object whose event handler fails.
class TThrowingObject : public QObject {
 public:
  bool engineFailure = false;
  // Only QEvent::User throws. Every other event goes to QObject::event, so the object behaves
  // normally otherwise.
  bool event(QEvent* e) override {
    if (e->type() != QEvent::User) return QObject::event(e);
    // An FFmpegException here, and a std::runtime_error otherwise. exceptionHandler expects a
    // Warning notice for the first and an Error notice for the second.
    if (engineFailure) throw engine::FFmpegException("Cannot open the codec");
    throw std::runtime_error("Something went wrong!");
  }
};

}  // namespace

// Runs every window test in one application whose HOME and configuration folder both lie in a
// temporary folder.
class WindowsTest : public QObject {
  Q_OBJECT

 private:
  // Becomes HOME for the whole process, so the fallback folders HOME/morvane that the tests expect
  // are created inside it.
  QTemporaryDir home_;
  std::string config_;

  // A settings file of our own instead of the shipped one (whose list state
  // opens a category).
  void OwnSettingsFile() { std::ofstream(config_ + "/tarvex.ini") << "[settings]\n"; }

  // AddPaths returns before the files have been added. Adding() stays true until they are done,
  // and the wait allows 30 seconds.
  void AddAndWait(TfrmMain& w, const QStringList& paths) {
    w.AddPaths(paths);
    QTRY_VERIFY_WITH_TIMEOUT(!w.Adding(), 30000);
  }

 private slots:
  // HOME and the configuration folder are set before any window is made, so every window reads and
  // writes only inside home_.
  void initTestCase() {
    QVERIFY(home_.isValid());
    ::setenv("HOME", home_.path().toUtf8().constData(), 1);
    config_ = (home_.path() + QStringLiteral("/config")).toStdString();
    ::setenv("TARVEX_CONFIG_DIR", config_.c_str(), 1);
    profiles::GlobalObject().UseConfigFolder(config_);
    std::filesystem::create_directories(config_);
  }

  // The settings are written before the window is made, so showing it reads them.
  void formShowOrderAndStates() {
    profiles::IniFile settings(config_ + "/tarvex.ini");
    settings.WriteInteger("settings", "volume", 200);
    settings.WriteInteger("settings", "mute", 1);
    settings.WriteString("settings", "OutPutDir", "/no/such/drive/out");
    TfrmMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const std::vector<std::string> order{
        "preview start state", "folders checked", "format field margins", "volume and mute",
        "list style",          "title",           "profile list"};
    // ShowSteps records the steps showing ran, in the order they ran.
    QCOMPARE(w.ShowSteps(), order);
    // The preview is stopped: only Play is enabled.
    QVERIFY(w.PreviewButton("imgbtnPlay")->isEnabled());
    for (const char* name : {"imgbtnPause", "imgbtnStop", "imgbtnSnap", "imgbtnPre", "imgbtnNext"})
      QVERIFY2(!w.PreviewButton(name)->isEnabled(), name);
    QVERIFY(!w.trcPreview()->isEnabled());
    QCOMPARE(w.trcVolume()->Max(), 128);
    QCOMPARE(w.trcVolume()->Position(), 64);  // 200 lies outside 0..128
    // A stored mute of 1 shows the mute glyph on the mute button.
    QCOMPARE(w.PreviewButton("imgbtnMute")->Glyph(), ui::TGlyph::Mute);
    // The output folder /no/such/drive/out cannot be created, so the fallback takes its place,
    // both in the field and in the settings.
    const std::string fallback = home_.path().toStdString() + "/morvane";
    QCOMPARE(w.edtOutDir()->text().toStdString(), fallback);
    QCOMPARE(Setting("OutPutDir"), fallback);
    QCOMPARE(w.edt1()->textMargins(), QMargins(4, 2, 4, 2));
    QVERIFY(!w.lvFIles()->ReportStyle());
    // The empty list is not in report style and has no columns.
    QCOMPARE(w.lvFIles()->model()->columnCount(), 0);
    QCOMPARE(w.lblTitle()->text().toStdString(),
             "Tarvex" + profiles::TGlobalObject::ProductVersionText());
    QCOMPARE(w.ProfileModel().RowCount(), 9);  // every category closed
    QCOMPARE(w.edt1()->text().toStdString(),
             profiles::BuiltInFormatName(profiles::kDefaultFormatCode));
    QVERIFY(w.btnStart()->isEnabled());  // Start with no checked row says so
    QVERIFY(!w.ToolButton("btnRemove")->isEnabled());
    QVERIFY(w.HiddenLog().isEmpty());
    Screenshot(w, QStringLiteral("main-empty"));
    // Taking the screenshot does not run the show steps again.
    QCOMPARE(w.ShowSteps().size(), order.size());
  }

  void listViewFollowsModel() {
    TfrmMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QString mp4 = QString::fromStdString(testsupport::VideoAudioMp4());
    const QString avi = QString::fromStdString(testsupport::VideoAudioAvi());
    const QString garbage = QString::fromStdString(testsupport::GarbageFile());
    // Five paths give two rows. The second copy of the mp4, the folder and the garbage file are
    // skipped, in that order.
    AddAndWait(w, {mp4, avi, mp4, home_.path(), garbage});
    QAbstractItemModel* model = w.lvFIles()->model();
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(model->columnCount(), 5);
    QVERIFY(w.lvFIles()->ReportStyle());
    const char* captions[] = {"Source", "Length", "Trimmed Length", "Destination File", "Progress"};
    const int widths[] = {140, 65, 90, 120, 60};
    int total = 0;
    for (int c = 0; c < 5; ++c) {
      QCOMPARE(model->headerData(c, Qt::Horizontal).toString(), QString::fromUtf8(captions[c]));
      // Each column is at least its minimum width. Every column but the source column is also at
      // most the larger of its minimum and 130.
      QVERIFY(w.lvFIles()->columnWidth(c) >= widths[c]);
      if (c > 0) QVERIFY(w.lvFIles()->columnWidth(c) <= std::max(widths[c], 130));
      total += w.lvFIles()->columnWidth(c);
    }
    // The source column takes the width the others leave: the columns fill
    // the list, and a wider list gives it more.
    QVERIFY(total >= w.lvFIles()->viewport()->width());
    const int source = w.lvFIles()->columnWidth(0);
    w.resize(w.width() + 200, w.height());
    // QTRY is used because the new width reaches the columns only once the layout has run.
    QTRY_VERIFY(w.lvFIles()->columnWidth(0) > source);
    QCOMPARE(model->index(0, 0).data().toString(), mp4);
    QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("2"));
    QCOMPARE(model->index(0, 2).data().toString(), QStringLiteral("2"));
    QVERIFY(model->index(0, 3).data().toString().endsWith(QStringLiteral("_(new).mp4")));
    QCOMPARE(model->index(1, 0).data().toString(), avi);
    // New rows start checked.
    QCOMPARE(model->index(1, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QVERIFY(w.ToolButton("btnRemove")->isEnabled());
    QVERIFY(w.ToolButton("btnClear")->isEnabled());
    QCOMPARE(w.lvFIles()->currentIndex().row(), 0);

    // Unchecking in the view unchecks the row of the model.
    QVERIFY(model->setData(model->index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
    // The model's check state writes through to the source list.
    QVERIFY(!w.SourceList().Checked(1));

    // The files that were not added are named, without a modal box.
    QWidget* notice = w.SkippedNotice();
    QVERIFY(notice);
    QVERIFY(notice->isVisible());
    QVERIFY(!notice->isModal());
    auto* list = qobject_cast<TFileListNotice*>(notice);
    QVERIFY(list != nullptr);
    // The heading counts the skipped files: three here.
    QCOMPARE(list->Heading(), QStringLiteral("3 files were not added:"));
    const QString text = list->ListText();
    // In the notice text, each skipped path is followed on the next line by its reason, indented
    // four spaces.
    QVERIFY(text.contains(garbage + QStringLiteral("\n    cannot be opened")));
    QVERIFY(text.contains(home_.path() + QStringLiteral("\n    is a folder")));
    QVERIFY(text.contains(mp4 + QStringLiteral("\n    is already in the list")));
    Screenshot(*notice, QStringLiteral("not-added-notice"));
    Screenshot(w, QStringLiteral("main-with-files"));

    // Removing the last row takes the columns away again.
    w.SourceList().Select(1);
    // Selecting in the source list moves the view's current index to the same row.
    QCOMPARE(w.lvFIles()->currentIndex().row(), 1);
    w.RemoveSelected();
    QCOMPARE(model->rowCount(), 1);
    // Removing row 1 of two leaves row 0 as the current row.
    QCOMPARE(w.lvFIles()->currentIndex().row(), 0);
    w.RemoveSelected();
    QCOMPARE(model->rowCount(), 0);
    // Once the last row is removed, the columns are gone and report style is off.
    QCOMPARE(model->columnCount(), 0);
    QVERIFY(!w.lvFIles()->ReportStyle());
    QVERIFY(!w.ToolButton("btnRemove")->isEnabled());

    AddAndWait(w, {mp4, avi});
    QCOMPARE(model->rowCount(), 2);
    // ClearList empties the rows and drops the columns, just as removing the rows one by one does.
    w.ClearList();
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(model->columnCount(), 0);
  }

  // Clicks on the empty area, or with Ctrl on the selected row, never leave the list without a
  // selected row. The selection the view shows always matches the source list's selection.
  void clicksKeepTheSelectedRow() {
    TfrmMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QString mp4 = QString::fromStdString(testsupport::VideoAudioMp4());
    const QString avi = QString::fromStdString(testsupport::VideoAudioAvi());
    AddAndWait(w, {mp4, avi});
    TSourceListView* view = w.lvFIles();
    QCOMPARE(w.SourceList().Selected(), 0);
    auto shownRows = [&] {
      QList<int> rows;
      for (const QModelIndex& index : view->selectionModel()->selectedRows())
        rows << index.row();
      return rows;
    };
    // Below the last row: no row there.
    const QPoint emptyArea(view->viewport()->width() / 2, view->viewport()->height() - 4);
    // Two rows do not reach the bottom of the viewport, so a point four pixels above the bottom
    // has no row under it.
    QVERIFY(!view->indexAt(emptyArea).isValid());
    // The length column, away from the check box.
    auto rowPoint = [&](int row) {
      // The centre of the row's length cell. A click there cannot hit the check box in the source
      // column.
      return view->visualRect(view->model()->index(row, app::colLength)).center();
    };
    struct Click {
      const char* what;
      int row;  // -1: the empty area
      Qt::KeyboardModifiers modifiers;
      int selectedAfter;
    } clicks[] = {{"a click below the rows", -1, Qt::NoModifier, 0},
                  {"Ctrl+click on the selected row", 0, Qt::ControlModifier, 0},
                  {"a click on the second row", 1, Qt::NoModifier, 1},
                  {"a click below the rows", -1, Qt::NoModifier, 1},
                  {"Ctrl+click on the selected row", 1, Qt::ControlModifier, 1},
                  {"Ctrl+click on another row", 0, Qt::ControlModifier, 0}};
    // A click on the empty area keeps the selection, and so does a Ctrl+click on the selected row.
    // Only a click on another row, with or without Ctrl, moves the selection there.
    for (const Click& click : clicks) {
      QTest::mouseClick(view->viewport(), Qt::LeftButton, click.modifiers,
                        click.row < 0 ? emptyArea : rowPoint(click.row));
      QVERIFY2(w.SourceList().Selected() == click.selectedAfter, click.what);
      // The view shows exactly one selected row, the same one the source list holds.
      QVERIFY2(shownRows() == QList<int>{click.selectedAfter}, click.what);
    }
    Screenshot(w, QStringLiteral("main-selection-after-clicks"));
    // Remove takes the row the view shows selected.
    w.RemoveSelected();
    // The remaining row is the avi, so it was the mp4 in row 0, the one the view showed selected,
    // that was removed.
    QCOMPARE(w.SourceList().RowCount(), 1);
    QCOMPARE(QString::fromStdString(w.SourceList().Caption(0)), avi);
    QCOMPARE(shownRows(), QList<int>{0});
  }

  void droppedFilesAreAdded() {
    TfrmMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(testsupport::VideoAudioMp4())),
                  QUrl::fromLocalFile(QString::fromStdString(testsupport::GarbageFile()))});
    QWidget* target = w.lvFIles()->viewport();
    const QPoint at = target->rect().center();
    // The drag enter has to be accepted, or the view would not take the drop that follows.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    QVERIFY(drop.isAccepted());
    // The drop starts an add that finishes later, so the test waits for it as AddAndWait does.
    QTRY_VERIFY_WITH_TIMEOUT(!w.Adding(), 30000);
    // The garbage file is skipped, which leaves one row and brings up the notice.
    QCOMPARE(w.SourceList().RowCount(), 1);
    QVERIFY(w.SkippedNotice());
  }

  // The edit menu's items are enabled or disabled each time the menu is about to show. The File
  // and Help menus keep a fixed order.
  void editMenuEnabling() {
    TfrmMain w;
    w.show();
    QMenu* edit = w.EditMenu();
    auto states = [&] {
      QStringList enabled;
      for (QAction* a : edit->actions())
        if (!a->isSeparator() && a->isEnabled()) enabled << a->text();
      return enabled;
    };
    // Start stays available: with no checked row it says so.
    const QStringList always{QStringLiteral("&Add"), QStringLiteral("&Start")};
    // Emitting aboutToShow directly runs the menu's update without opening the menu.
    emit edit->aboutToShow();
    QCOMPARE(states(), always);
    AddAndWait(w, {QString::fromStdString(testsupport::VideoAudioMp4())});
    emit edit->aboutToShow();
    // The three editors' items follow the selected row.
    const QStringList all{QStringLiteral("&Crop"),
                          QStringLiteral("&Trim"),
                          QStringLiteral("&Video Effect && Water Mark"),
                          QStringLiteral("&Add"),
                          QStringLiteral("&Remove"),
                          QStringLiteral("&Clear"),
                          QStringLiteral("&Start"),
                          QStringLiteral("Video &Information")};
    QCOMPARE(states(), all);
    // Select(-1) leaves rows in the list with none selected. The editors, Remove, Clear and Video
    // Information then depend on the selection and are disabled again.
    w.SourceList().Select(-1);  // rows but none selected
    emit edit->aboutToShow();
    QCOMPARE(states(), always);
    QStringList fileItems;
    for (QAction* a : w.FileMenu()->actions())
      fileItems << (a->isSeparator() ? "-" : a->text());
    QCOMPARE(fileItems,
             (QStringList{"&Add", "&Remove", "&Clear", "&Start", "-", "Se&ttings", "&Exit"}));
    QStringList helpItems;
    for (QAction* a : w.HelpMenu()->actions())
      helpItems << (a->isSeparator() ? "-" : a->text());
    QCOMPARE(helpItems, (QStringList{"&Help", "-", "&Support and Contact", "&About"}));
    // The menu is opened only to take its screenshot, and is hidden again after it.
    edit->popup(w.mapToGlobal(QPoint(40, 40)));
    QVERIFY(QTest::qWaitForWindowExposed(edit));
    Screenshot(*edit, QStringLiteral("edit-menu-no-selection"));
    edit->hide();
  }

  void formatListOpensClosesAndChooses() {
    // With the test's own settings file, every category starts closed.
    OwnSettingsFile();
    TfrmMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    TProfileListBox* list = w.lst1();
    QVERIFY(!list->isVisible());
    // A click on the format field opens the list.
    ClickOn(w.edt1());
    QVERIFY(list->isVisible());
    QCOMPARE(list->count(), 9);
    // The list's bottom edge lies on the field's top edge; it is as wide as
    // the field, the drop button and the Settings button together.
    const QPoint fieldTop = w.edt1()->mapToGlobal(QPoint(0, 0));
    // The list opens upward: its bottom-left corner is the field's top-left corner.
    QCOMPARE(list->mapToGlobal(QPoint(0, list->height())), fieldTop);
    // The height for nine rows comes from DropDownHeight, the same function the list itself uses.
    QCOMPARE(list->height(), profiles::TProfileListModel::DropDownHeight(9, 422));
    QWidget* settingsButton = w.findChild<QPushButton*>(QStringLiteral("btnSettings"));
    QCOMPARE(list->mapToGlobal(QPoint(list->width(), 0)).x(),
             settingsButton->mapToGlobal(QPoint(settingsButton->width(), 0)).x());

    // Category 5 opens on a double-click, closes on a press in its 20 leftmost pixels.
    const QRect category = list->visualItemRect(list->item(5));
    ClickOn(list->viewport(), category.center(), true);
    // Opening category 5 adds eight format rows to the nine rows.
    QCOMPARE(list->count(), 17);
    for (int i = 0; i < 8; ++i)
      QCOMPARE(w.ProfileModel().RowAt(6 + i).Info.Code, 500 + i);
    ScreenshotWithFormatList(w, QStringLiteral("main-format-list-open"));
    // A press at x = 8, inside the 20 leftmost pixels, closes the category. The same press again
    // opens it.
    ClickOn(list->viewport(), QPoint(8, category.center().y()));
    QCOMPARE(list->count(), 9);
    ClickOn(list->viewport(), QPoint(8, category.center().y()));
    QCOMPARE(list->count(), 17);

    // Choosing a format writes it at once and closes the list.
    const int row = 6 + 4;
    QCOMPARE(list->item(row)->text(), QStringLiteral("HP iPAQ hx4700 Series Video (*.wmv)"));
    // Scrolls first, so the row is on screen before the click.
    list->scrollToItem(list->item(row));
    ClickOn(list->viewport(), list->visualItemRect(list->item(row)).center());
    QVERIFY(!list->isVisible());
    // Choosing stores the code and the name at once, without waiting for the window to close.
    QCOMPARE(Setting("FormatCode"), std::string("504"));
    QCOMPARE(Setting("FormatName"), std::string("HP iPAQ hx4700 Series Video (*.wmv)"));
    QCOMPARE(w.edt1()->text(), QStringLiteral("HP iPAQ hx4700 Series Video (*.wmv)"));

    // A click on the drop button opens it with the row of the stored name
    // selected.
    ClickOn(w.imgbtn1());
    QVERIFY(list->isVisible());
    // The drop button opens the list with the stored format's row selected, both in the model and
    // in the list.
    QCOMPARE(w.ProfileModel().SelectedRow(), row);
    QCOMPARE(list->currentRow(), row);

    // A click outside closes it; a click on the field or the drop button
    // while it is open closes it and leaves it closed.
    // (The list covers the lower part of the source list: the click goes to
    // its top left corner.)
    struct Click {
      const char* name;
      QWidget* target;
      QPoint at;
    } clicks[] = {{"source list", w.lvFIles()->viewport(), QPoint(10, 10)},
                  {"output folder", w.edtOutDir(), {}},
                  {"format field", w.edt1(), {}},
                  {"drop button", w.imgbtn1(), {}}};
    // For each target: check that the point is not under the list, click there, see the list
    // closed, then open it again with a click on the field for the next target.
    for (const Click& c : clicks) {
      const QPoint local = c.at.isNull() ? c.target->rect().center() : c.at;
      const QRect listArea(list->mapToGlobal(QPoint(0, 0)), list->size());
      QVERIFY2(!listArea.contains(c.target->mapToGlobal(local)), c.name);
      ClickOn(c.target, local);
      QVERIFY2(!list->isVisible(), c.name);
      ClickOn(w.edt1());
      QVERIFY2(list->isVisible(), c.name);
    }
    // None of the closing clicks changed the stored format.
    QCOMPARE(Setting("FormatCode"), std::string("504"));

    // Losing the application's focus closes it.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    QVERIFY(!list->isVisible());

    // The open category is saved when the window closes.
    profiles::TFixedAnswerPrompts yes(true);
    // The prompts answer yes, so the close question lets the window close.
    w.SetPrompts(&yes);
    QVERIFY(w.close());
    // Keys 0 to 7 of lstformat hold one value per category: "0" for category 5, the one left open,
    // and "1" for every other.
    for (int c = 0; c < 8; ++c)
      QCOMPARE(Settings().ReadString("lstformat", std::to_string(c), "?"), c == 5 ? "0" : "1");
  }

  // The format list without the mouse: the drop button and the field open it,
  // the arrows move the highlight, Space opens and closes a category, Enter
  // chooses, Escape closes without choosing.
  void formatListFromTheKeyboard() {
    OwnSettingsFile();
    TfrmMain w;
    w.show();
    // Key presses go to the active window's focus widget, so the window must be active first.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    TProfileListBox* list = w.lst1();
    struct Opener {
      const char* name;
      QWidget* control;
      Qt::Key key;
      Qt::KeyboardModifiers modifiers;
    } openers[] = {{"Space on the drop button", w.imgbtn1(), Qt::Key_Space, Qt::NoModifier},
                   {"Enter on the drop button", w.imgbtn1(), Qt::Key_Return, Qt::NoModifier},
                   {"Alt+Down on the field", w.edt1(), Qt::Key_Down, Qt::AltModifier},
                   {"F4 on the field", w.edt1(), Qt::Key_F4, Qt::NoModifier}};
    // Each opener opens the list and gives it focus. Down, then Escape, closes the list without
    // choosing, and focus goes back to the control that opened it.
    for (const Opener& o : openers) {
      o.control->setFocus(Qt::TabFocusReason);
      QVERIFY2(o.control->hasFocus(), o.name);
      PressKey(w, o.key, o.modifiers);
      QVERIFY2(list->isVisible(), o.name);
      QVERIFY2(list->hasFocus(), o.name);
      PressKey(w, Qt::Key_Down);
      PressKey(w, Qt::Key_Escape);
      QVERIFY2(!list->isVisible(), o.name);
      QVERIFY2(o.control->hasFocus(), o.name);
    }
    // No Escape stored anything: the format key was never written.
    QCOMPARE(Setting("FormatCode"), std::string("<missing>"));

    // Home, then down to category 5; Space opens it; down to its fifth
    // format; Enter chooses it.
    w.imgbtn1()->setFocus(Qt::TabFocusReason);
    PressKey(w, Qt::Key_Space);
    QVERIFY(list->isVisible());
    PressKey(w, Qt::Key_Home);
    for (int i = 0; i < 5; ++i)
      PressKey(w, Qt::Key_Down);
    // Home goes to row 0, and five presses of Down then reach category 5.
    QCOMPARE(list->currentRow(), 5);
    PressKey(w, Qt::Key_Space);
    QCOMPARE(list->count(), 17);
    // Space opens the category and leaves the highlight on the category row.
    QCOMPARE(list->currentRow(), 5);
    QVERIFY(list->isVisible());
    for (int i = 0; i < 5; ++i)
      PressKey(w, Qt::Key_Down);
    // Five presses of Down from row 5 reach row 10, the fifth format of the category.
    QCOMPARE(list->item(list->currentRow())->text(),
             QStringLiteral("HP iPAQ hx4700 Series Video (*.wmv)"));
    ScreenshotWithFormatList(w, QStringLiteral("main-format-list-keyboard"));
    PressKey(w, Qt::Key_Return);
    QVERIFY(!list->isVisible());
    QCOMPARE(Setting("FormatCode"), std::string("504"));
    QCOMPARE(Setting("FormatName"), std::string("HP iPAQ hx4700 Series Video (*.wmv)"));
    QCOMPARE(w.edt1()->text(), QStringLiteral("HP iPAQ hx4700 Series Video (*.wmv)"));
    // Choosing with Enter gives focus back to the drop button.
    QVERIFY(w.imgbtn1()->hasFocus());

    // Opened again, the chosen row is highlighted; Space on its category
    // closes the category; Escape leaves the stored format alone.
    PressKey(w, Qt::Key_Return);
    QVERIFY(list->isVisible());
    // The list opens on row 10, the stored format.
    QCOMPARE(list->currentRow(), 10);
    for (int i = 0; i < 5; ++i)
      PressKey(w, Qt::Key_Up);
    PressKey(w, Qt::Key_Space);
    // Five presses of Up from row 10 reach category 5. Space closes it, which leaves nine rows
    // with the highlight kept on row 5.
    QCOMPARE(list->count(), 9);
    QCOMPARE(list->currentRow(), 5);
    PressKey(w, Qt::Key_Down);
    PressKey(w, Qt::Key_Escape);
    QVERIFY(!list->isVisible());
    // Escape after moving the highlight keeps the stored format and name.
    QCOMPARE(Setting("FormatCode"), std::string("504"));
    QCOMPARE(Setting("FormatName"), std::string("HP iPAQ hx4700 Series Video (*.wmv)"));
  }

  // The three Settings commands open the one settings dialog; after Ok the
  // format field, the session's profile and the destination cells follow,
  // after Cancel nothing changes.
  void settingsDialogFromTheMainWindow() {
    OwnSettingsFile();
    TfrmMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // One row is added so the test can see its destination cell follow the new format.
    AddAndWait(w, {QString::fromStdString(testsupport::VideoAudioMp4())});
    auto* button = w.findChild<QPushButton*>(QStringLiteral("btnSettings"));
    auto* tool = w.findChild<QToolButton*>(QStringLiteral("btnOptions"));
    QAction* menu = nullptr;
    // The action is found by its text. If several actions match, the last one found is kept.
    for (QAction* action : w.findChildren<QAction*>())
      if (action->text() == QStringLiteral("Se&ttings")) menu = action;
    QVERIFY(menu != nullptr);
    for (QWidget* command : {static_cast<QWidget*>(button), static_cast<QWidget*>(tool)})
      QVERIFY(command->isEnabled());
    QVERIFY(menu->isEnabled());
    // The code of the format the dialog chooses, and the name the program's built-in list gives
    // that code.
    constexpr int32_t kMp3 = 700;
    const std::string mp3Name = profiles::BuiltInFormatName(kMp3);

    profiles::dialogs::TfrmSettings* seen = nullptr;
    // The lambda acts only if the dialog exists and is visible when the zero timer fires.
    // Otherwise seen stays null, or the checks after the click fail.
    QTimer::singleShot(0, &w, [&] {
      seen = w.findChild<profiles::dialogs::TfrmSettings*>();
      if (seen == nullptr || !seen->isVisible()) return;
      profiles::TProfileListModel& model = seen->ProfileModel();
      // The format row can be chosen only once its category, code 7, is open, so the category is
      // opened when it is collapsed.
      const int category = model.RowOfCode(7, true);
      if (model.RowAt(category).Info.Collapsed) model.ToggleCategory(category);
      seen->ChooseFormat(model.RowOfCode(kMp3, false));
      // Index 1 of the audio bit-rate list, which the checks below expect to be stored as 32.
      seen->List(profiles::dialogs::slAudioBitRate)->setCurrentIndex(1);
      Screenshot(*seen, QStringLiteral("settings-from-main-window"));
      seen->btnOkClick();
    });
    ClickOn(button);
    QVERIFY(seen != nullptr);
    QVERIFY(!seen->isVisible());
    QCOMPARE(w.Session().Profile().Code, kMp3);
    QCOMPARE(w.edt1()->text().toStdString(), mp3Name);
    QCOMPARE(Setting("FormatCode"), std::string("700"));
    QCOMPARE(Setting("FormatName"), mp3Name);
    QCOMPARE(Settings().ReadString("formatInfo700", "paraAudioBitRate", ""), std::string("32"));
    // The destination cell now ends in .mp3.
    QVERIFY(w.lvFIles()->model()->index(0, 3).data().toString().endsWith(QStringLiteral(".mp3")));
    // The main window's format list now selects the row with the chosen name.
    QCOMPARE(w.ProfileModel().RowAt(w.ProfileModel().SelectedRow()).Text, mp3Name);

    // The menu item opens the same dialog; Cancel changes nothing.
    profiles::dialogs::TfrmSettings* again = nullptr;
    QTimer::singleShot(0, &w, [&] {
      again = w.findChild<profiles::dialogs::TfrmSettings*>();
      if (again == nullptr || !again->isVisible()) return;
      // The dialog opens with the choice stored after Ok.
      QCOMPARE(again->Choice().Code, kMp3);
      again->ChooseFormat(again->ProfileModel().RowOfCode(0, true));  // a category: no choice
      again->btnCancelClick();
    });
    menu->trigger();
    // The menu item opens the same dialog object as the button.
    QCOMPARE(again, seen);
    QCOMPARE(w.Session().Profile().Code, kMp3);
    QCOMPARE(w.edt1()->text().toStdString(), mp3Name);
  }

  void preferenceRules() {
    // The settings are written before the dialog is made, so it shows them.
    profiles::IniFile settings = Settings();
    settings.WriteInteger("settings", "snapFullSize", 1);
    settings.WriteInteger("settings", "snapSmallSize", 0);
    settings.WriteInteger("settings", "snapBmp", 1);
    settings.WriteInteger("settings", "snapJpg", 0);
    settings.WriteInteger("settings", "jpgCmp", 55);
    settings.WriteInteger("settings", "Priority", 3);
    // The chooser answers with an empty path and never shows itself.
    TAnsweringChooser chooser;
    profiles::TFixedAnswerPrompts prompts(true);
    TfrmPreference dialog(chooser, prompts);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.ckFullSize->isChecked() && !dialog.ckSmallSize->isChecked());
    QVERIFY(dialog.ckBmp->isChecked() && !dialog.ckJpg->isChecked());
    // JPG is unchecked, so both compression controls are disabled.
    QVERIFY(!dialog.spedCmp->isEnabled() && !dialog.trcCmp->isEnabled());
    QCOMPARE(dialog.spedCmp->value(), 55);
    QCOMPARE(dialog.trcCmp->Position(), 55);
    QCOMPARE(dialog.rdGrpPriority->checkedId(), 3);
    // No snapshot folder is stored, so the dialog shows HOME/morvane.
    QCOMPARE(dialog.edtSnapDirectory->text().toStdString(),
             home_.path().toStdString() + "/morvane");

    // Each box keeps its partner: the last one chosen cannot be unchecked.
    struct Case {
      QCheckBox* box;
      QCheckBox* partner;
    } cases[] = {{dialog.ckFullSize, dialog.ckSmallSize},
                 {dialog.ckSmallSize, dialog.ckFullSize},
                 {dialog.ckBmp, dialog.ckJpg},
                 {dialog.ckJpg, dialog.ckBmp}};
    // For each pair: with the partner unchecked, a click leaves the box checked; with the partner
    // checked, the same click unchecks it.
    for (const Case& c : cases) {
      c.partner->setChecked(false);
      c.box->setChecked(true);
      QTest::mouseClick(c.box, Qt::LeftButton);
      QVERIFY2(c.box->isChecked(), qPrintable(c.box->text()));
      c.partner->setChecked(true);
      QTest::mouseClick(c.box, Qt::LeftButton);
      QVERIFY2(!c.box->isChecked(), qPrintable(c.box->text()));
    }
    // Checking JPG enables the compression controls. The spin box and the track bar then follow
    // each other both ways.
    dialog.ckJpg->setChecked(true);
    QVERIFY(dialog.spedCmp->isEnabled() && dialog.trcCmp->isEnabled());
    dialog.spedCmp->setValue(77);
    QCOMPARE(dialog.trcCmp->Position(), 77);
    dialog.trcCmp->SetPosition(12);
    QCOMPARE(dialog.spedCmp->value(), 12);
    Screenshot(dialog, QStringLiteral("preference"));

    // Default then Cancel writes nothing.
    const std::string before = settings.ReadString("settings", "jpgCmp", "");
    // Default resets the fields only. Cancel afterwards leaves the file as it was.
    dialog.btnDefaultClick();
    QVERIFY(dialog.ckBmp->isChecked() && !dialog.ckJpg->isChecked());
    QVERIFY(dialog.ckFullSize->isChecked() && !dialog.ckSmallSize->isChecked());
    QCOMPARE(dialog.rdGrpPriority->checkedId(), 1);
    QCOMPARE(dialog.spedCmp->value(), 20);
    QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);
    QCOMPARE(settings.ReadString("settings", "jpgCmp", ""), before);
    // Reading "priority" finds the value stored under "Priority", which is still 3.
    QCOMPARE(settings.ReadInteger("settings", "priority", -1), 3);

    // Ok writes every value.
    dialog.show();
    dialog.btnDefaultClick();
    // An empty snapshot field is stored as the fallback folder HOME/morvane.
    dialog.edtSnapDirectory->clear();
    dialog.btnOkClick();
    QCOMPARE(settings.ReadString("settings", "snapOutPutDir", ""),
             home_.path().toStdString() + "/morvane");
    QCOMPARE(settings.ReadInteger("settings", "snapBmp", -1), 1);
    QCOMPARE(settings.ReadInteger("settings", "snapJpg", -1), 0);
    QCOMPARE(settings.ReadInteger("settings", "snapFullSize", -1), 1);
    QCOMPARE(settings.ReadInteger("settings", "snapSmallSize", -1), 0);
    QCOMPARE(settings.ReadInteger("settings", "jpgCmp", -1), 20);
    QCOMPARE(settings.ReadInteger("settings", "priority", -1), 1);
  }

  void openButtonsUseTheOpener() {
    // The opener records the folder it was given.
    const std::string opened = home_.path().toStdString() + "/opened.txt";
    const std::string script = home_.path().toStdString() + "/open-folder.sh";
    // The script appends its first argument, as one line, to opened.txt.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened << "'\n";
    // The script must be executable, or the program cannot run it.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    ::setenv("TARVEX_OPEN_COMMAND", script.c_str(), 1);
    const std::string output = home_.path().toStdString() + "/output folder";
    const std::string snapshots = home_.path().toStdString() + "/snapshot folder";
    std::filesystem::create_directories(output);
    std::filesystem::create_directories(snapshots);
    OwnSettingsFile();
    Settings().WriteString("settings", "OutPutDir", output);
    Settings().WriteString("settings", "snapOutPutDir", snapshots);
    auto openedFolders = [&] {
      QStringList lines;
      std::ifstream in(opened);
      for (std::string line; std::getline(in, line);)
        lines << QString::fromStdString(line);
      return lines;
    };

    TfrmMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnOpen")), Qt::LeftButton);
    // The script runs outside the test, so its line is waited for with a timeout.
    QTRY_COMPARE_WITH_TIMEOUT(openedFolders(), QStringList{QString::fromStdString(output)}, 10000);

    TAnsweringChooser chooser;
    profiles::TFixedAnswerPrompts prompts(true);
    TfrmPreference dialog(chooser, prompts);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QPushButton* open = nullptr;
    // The button is found by its text. If several buttons match, the last one found is kept.
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
      if (button->text() == QStringLiteral("&Open")) open = button;
    QVERIFY(open);
    QTest::mouseClick(open, Qt::LeftButton);
    const QStringList both{QString::fromStdString(output), QString::fromStdString(snapshots)};
    // The dialog's Open button opens the snapshot folder, which adds a second line after the
    // output folder.
    QTRY_COMPARE_WITH_TIMEOUT(openedFolders(), both, 10000);
    ::unsetenv("TARVEX_OPEN_COMMAND");
  }

  void chooseFolderOutcomes() {
    TAnsweringChooser chooser;
    profiles::TFixedAnswerPrompts prompts(true);
    profiles::IniFile settings = Settings();
    QLineEdit field;
    const std::string good = home_.path().toStdString() + "/chosen";
    std::filesystem::create_directories(good);
    field.setText(QStringLiteral("/old"));

    chooser.Answer = good;  // writable: stored and shown
    // A folder that exists and can be written is stored under the given key and shown in the
    // field, with no message.
    ChooseFolder(chooser, settings, "OutPutDir", field, prompts);
    QCOMPARE(field.text().toStdString(), good);
    QCOMPARE(Setting("OutPutDir"), good);
    QVERIFY(prompts.Messages.empty());

    chooser.Answer = "/x";  // too short: refused, nothing stored
    ChooseFolder(chooser, settings, "OutPutDir", field, prompts);
    QCOMPARE(field.text().toStdString(), good);
    QCOMPARE(Setting("OutPutDir"), good);
    QCOMPARE(prompts.Messages.size(), size_t(1));
    // The refusal is one message naming the path.
    QCOMPARE(prompts.Messages[0].Text, std::string("The path /x is not a valid directory."));

    chooser.Answer = good + "/not-there";  // not writable: the fallback
    ChooseFolder(chooser, settings, "OutPutDir", field, prompts);
    const std::string fallback = home_.path().toStdString() + "/morvane";
    // A folder that does not exist is replaced by the fallback, both in the field and in the
    // settings, with a warning.
    QCOMPARE(field.text().toStdString(), fallback);
    QCOMPARE(Setting("OutPutDir"), fallback);
    QCOMPARE(prompts.Messages.size(), size_t(2));
    QCOMPARE(prompts.Messages[1].Caption, std::string("Warning"));

    // The real chooser, not the answering one. It is shown, and the test selects a path in it.
    TfmDirectory real;
    real.show();
    QVERIFY(QTest::qWaitForWindowExposed(&real));
    real.SelectPath(good);
    // QTRY is used because the selection reaches the chooser only after it has run through later
    // events.
    QTRY_COMPARE(real.SelectedPath(), good);
    QVERIFY(real.OkButton()->isEnabled());
    Screenshot(real, QStringLiteral("folder-chooser"));
    real.OkClick();
    // Ok makes the selected path the chooser's result.
    QCOMPARE(real.Result(), good);
  }

  void fileInformation() {
    std::string source = testsupport::VideoAudioMp4();
    // The dialog asks the function for the source each time it is shown. Changing source before
    // each show therefore makes it read another file.
    TfrmFileInfo dialog([&] { return source; });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.edtResloution->text(), QStringLiteral("160x120"));
    QCOMPARE(dialog.edtFrameRate->text(), QStringLiteral("25"));
    QCOMPARE(dialog.edtTotalFrame->text(), QStringLiteral("50"));
    QCOMPARE(dialog.edtSampleRate->text(), QStringLiteral("44100"));
    QCOMPARE(dialog.edtChannel->text(), QStringLiteral("2"));
    QVERIFY(dialog.lblFileLength->text().endsWith(QStringLiteral(" Second")));
    QCOMPARE(dialog.lblSourceName->text().toStdString(), app::ShortenSourceName(source));
    // While shown, the dialog holds one encoder task, and accepting it releases that task.
    QCOMPARE(dialog.Encoder().TasksCount(), 1);
    Screenshot(dialog, QStringLiteral("file-information"));
    dialog.accept();
    QCOMPARE(dialog.Encoder().TasksCount(), 0);

    // A 29.97 fps file shows its rate, not the numerator of it.
    source = testsupport::Video2997Mp4();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.edtFrameRate->text(), QStringLiteral("29.97"));
    Screenshot(dialog, QStringLiteral("file-information-2997"));
    dialog.accept();

    // An audio file: its name, duration and audio values; the video fields
    // stay empty.
    source = testsupport::AudioMp3Tagged();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.lblSourceName->text().toStdString(), app::ShortenSourceName(source));
    // The length starts with "2." and ends in " Second".
    QVERIFY(dialog.lblFileLength->text().startsWith(QStringLiteral("2.")));
    QVERIFY(dialog.lblFileLength->text().endsWith(QStringLiteral(" Second")));
    QVERIFY(dialog.edtAudioForamt->text().startsWith(QStringLiteral("mp3")));
    QCOMPARE(dialog.edtSampleRate->text(), QStringLiteral("44100"));
    QCOMPARE(dialog.edtChannel->text(), QStringLiteral("2"));
    QVERIFY(dialog.edtAudioBitRate->text().toLongLong() > 0);
    // The audio file leaves every video field empty.
    for (QLineEdit* field : {dialog.edtFormat, dialog.edtResloution, dialog.edtFrameRate,
                             dialog.edtTotalFrame, dialog.edtBitRate})
      QVERIFY(field->text().isEmpty());
    Screenshot(dialog, QStringLiteral("file-information-audio"));
    dialog.accept();

    // A failure text of many lines: the window makes room for all of it, the
    // groups below start under its last line, the Ok button stays inside.
    source = testsupport::VideoAudioMp4();
    // Six long paths make the failure text run over many lines.
    const std::string folder = "/a/folder/with/a/rather/long/name/for/the/output/files";
    std::string reason = "cannot be opened:";
    for (int i = 0; i < 6; ++i)
      reason += " " + folder + "/clip_" + std::to_string(i) + "_(new).avi";
    dialog.SetFailureText([&] { return reason; });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QLabel* failure = dialog.lblFailure;
    QVERIFY(failure->isVisible());
    // The label is at least as tall as its text needs at its width, and that text needs more than
    // four lines.
    QVERIFY(failure->height() >= failure->heightForWidth(failure->width()));
    QVERIFY(failure->heightForWidth(failure->width()) > 4 * failure->fontMetrics().lineSpacing());
    const QRect failureArea = failure->geometry();
    // Every group box starts below the failure text's last line.
    for (QGroupBox* group : dialog.findChildren<QGroupBox*>())
      QVERIFY2(group->geometry().top() > failureArea.bottom(), qPrintable(group->title()));
    // Every button lies inside the dialog.
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
      QVERIFY(dialog.rect().contains(button->geometry()));
    Screenshot(dialog, QStringLiteral("file-information-long-failure"));
    dialog.accept();
  }

  void mainWindowPlacement() {
    OwnSettingsFile();
    const QList<QScreen*> screens = QGuiApplication::screens();
    // The test needs exactly two screens.
    QVERIFY2(screens.size() == 2,
             "made for the two screens of TwoScreens.json (see CMakeLists.txt)");
    const QRect primary = QGuiApplication::primaryScreen()->availableGeometry();
    QScreen* other = screens[0] == QGuiApplication::primaryScreen() ? screens[1] : screens[0];
    // A place on the other screen that lies inside that screen's available area.
    const QRect moved(other->availableGeometry().topLeft() + QPoint(120, 90), QSize(1000, 640));
    QVERIFY(other->availableGeometry().contains(moved));
    profiles::TFixedAnswerPrompts yes(true);
    // Centred on the primary screen, allowing one pixel either way.
    auto centred = [&](const QRect& window) {
      const QPoint offset = window.center() - primary.center();
      return qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1;
    };

    // The first start: the default size in the middle of the primary screen.
    {
      TfrmMain w;
      w.SetPrompts(&yes);
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      // With no kept place, the window opens at 914 by 566.
      QCOMPARE(w.size(), QSize(914, 566));
      QVERIFY2(centred(w.geometry()),
               qPrintable(QStringLiteral("at %1,%2").arg(w.geometry().x()).arg(w.geometry().y())));
      Screenshot(w, QStringLiteral("main-first-start"));
      QGuiApplication::primaryScreen()->grabWindow(0).save(
          QStringLiteral(TARVEX_SCREENSHOT_DIR "/main-first-start-on-the-screen.png"));
      // The geometry is set before the window closes, and closing stores it under
      // kMainWindowGeometryKey.
      w.setGeometry(moved);
      QVERIFY(w.close());
    }
    QVERIFY(Settings().ValueExists("settings", kMainWindowGeometryKey));

    // The next start: where it was closed; then maximised, and so again.
    {
      TfrmMain w;
      w.SetPrompts(&yes);
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      // The next start uses the kept place on the same screen.
      QCOMPARE(w.geometry(), moved);
      QCOMPARE(w.screen(), other);
      // Closing while maximised keeps that state for the next start.
      w.showMaximized();
      QTRY_VERIFY(w.isMaximized());
      QVERIFY(w.close());
    }
    {
      TfrmMain w;
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      QVERIFY(w.isMaximized());
      QCOMPARE(w.screen(), other);
      // The maximised window on the other screen still knows its normal place.
      QCOMPARE(w.normalGeometry(), moved);
    }

    // A kept place that no screen holds, or a damaged one: centred again.
    for (const char* kept :
         {"9000,9000,914,566", "-3000,40,914,566", "100,100,4000,3000", "100,100", "a,b,c,d", ""}) {
      // Positions off every screen, a size larger than the screen, too few fields, fields that are
      // not numbers, and an empty value each bring back the default size, centred.
      Settings().WriteString("settings", kMainWindowGeometryKey, kept);
      TfrmMain w;
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      QVERIFY2(centred(w.geometry()), kept);
      QCOMPARE(w.size(), QSize(914, 566));
    }
  }

  void closeQuestion() {
    OwnSettingsFile();
    TfrmMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    profiles::TFixedAnswerPrompts no(false);
    w.SetPrompts(&no);
    // Answering no keeps the window open and saves nothing: there is no lstformat section.
    QVERIFY(!w.close());
    QVERIFY(w.isVisible());
    // Exactly one question was asked, with this caption and text.
    QCOMPARE(no.Questions.size(), size_t(1));
    QCOMPARE(no.Questions[0].Caption, std::string("Warning"));
    QCOMPARE(no.Questions[0].Text, std::string("Do you really want to exit?"));
    QVERIFY(!Settings().SectionExists("lstformat"));

    profiles::TFixedAnswerPrompts yes(true);
    w.SetPrompts(&yes);
    QVERIFY(w.close());
    QVERIFY(!w.isVisible());
    // Answering yes closes the window and saves the format list's state.
    QVERIFY(Settings().SectionExists("lstformat"));
  }

  void exceptionHandler() {
    struct Case {
      std::string message, shown;
    } cases[] = {{"Cannot open", "Cannot open."},
                 {"Done!", "Done!"},
                 {"Done.", "Done."},
                 {"Value -", "Value -"},  // "-" sorts before "."
                 {"Value /", "Value /."},
                 {"", ""}};
    // A message gets a final point unless it ends in "!", "." or "-"; "/" gets one, and an empty
    // message stays empty.
    for (const Case& c : cases)
      QCOMPARE(WithFinalPoint(c.message), c.shown);

    auto* application = static_cast<TTarvexApplication*>(qApp);
    std::vector<TExceptionNotice> notices;
    // Notices go to this list instead of being shown.
    application->SetNoticePresenter([&](const TExceptionNotice& n) { notices.push_back(n); });
    TThrowingObject object;
    object.engineFailure = true;
    // The event throws inside the event loop, and the application turns the exception into a
    // notice.
    QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
    object.engineFailure = true;
    QTRY_COMPARE(notices.size(), size_t(1));
    object.engineFailure = false;
    QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
    QTRY_COMPARE(notices.size(), size_t(2));
    // The presenter is taken away once both notices have been counted.
    application->SetNoticePresenter(nullptr);
    // The FFmpegException gives a warning with a final point added. Its caption is the
    // application's display name.
    QCOMPARE(notices[0].Icon, TNoticeIcon::Warning);
    QCOMPARE(notices[0].Text, QStringLiteral("Cannot open the codec."));
    QCOMPARE(notices[0].Caption, QApplication::applicationDisplayName());
    // Any other exception gives an error, with its text kept as it is.
    QCOMPARE(notices[1].Icon, TNoticeIcon::Error);
    QCOMPARE(notices[1].Text, QStringLiteral("Something went wrong!"));
  }

  void startPictureAndAbout() {
    QWidget main;
    auto* cover = new TfrmCover(&main);
    QSignalSpy destroyed(cover, &QObject::destroyed);
    cover->show();
    QVERIFY(QTest::qWaitForWindowExposed(cover));
    // The start picture's timer runs every 2000 ms.
    QCOMPARE(cover->Timer().interval(), 2000);
    QVERIFY(cover->Timer().isActive());
    Screenshot(*cover, QStringLiteral("start-picture"));
    cover->TimerTick();  // the main window is not showing yet
    QVERIFY(cover->isVisible());
    main.show();
    // With the main window showing, a tick closes the start picture and destroys it.
    cover->TimerTick();
    // QTRY lets the destruction happen in a later pass of the event loop.
    QTRY_COMPARE(destroyed.count(), 1);

    TfrmAbout about(QStringLiteral("Tarvex"), QStringLiteral(" ver 1.80 "));
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    // The title is the two strings joined as given, spaces included.
    QCOMPARE(about.TitleText(), QStringLiteral("Tarvex ver 1.80 "));
    QVERIFY(!about.MakerText().isEmpty());
    QVERIFY(about.findChild<QPushButton*>());
    QCOMPARE(about.findChild<QPushButton*>()->text(), QStringLiteral("&Ok"));
    Screenshot(about, QStringLiteral("about"));
  }

  void openDialogMatchesWhateverTheCase() {
    QTemporaryDir folder;
    // Three names have the avi extension, each in a different letter case.
    for (const char* name : {"A.AVI", "b.avi", "c.Avi", "d.txt", "e.mp3"})
      std::ofstream((folder.path() + QLatin1Char('/') + QLatin1String(name)).toStdString()) << "x";
    const QStringList filters = OpenDialogNameFilters();
    QCOMPARE(filters.size(), 36);
    QVERIFY(filters[0].startsWith(QStringLiteral("All Supported Video Formats (*.AVI *.AVM")));
    // Filter 2 shows its pattern in its label and again in the filter.
    QCOMPARE(filters[2], QStringLiteral("AVI files (*.avi) (*.avi)"));
    QCOMPARE(filters.last(), QStringLiteral("All files (*.*) (*)"));

    QFileDialog dialog(nullptr, QStringLiteral("Open"), folder.path());
    ConfigureOpenDialog(dialog);
    QCOMPARE(dialog.fileMode(), QFileDialog::ExistingFiles);
    dialog.selectNameFilter(filters[2]);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    QVERIFY(view);
    auto names = [&] {
      QStringList shown;
      for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
        shown << view->model()->index(r, 0, view->rootIndex()).data().toString();
      shown.sort();
      return shown;
    };
    // The avi filter matches all three files, whatever the case of their extension.
    QTRY_COMPARE(names(), (QStringList{"A.AVI", "b.avi", "c.Avi"}));
    Screenshot(dialog, QStringLiteral("open-dialog"));
    dialog.selectNameFilter(filters.last());
    // The all-files filter shows all five files.
    QTRY_COMPARE(names().size(), 5);
  }
};

int main(int argc, char** argv) {
  // A TTarvexApplication, because exceptionHandler casts qApp to that type to set its notice
  // presenter.
  TTarvexApplication application(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Tarvex"));
  // The skin is applied before any test makes a window.
  ui::ApplySkin(application);
  WindowsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "WindowsTest.moc"
