#pragma once

// The converter's session without widgets: what the windows and the command
// line share. It owns the encoder component, the player, the source list with
// its job records, the profile files and the catalogue model, the file prober
// and the queue driver, and it keeps the policy both front ends follow: the
// profile and output folder of a run are this session's own choices (stored
// in the settings file as a convenience, never read back for the run), a
// cancelled conversion leaves no file cut short, a file that fails says why
// in its row, and the completion actions follow the end of the run.

#include <memory>
#include <string>
#include <vector>

#include "app/AddFiles.h"
#include "app/FileProber.h"
#include "app/KeptList.h"
#include "app/ListFile.h"
#include "app/QueueDriver.h"
#include "app/SourceList.h"
#include "engine/component/ZAravoZER.h"
#include "media/player/RERededu.h"
#include "profiles/OptionBuilder.h"
#include "profiles/ProfileList.h"
#include "profiles/UserPrompts.h"

namespace app {

class TSession {
 public:
  // The settings folder is the global object's. `prompts` answers the
  // questions and shows the warnings of the session's commands.
  explicit TSession(profiles::UserPrompts& prompts);
  // Stops a run that still goes on (waiting; its outputs cut short are
  // removed) and closes the player.
  ~TSession();
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  engine::TZAravoZER& Encoder() { return encoder_; }
  media::TRERededu& Player() { return player_; }
  TSourceList& SourceList() { return list_; }
  const TSourceList& SourceList() const { return list_; }
  profiles::TProfileListModel& ProfileModel() { return profileModel_; }
  TQueueDriver& Queue() { return *queue_; }
  TFileProber& Prober() { return *prober_; }
  profiles::IniFile Settings() const;

  // ---- the current profile and output folder ----------------------------------------
  // Reads both from the settings file: the profile as stored (name and code of
  // one row), the output folder after the start-up check of its write access.
  void LoadChoices();
  const profiles::TProfileChoice& Profile() const { return profile_; }
  const std::string& OutputFolder() const { return outputFolder_; }
  // Makes the choice this session's and stores it in the settings file.
  // Returns empty when stored, else a warning naming the settings file and
  // the system's reason; the choice holds for this session's runs either way.
  std::string ChooseProfile(const profiles::TProfileChoice& choice);
  std::string ChooseOutputFolder(const std::string& folder);
  // Take a choice that the caller has stored (or failed to store and said so).
  void KeepProfile(const profiles::TProfileChoice& choice);
  void KeepOutputFolder(const std::string& folder);
  // Every row's destination cell shows the name the next run would write.
  void RefreshDestinations();

  // ---- the list ---------------------------------------------------------------------
  // Adds files in the calling thread (the command line and tests).
  TAddFilesResult AddFiles(const std::vector<std::string>& paths);
  // Adds the files that the prober has finished (the windows, on their
  // thread). Returns the rows added; the files not added are appended to
  // `skipped`. `librariesMissing` is set when the codec libraries could not
  // be loaded (their text is in `skipped`).
  std::vector<int> TakeProbedFiles(std::vector<TSkippedFile>& skipped, bool& librariesMissing);
  // True while paths wait for the prober or results wait to be taken.
  bool Adding() const { return prober_->Outstanding() > 0; }
  // Removes the selected row; the player stops when the list becomes empty.
  bool RemoveSelected();
  // Removes every row; the player stops.
  bool ClearList();

  // ---- the list kept between runs of the program ------------------------------------
  struct TKeptListStart {
    TRestoredRows Restored;
    // Another program keeps the list: this session shows it and writes nothing.
    bool ReadOnly = false;
    // An interrupted run is to be resumed: the rows it had left are checked,
    // the others not; the caller starts the run.
    bool Resume = false;
  };
  // Restores the list from the list file in the settings folder and keeps it
  // there from now on, written at every change. What could not be restored
  // (a damaged file, another program keeping the list) is shown through the
  // prompts; after an interrupted run the user is asked whether to resume.
  TKeptListStart KeepList();
  // Writes the list file now (an editor changed a record). Does nothing
  // before KeepList or when another program keeps the list.
  void SaveList();
  // Set by a front end with an event loop: called once after a change of the
  // list when no write waits yet; the front end calls WriteWaitingList a
  // moment later, so that a burst of changes (a folder of files added, the
  // rows prepared at Start) costs one write of the file, not one per row.
  // Unset: every change is written at once.
  std::function<void()> OnListWriteWanted;
  // Writes the list file when a change waits for it.
  void WriteWaitingList();
  std::string ListPath() const;
  bool KeepingList() const { return keeping_; }

  // ---- a run --------------------------------------------------------------------------
  // The Start command with this session's profile and output folder. False
  // when nothing was started (no checked row, or no file could be prepared:
  // those rows say why). Never while files are still being added.
  bool Start();
  bool Running() const { return queue_->Running(); }
  // Rows that failed or were left out in the last run, with their reasons.
  std::vector<TSkippedFile> LastRunFailures() const;

 private:
  void StopPlayer();

  profiles::UserPrompts& prompts_;
  engine::TZAravoZER encoder_;
  media::TRERededu player_;
  TSourceList list_;
  profiles::TProfileListModel profileModel_;
  profiles::TProfileFiles files_;
  profiles::TProfileChoice profile_;
  std::string outputFolder_;
  std::unique_ptr<TFileProber> prober_;
  std::unique_ptr<TQueueDriver> queue_;
  std::unique_ptr<TListOwnerLock> listLock_;
  bool keeping_ = false;
  // A failed write is told once, until a write succeeds again.
  bool saveFailureTold_ = false;
  bool listWaiting_ = false;  // a change is not in the list file yet
  // A change of the list or of the run: written now, or soon.
  void ListChanged();
};

}  // namespace app
