/*
 * Ties the source list, encoder, player, prober and queue driver into one session that the front
 * ends share. The constructor routes the queue's and the list's change callbacks into ListChanged,
 * which writes the list file now or asks the front end for one later write. Choosing a profile or
 * folder stores it in the settings file and rewrites every row's destination cell, whether or not
 * the store worked. KeepList takes the list file's lock and restores the rows before writes are
 * switched on, and the destructor ends the run before the last write.
 */
#include "app/Session.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/Folders.h"
#include "media/FFmpegLoader.h"
#include "profiles/GlobalObject.h"

namespace app {
namespace {

// The folder is the settings path up to its last slash, or "." when it has none; for
// "cfg/tarvex.ini" the warning names "cfg".
std::string NotStoredWarning(const profiles::IniFile& settings, const std::string& what) {
  const std::string file = settings.path();
  const std::size_t slash = file.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : file.substr(0, slash);
  return what + " could not be stored in the settings folder " + folder + " (" +
         profiles::IniFile::LastWriteError() + "); it holds for this session only.";
}

}  // namespace

// Members are built in declaration order, so files_, list_ and encoder_ already exist when
// profile_ and queue_ are built from them.
TSession::TSession(profiles::UserPrompts& prompts)
    : prompts_(prompts),
      files_(profiles::TProfileFiles::FromGlobal(profiles::GlobalObject())),
      profile_(profiles::ReadCurrentProfile(files_.Settings)),
      outputFolder_(ReadOutputFolder(files_.Settings)),
      prober_(std::make_unique<TFileProber>()),
      queue_(std::make_unique<TQueueDriver>(list_, encoder_, files_, prompts_)) {
  queue_->OnStopPreview = [this] { StopPlayer(); };
  queue_->OnRunChanged = [this] { ListChanged(); };
  // Percent-only changes during an open run are not written; any other change, or progress with no
  // open run, goes to ListChanged.
  list_.OnContentChanged = [this](bool progressOnly) {
    // A run's progress is kept at the ends of its tasks, not at every percent.
    if (progressOnly && queue_ && queue_->RunOpen()) return;
    ListChanged();
  };
}

// The queue goes first so the run's end reaches the list before the waiting write is flushed;
// clearing keeping_ then makes any later ListChanged or SaveList return at once.
TSession::~TSession() {
  // The driver stops a run that still goes on and waits for its end; the
  // list file keeps what the run did.
  queue_.reset();
  WriteWaitingList();
  keeping_ = false;
  list_.OnContentChanged = nullptr;
  prober_.reset();
  player_.Close(true);
}

profiles::IniFile TSession::Settings() const {
  return profiles::IniFile(profiles::GlobalObject().SettingsFile());
}

// Unlike the constructor, the output folder is read through the start-up write-access check here.
void TSession::LoadChoices() {
  files_ = profiles::TProfileFiles::FromGlobal(profiles::GlobalObject());
  profile_ = profiles::ReadCurrentProfile(files_.Settings);
  outputFolder_ = CheckFolderAtStart(files_.Settings, kOutputFolderKey);
}

// profile_ changes before the store, so a failed write still leaves the choice in force for this
// session.
std::string TSession::ChooseProfile(const profiles::TProfileChoice& choice) {
  profile_ = choice;
  profiles::IniFile settings = Settings();
  const bool stored = profiles::WriteCurrentProfile(settings, choice);
  RefreshDestinations();
  return stored ? std::string() : NotStoredWarning(settings, "The profile " + choice.Name);
}

std::string TSession::ChooseOutputFolder(const std::string& folder) {
  outputFolder_ = folder;
  profiles::IniFile settings = Settings();
  const bool stored = settings.WriteString(profiles::kSettingsSection, kOutputFolderKey, folder);
  RefreshDestinations();
  return stored ? std::string() : NotStoredWarning(settings, "The output folder " + folder);
}

void TSession::KeepProfile(const profiles::TProfileChoice& choice) {
  profile_ = choice;
  RefreshDestinations();
}

void TSession::KeepOutputFolder(const std::string& folder) {
  outputFolder_ = folder;
  RefreshDestinations();
}

void TSession::RefreshDestinations() {
  app::RefreshDestinations(list_, outputFolder_, ReadProfileNaming(files_, profile_.Code).FileExt);
}

TAddFilesResult TSession::AddFiles(const std::vector<std::string>& paths) {
  const TProfileNaming naming = ReadProfileNaming(files_, profile_.Code);
  return AddFilesToList(list_, encoder_, files_, prompts_, paths, &naming, &outputFolder_);
}

// Neither `skipped` nor `librariesMissing` is reset here: results are appended and the flag is
// only ever set, so the caller starts them off.
std::vector<int> TSession::TakeProbedFiles(std::vector<TSkippedFile>& skipped,
                                           bool& librariesMissing) {
  std::vector<int> added;
  const std::vector<TProbedFile> probed = prober_->Take();
  if (probed.empty()) return added;
  const TProfileNaming naming = ReadProfileNaming(files_, profile_.Code);
  for (const TProbedFile& file : probed) {
    librariesMissing |= file.LibrariesMissing;
    TSkippedFile notAdded;
    const int row = AppendProbedFile(list_, file, naming, outputFolder_, notAdded);
    // A negative row means the file was not added; its reason comes back in notAdded.
    if (row >= 0)
      added.push_back(row);
    else
      skipped.push_back(notAdded);
  }
  return added;
}

bool TSession::RemoveSelected() {
  if (!list_.RemoveSelected()) return false;
  if (list_.Empty()) StopPlayer();
  return true;
}

bool TSession::ClearList() {
  if (list_.Empty()) return false;
  encoder_.ClearTasks();
  list_.ClearList();
  StopPlayer();
  return true;
}

// Refused while a run goes on or the prober still holds files, so a run never starts on a
// half-added list.
bool TSession::Start() {
  if (Running() || Adding()) return false;
  // The settings files are read anew for every run; the profile and the
  // folder are this session's.
  files_ = profiles::TProfileFiles::FromGlobal(profiles::GlobalObject());
  queue_->SetRunChoices(TRunChoices{profile_.Code, outputFolder_});
  return queue_->btnStartClick();
}

// Queued and left-out rows are sorted and deduplicated so a row in both is reported once; rows
// beyond the current list are skipped, and only rows with error text count.
std::vector<TSkippedFile> TSession::LastRunFailures() const {
  std::vector<int> rows = queue_->QueueRows();
  for (const TUnqueuedFile& file : queue_->Unqueued())
    rows.push_back(file.Row);
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  std::vector<TSkippedFile> failures;
  for (int row : rows) {
    if (row < 0 || row >= list_.RowCount()) continue;
    const TSourceList::Row& r = list_.RowAt(row);
    if (!r.ErrorText.empty()) failures.push_back({r.Caption, r.ErrorText});
  }
  return failures;
}

// The slash stays in the prefix; with no slash in the settings path the list file name is used
// alone.
std::string TSession::ListPath() const {
  const std::string file = profiles::GlobalObject().SettingsFile();
  const std::size_t slash = file.rfind('/');
  return (slash == std::string::npos ? std::string() : file.substr(0, slash + 1)) + kListFileName;
}

TSession::TKeptListStart TSession::KeepList() {
  TKeptListStart start;
  const std::string path = ListPath();
  listLock_ = std::make_unique<TListOwnerLock>(path);
  start.ReadOnly = !listLock_->Owned();
  TListLoad load;
  if (start.ReadOnly) {
    // The other program's list is shown as it is; a damaged one stays where
    // it is for its owner to deal with.
    TListContents contents;
    std::string problem;
    if (std::ifstream in{path, std::ios::binary}) {
      std::ostringstream buffer;
      buffer << in.rdbuf();
      if (ParseListFile(buffer.str(), contents, problem)) load.Contents = std::move(contents);
    }
    prompts_.ShowMessage(profiles::kWarningCaption,
                         "Another Tarvex is running and keeps the list of files in " + path +
                             ". This window shows that list, but its own changes are not kept.");
  } else {
    load = LoadListFile(path);
    if (!load.Notice.empty()) prompts_.ShowMessage(profiles::kWarningCaption, load.Notice);
  }
  // A run left open is offered for resuming only when this session owns the lock.
  const bool runWasOpen = load.Contents.RunOpen && !start.ReadOnly;
  start.Restored = RestoreRows(list_, load.Contents);
  if (!list_.Empty()) list_.Select(0);
  // keeping_ turns on only after RestoreRows, so restoring writes nothing; read-only sessions
  // never turn it on.
  keeping_ = !start.ReadOnly;
  if (runWasOpen && !start.Restored.Left.empty()) {
    start.Resume = prompts_.AskYesNo(profiles::kWarningCaption, ResumeQuestion(start.Restored));
    if (start.Resume) PrepareResume(list_, start.Restored);
  }
  // Whatever the answer, the interrupted run is over; rows it had started
  // keep no stale percentage.
  if (!start.Resume)
    for (int row : start.Restored.Left)
      list_.SetCell(row, colProgress, std::string());
  // Writes the restored state at once; in a read-only session keeping_ is false and this returns.
  SaveList();
  return start;
}

void TSession::ListChanged() {
  if (!keeping_) return;
  if (!OnListWriteWanted) {
    SaveList();
    return;
  }
  // A write already asked for covers this change too, so the front end is called once per burst.
  if (listWaiting_) return;
  listWaiting_ = true;
  OnListWriteWanted();
}

void TSession::WriteWaitingList() {
  if (listWaiting_) SaveList();
}

void TSession::SaveList() {
  // The waiting flag clears even when nothing is kept, so a later change can ask again.
  listWaiting_ = false;
  if (!keeping_) return;
  std::string error;
  const std::string path = ListPath();
  if (SaveKeptList(path, list_, queue_.get(), error)) {
    saveFailureTold_ = false;
    return;
  }
  // Repeated failures stay silent; the next success re-arms the warning.
  if (saveFailureTold_) return;
  saveFailureTold_ = true;
  prompts_.ShowMessage(profiles::kWarningCaption, "The list of files could not be kept in " + path +
                                                      " (" + error +
                                                      "); its changes hold for this session only.");
}

void TSession::StopPlayer() {
  player_.Close(true);
}

}  // namespace app
