// A program killed in the middle of a run: it keeps the list in the settings
// folder given, adds the files given, converts them one at a time, and kills
// itself with SIGKILL at the first progress report after the first file was
// converted.
//
//   killed_run CONFIG-FOLDER FILE...

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "app/Session.h"
#include "platform/MainThread.h"
#include "profiles/GlobalObject.h"

namespace {

class TKillingView : public app::TProgressView {
 public:
  explicit TKillingView(const app::TSourceList& list) : list_(list) {}
  void ShowRun(app::TQueueDriver& driver) override {
    driver.StartRun();
    while (!closed_)
      platform::MainThread::processPendingFor(std::chrono::milliseconds(20));
  }
  void CloseRun() override { closed_ = true; }
  void SetBarPosition(int) override {}
  void SetLabels(const app::TProgressLabels&) override {
    if (list_.Cell(0, app::colProgress) == "100%") std::raise(SIGKILL);
  }
  bool OpenFolderAfterConversion() const override { return false; }
  bool ShutDownAfterConversion() const override { return false; }

 private:
  const app::TSourceList& list_;
  bool closed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: killed_run CONFIG-FOLDER FILE...\n");
    return 2;
  }
  profiles::GlobalObject().UseConfigFolder(argv[1]);
  profiles::TFixedAnswerPrompts prompts(true);
  app::TSession session(prompts);
  session.LoadChoices();
  session.KeepList();
  session.AddFiles(std::vector<std::string>(argv + 2, argv + argc));
  TKillingView view(session.SourceList());
  session.Queue().SetProgressView(&view);
  session.Encoder().SetProgressInterval(100);
  session.Start();
  // Reached only when the run ended before the kill.
  std::fprintf(stderr, "killed_run: the run ended before it could be killed\n");
  return 1;
}
