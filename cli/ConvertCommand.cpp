/*
 * Implements the command-line `convert` subcommand: its options are registered with CLI11, and a
 * run converts the files the way the windows' Start command does. RunConvertCommand first parses
 * and checks the job options. It then provides the settings folder and the run-only profile
 * values, and stores the output folder and the profile through the session. A Qt GUI application
 * is created only when text watermarks need laying out. The files are added as source-list rows,
 * the job is written into each row's record, and the session's queue runs with a progress view
 * that prints one line per ended file. The stop flag set by the signal hook is checked between
 * steps. Skipped, failed and unqueued files are counted as failures, and any failure gives exit
 * status 1.
 */
#include "cli/ConvertCommand.h"

#include <CLI/CLI.hpp>
#include <QGuiApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/AddFiles.h"
#include "app/Folders.h"
#include "app/QueueDriver.h"
#include "app/Session.h"
#include "app/SourceList.h"
#include "cli/ConvertProgress.h"
#include "cli/Signals.h"
#include "editors/BmpPicture.h"
#include "editors/WaterMark.h"
#include "engine/component/ZAravoZER.h"
#include "media/AVProbe.h"
#include "media/FFmpegLogger.h"
#include "platform/Paths.h"
#include "profiles/GlobalObject.h"
#include "profiles/ProfileList.h"

namespace cli {
namespace {

// The exit status for every usage error; the help text below promises 2.
constexpr int kUsageError = 2;

// Shown as the subcommand's help footer, so it must stay in step with what ReadJobOptions,
// ApplyJob and RunConvertCommand actually do.
constexpr char kConvertHelp[] =
    "Converts the files as the windows' Start command does: each file becomes a row of\n"
    "a source list, the job options apply to every row, and the rows are converted with\n"
    "the current profile into the output folder. Each output is named after its source\n"
    "with \"_(new)\" (or the first free \"_(new_N)\") and the profile's extension; an\n"
    "existing file is never replaced and two sources of the same name get distinct names.\n"
    "\n"
    "--profile and --output-dir hold for this run. They are also stored in the settings\n"
    "file tarvex.ini (FormatCode, FormatName, OutPutDir), which the windows share, so\n"
    "they become the windows' choice too; when the file cannot be written, a warning\n"
    "says why and the run goes on with them. The settings folder is --config-dir, else "
    "$TARVEX_CONFIG_DIR, else\n"
    "$XDG_CONFIG_HOME/tarvex (~/.config/tarvex).\n"
    "\n"
    "Job options:\n"
    "  --trim START:END   whole seconds of the source; the end is exclusive\n"
    "  --crop TOP,LEFT,BOTTOM,RIGHT\n"
    "                     margins in source pixels; odd values are rounded down to even;\n"
    "                     the rest of the picture is fitted into the profile's frame\n"
    "  --effects BRIGHTNESS,CONTRAST,SATURATION,EXPOSURE\n"
    "                     brightness 0..512 (255 unchanged), contrast -100..100 (0),\n"
    "                     saturation 0..512 (255), exposure -255..512 (0)\n"
    "  --text TEXT@LEFT,TOP[@OPACITY[@START:END]]\n"
    "                     a line of text with its top-left corner at LEFT,TOP in source\n"
    "                     pixels, in DejaVu Sans 20 pt, white, over the frame's own\n"
    "                     pixels; OPACITY 0..255 (default 255); shown in the seconds\n"
    "                     START to END, both included (default: the whole file)\n"
    "  --image FILE.bmp@LEFT,TOP[@OPACITY[@START:END]]\n"
    "                     a BMP picture at its own size, likewise\n"
    "  --text and --image may be repeated; later items are drawn over earlier ones.\n"
    "\n"
    "Output: on a terminal one progress bar per running file (percent, time reached,\n"
    "speed, estimated time left) on stderr, otherwise plain progress lines at most once\n"
    "a second per file; on stdout one line per file when it ends: SOURCE -> DESTINATION:\n"
    "done, or failed: REASON. Files that cannot be added are named on stderr.\n"
    "At the end, a summary line on stdout:\n"
    "  Summary: DONE done, FAILED failed, time H:MM:SS (SECONDS s)\n"
    "Ctrl-C stops the run; the outputs of unfinished files are removed.\n"
    "\n"
    "Exit status: 0 when every file converted, 1 when any failed or the run was stopped,\n"
    "2 for a usage error (an unknown option, a malformed or unfitting value, an unknown\n"
    "profile code, an image that is not a BMP picture, an unwritable output folder).\n";

// Set only by OnStopSignal and cleared at the start of each run. The steps read it between them,
// and the progress view gets it by reference, so a stop reaches both the setup and the running
// queue.
std::atomic<bool> g_stop{false};

// The last line of a run: files done, files failed (or not added, or
// stopped) and the run's wall time.
std::string SummaryLine(int done, int failed, double seconds) {
  // The H:MM:SS part is truncated to whole seconds, while the bracketed figure keeps one decimal.
  // For example, 3725.4 s gives 3725/3600 = 1, 3725/60 % 60 = 2 and 3725 % 60 = 5, so the line
  // reads "1:02:05 (3725.4 s)". Hours are not wrapped.
  const auto whole = static_cast<long long>(seconds);
  char text[160];
  std::snprintf(text, sizeof text, "Summary: %d done, %d failed, time %lld:%02lld:%02lld (%.1f s)",
                done, failed, whole / 3600, whole / 60 % 60, whole % 60, seconds);
  return text;
}

// The context pointer goes unused; the hook is installed with nullptr.
void OnStopSignal(void*) {
  g_stop = true;
}

// Ended by a stop signal before any file was converted.
int Stopped() {
  std::fputs("tarvex-cli convert: stopped before the run\n", stderr);
  return 1;
}

int UsageError(const std::string& text) {
  std::fprintf(stderr, "tarvex-cli convert: %s\n", text.c_str());
  return kUsageError;
}

// Questions are answered Yes and shown on stderr with the answer.
class TCliPrompts : public profiles::UserPrompts {
 public:
  // Answering Yes every time keeps a command-line run from waiting for input. The echo on stderr
  // still records what was asked and how it was answered.
  bool AskYesNo(const std::string& caption, const std::string& text) override {
    std::fprintf(stderr, "%s: %s Yes.\n", caption.c_str(), text.c_str());
    return true;
  }
  void ShowMessage(const std::string& caption, const std::string& text) override {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  }
};

// The job options read from their texts.
struct TJobOptions {
  // HasTrim and HasCrop record that the option was given at all, because a trim or crop of zeros
  // is a valid value in its own right.
  bool HasTrim = false;
  TTrimRange Trim;
  bool HasCrop = false;
  TCropMargins Crop;
  // Effects has no flag. ApplyJob writes it into every row, so the type's default values apply
  // when --effects is absent.
  TEffectValues Effects;
  // All --text items come before all --image items, whatever their order on the command line.
  std::vector<editors::TWmRec> Items;
};

// Parses each given option text with its reader and returns the first error, prefixed with the
// option's name. On error the job may be partly filled, and the caller discards it.
std::string ReadJobOptions(const TConvertArguments& a, TJobOptions& job) {
  std::string error;
  if (!a.Trim.empty()) {
    job.HasTrim = true;
    if (!(error = ReadTrim(a.Trim, job.Trim)).empty()) return "--trim: " + error;
  }
  if (!a.Crop.empty()) {
    job.HasCrop = true;
    if (!(error = ReadCrop(a.Crop, job.Crop)).empty()) return "--crop: " + error;
  }
  if (!a.Effects.empty() && !(error = ReadEffects(a.Effects, job.Effects)).empty())
    return "--effects: " + error;
  for (const std::string& text : a.Texts) {
    TWatermarkArgument argument;
    if (!(error = ReadWatermark(text, argument)).empty()) return "--text: " + error;
    editors::TWmRec item;
    item.Kind = editors::kWmText;
    item.Text = argument.Subject;
    item.TextLeft = argument.Left;
    item.TextTop = argument.Top;
    item.TextOpacity = argument.Opacity;
    item.StartSecond = argument.StartSecond;
    item.EndSecond = argument.EndSecond;
    job.Items.push_back(item);
  }
  for (const std::string& image : a.Images) {
    TWatermarkArgument argument;
    if (!(error = ReadWatermark(image, argument)).empty()) return "--image: " + error;
    editors::TWmRec item;
    item.Kind = editors::kWmImage;
    // Made absolute and normalised so the stored path does not depend on the working directory;
    // for example, "a/../logo.bmp" becomes the current folder plus "logo.bmp".
    item.ImageFile = std::filesystem::absolute(argument.Subject).lexically_normal().string();
    platform::Bitmap24 picture;
    std::string reason;
    // Reading the BMP both rejects files that are not BMP pictures and supplies the item's width
    // and height, so images are sized at their own size.
    if (!editors::ReadBmpPicture(item.ImageFile, picture, reason))
      return "--image: " + argument.Subject + ": " + reason;
    item.ImageWidth = picture.width();
    item.ImageHeight = picture.height();
    item.ImageLeft = argument.Left;
    item.ImageTop = argument.Top;
    item.ImageOpacity = argument.Opacity;
    item.StartSecond = argument.StartSecond;
    item.EndSecond = argument.EndSecond;
    job.Items.push_back(item);
  }
  return {};
}

// The picture size of a file's first video stream; false without video.
bool PictureSize(const std::string& file, int& width, int& height) {
  media::TCustomAVProbe probe;
  if (!probe.LoadFile(file)) return false;
  media::TVideoStreamInfo video;
  const bool found = probe.VideoStreamCount() > 0 && probe.GetVideoStreamInfo(-1, video);
  probe.Close();
  width = video.Width;
  height = video.Height;
  return found && width > 0 && height > 0;
}

// Writes the job into the row's record as the editors store it.
std::string ApplyJob(const TJobOptions& job, app::TSourceList& list, int row) {
  app::TlvFilesRecord& record = *list.Record(row);
  const std::string& file = list.Caption(row);
  if (job.HasTrim) {
    // This check applies only when the source's length is known (positive). With an unknown
    // length, any start passes.
    if (record.SourceLength > 0 && job.Trim.Start >= record.SourceLength)
      return "--trim: the start " + std::to_string(job.Trim.Start) + " s lies beyond the end of " +
             file + " (" + std::to_string(record.SourceLength) + " s)";
    const bool whole =
        job.Trim.Start == 0 && record.SourceLength > 0 && job.Trim.End >= record.SourceLength;
    record.TrimStart = static_cast<std::int64_t>(job.Trim.Start) * 1000000;
    record.TrimLength =
        whole ? 0 : static_cast<std::int64_t>(job.Trim.End - job.Trim.Start) * 1000000;
    // The shown length is clipped to the source's end, but TrimLength is not. For a 60 s source,
    // --trim 50:90 shows "10" while TrimLength holds 40000000.
    const int shown = record.SourceLength > 0
                          ? std::min(job.Trim.End, record.SourceLength) - job.Trim.Start
                          : job.Trim.End - job.Trim.Start;
    list.SetCell(row, app::colTrimmedLength, std::to_string(shown));
  }
  if (job.HasCrop) {
    int width = 0;
    int height = 0;
    if (!PictureSize(file, width, height)) return "--crop: " + file + " has no picture to crop";
    // The margins must leave at least one pixel each way. On a 1280-wide picture, left 640 plus
    // right 640 sums to 1280 and is rejected.
    if (job.Crop.Left + job.Crop.Right >= width || job.Crop.Top + job.Crop.Bottom >= height)
      return "--crop: the margins " + std::to_string(job.Crop.Top) + "," +
             std::to_string(job.Crop.Left) + "," + std::to_string(job.Crop.Bottom) + "," +
             std::to_string(job.Crop.Right) + " leave nothing of the " + std::to_string(width) +
             "x" + std::to_string(height) + " picture of " + file;
    record.CropTop = job.Crop.Top;
    record.CropLeft = job.Crop.Left;
    record.CropBottom = job.Crop.Bottom;
    record.CropRight = job.Crop.Right;
  }
  record.Brightness = job.Effects.Brightness;
  record.Contrast = job.Effects.Contrast;
  record.Saturation = job.Effects.Saturation;
  record.Exposure = job.Effects.Exposure;
  // Any earlier watermarks are dropped. Each row gets its own copy of every item, so rows never
  // share an item.
  record.WaterMarks.clear();
  for (const editors::TWmRec& item : job.Items)
    record.WaterMarks.push_back(std::make_shared<editors::TWmRec>(item));
  return {};
}

// Text items are laid out and drawn with Qt Gui, which needs its application
// object; without a display the offscreen platform serves.
std::unique_ptr<QGuiApplication> MakeGuiApplication() {
  static int argc = 1;
  static char name[] = "tarvex-cli";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return std::make_unique<QGuiApplication>(argc, argv);
}

}  // namespace

// Single-value options keep their last occurrence. --text and --image collect every occurrence,
// and CLI11 itself rejects --jobs outside 1..64. At least one FILE is required.
CLI::App* AddConvertCommand(CLI::App& app, TConvertArguments& a) {
  CLI::App* command =
      app.add_subcommand("convert", "convert files with a profile, as the windows' Start does");
  command->add_option("--config-dir", a.ConfigDir, "the folder of the settings files")
      ->type_name("DIR")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  command
      ->add_option("--profile", a.Profile,
                   "the profile's code (tarvex-cli profiles lists them), stored as the current "
                   "profile")
      ->type_name("CODE")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  command->add_option("--output-dir", a.OutputDir, "the output folder, stored as the output folder")
      ->type_name("DIR")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  command->add_option("--jobs", a.Jobs, "files converted at once (default 1)")
      ->type_name("N")
      ->check(CLI::Range(1, 64))
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  command->add_option("--trim", a.Trim, "the part to convert, whole seconds")
      ->type_name("START:END")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  command->add_option("--crop", a.Crop, "margins cut away, source pixels")
      ->type_name("TOP,LEFT,BOTTOM,RIGHT")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  command->add_option("--effects", a.Effects, "picture effects")
      ->type_name("BRIGHTNESS,CONTRAST,SATURATION,EXPOSURE")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // Each --text takes exactly one value per occurrence, so a file name that follows it stays a
  // FILE argument.
  command->add_option("--text", a.Texts, "a text watermark (repeatable)")
      ->type_name("TEXT@LEFT,TOP[@OPACITY[@START:END]]")
      ->allow_extra_args(false);
  command->add_option("--image", a.Images, "an image watermark (repeatable)")
      ->type_name("FILE.bmp@LEFT,TOP[@OPACITY[@START:END]]")
      ->allow_extra_args(false);
  command
      ->add_option("--quality", a.Quality,
                   "constant quality for this run (CRF or the encoder's equivalent; lower is "
                   "better and larger), in place of the profile's quality or bit rate")
      ->type_name("N")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  command
      ->add_option("--speed", a.Speed,
                   "the encoder's speed preset for this run (x264/x265: ultrafast ... veryslow; "
                   "VP9, AV1: cpu-used 0-8)")
      ->type_name("NAME")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  command->add_option("FILE", a.Files, "the media files to convert")->required();
  command->footer(kConvertHelp);
  return command;
}

// Returns 0 when every file converted, 1 for any failure, stop or load problem, and 2 for a usage
// error.
int RunConvertCommand(const TConvertArguments& a) {
  // A stop is taken from the first moment on: whatever comes before the run
  // (settings written through temporary files, files probed) finishes its
  // step and the command ends without converting.
  g_stop = false;
  // Kept alive for the whole command, starting before the option checks, so a stop at any step
  // sets g_stop.
  const StopOnSignals stopOnSignals(OnStopSignal, nullptr);
  TJobOptions job;
  // The options are checked before anything touches the settings folder, so a malformed option
  // changes no file.
  if (const std::string error = ReadJobOptions(a, job); !error.empty()) return UsageError(error);
  const std::string profileName = profiles::BuiltInFormatName(a.Profile);
  // A code of -1 skips this check; any other code must name a built-in profile.
  if (a.Profile != -1 && profileName.empty())
    return UsageError("--profile: unknown profile code " + std::to_string(a.Profile) +
                      " (tarvex-cli profiles lists the codes)");

  // Warnings of the settings files as much as of the conversions go to
  // stderr, from the first read on.
  media::TFFLogger& logger = media::FFLogger();
  logger.SetTriggerEventInMainThread(false);
  // Only levels above llQuiet up to llWarning are printed. Anything at llQuiet or below, or above
  // llWarning, is dropped here.
  logger.SetOnLog([](const void*, std::uint32_t, media::TLogLevel level, const std::string& text) {
    // Errors that end a file (logged at llQuiet) reach its end line instead.
    if (level > media::llQuiet && level <= media::llWarning)
      std::fprintf(stderr, "%s\n", text.c_str());
  });
  // Clears the callback on every return path, so logging after this command no longer goes through
  // it.
  struct TLoggerOff {
    ~TLoggerOff() { media::FFLogger().SetOnLog(nullptr); }
  } loggerOff;

  // The settings files, with the shipped copies for the missing ones.
  const std::string configFolder = platform::withTrailingSeparator(
      a.ConfigDir.empty() ? platform::configFolder()
                          : std::filesystem::absolute(a.ConfigDir).lexically_normal().string());
  // Settings that cannot be provided are no reason to stop: the run's own
  // options and the shipped profile values still apply, and a profile that
  // cannot be read fails its files with the reason.
  if (std::string reason;
      !profiles::InstallShippedSettings(configFolder, profiles::ShippedDataFolders(), &reason))
    std::fprintf(stderr,
                 "tarvex-cli convert: warning: the settings files cannot be provided in %s (%s); "
                 "the shipped values are used\n",
                 configFolder.c_str(), reason.c_str());
  // Must follow InstallShippedSettings, so that the folder already holds the shipped copies when
  // the global object reads from it.
  profiles::GlobalObject().UseConfigFolder(configFolder);
  // A value the profile's encoder refuses fails each file with a message
  // naming it.
  if (!a.Quality.empty()) profiles::GlobalObject().RunProfileValues()["paraQuality"] = a.Quality;
  if (!a.Speed.empty()) profiles::GlobalObject().RunProfileValues()["paraSpeed"] = a.Speed;
  if (g_stop) return Stopped();
  TCliPrompts prompts;
  // The prompts are declared before the session, so they outlive it.
  app::TSession session(prompts);

  // The run's own choices hold for this run from memory; storing them for
  // the windows is a convenience whose failure is only reported.
  if (!a.OutputDir.empty()) {
    const std::string folder = std::filesystem::absolute(a.OutputDir).lexically_normal().string();
    std::error_code ignored;
    // The error is ignored because the existence and writability checks on the next line decide.
    std::filesystem::create_directories(folder, ignored);
    if (!platform::directoryExists(folder) || !profiles::TGlobalObject::FolderIsWritable(folder))
      return UsageError("--output-dir: cannot write into " + folder);
    // The run keeps this folder even when storing it fails; the only consequence is the warning.
    if (const std::string warning = session.ChooseOutputFolder(folder); !warning.empty())
      std::fprintf(stderr, "tarvex-cli convert: warning: %s\n", warning.c_str());
  }
  if (!profileName.empty()) {
    const std::string warning =
        session.ChooseProfile(profiles::TProfileChoice{a.Profile, profileName});
    if (!warning.empty())
      std::fprintf(stderr, "tarvex-cli convert: warning: %s\n", warning.c_str());
  }

  bool hasText = false;
  for (const editors::TWmRec& item : job.Items)
    hasText |= item.Kind == editors::kWmText;
  // Held until the function returns, so the Qt GUI application lives through the conversions that
  // draw the texts. It is created only when a text item exists, because FitTextBox lays the text
  // out with Qt GUI.
  std::unique_ptr<QGuiApplication> gui;
  if (hasText) {
    gui = MakeGuiApplication();
    for (editors::TWmRec& item : job.Items)
      if (item.Kind == editors::kWmText) editors::FitTextBox(item);
  }

  if (g_stop) return Stopped();
  app::TSourceList& list = session.SourceList();
  // The rows keep the paths: this list goes once they are added.
  const app::TAddFilesResult added = [&] {
    std::vector<std::string> paths;
    paths.reserve(a.Files.size());
    for (const std::string& file : a.Files)
      paths.push_back(std::filesystem::absolute(file).lexically_normal().string());
    return session.AddFiles(paths);
  }();
  // When the libraries cannot be loaded, the command ends without a summary line.
  if (!added.LibrariesLoaded) {
    std::fprintf(stderr, "tarvex-cli convert: %s\n", added.LibraryError.c_str());
    return 1;
  }
  // Files that could not be added count as failures from the start.
  int failures = static_cast<int>(added.Skipped.size());
  for (const app::TSkippedFile& skipped : added.Skipped)
    std::fprintf(stderr, "%s: %s\n", skipped.Path.c_str(), skipped.Reason.c_str());
  // When no row was added at all, the command exits 1 without a summary.
  if (list.Empty()) return 1;
  if (g_stop) return Stopped();

  // The first row the job does not fit ends the command as a usage error, before any file is
  // converted.
  for (int row = 0; row < list.RowCount(); ++row)
    if (const std::string error = ApplyJob(job, list, row); !error.empty())
      return UsageError(error);

  app::TQueueDriver& driver = session.Queue();
  driver.SetThreadCount(a.Jobs);
  session.Encoder().SetPreviewBitmap(false);  // no picture to show here
  // The view shares g_stop, so a stop during the run is seen by it, and view.Stopped() later
  // affects the exit status.
  TConvertProgress view(list, g_stop);
  driver.SetProgressView(&view);
  // The row's position in QueueRows is the index into both the destinations and the results. A
  // file that did not finish reads "failed:" followed by the exception's message, or "stopped"
  // when there was no exception.
  view.OnFileEnded = [&](int row, const engine::TTerminateInfo& info) {
    const auto& rows = driver.QueueRows();
    const auto task = std::find(rows.begin(), rows.end(), row) - rows.begin();
    const std::string& destination = driver.QueueDestinations().at(static_cast<std::size_t>(task));
    const app::TTaskResult& result = driver.Results().at(static_cast<std::size_t>(task));
    std::string outcome = "done";
    if (!info.Finished) {
      ++failures;
      outcome = "failed: " + (info.Exception ? info.ExceptionMsg : std::string("stopped"));
      // The session removes an output cut short by a stop.
      if (result.OutputRemoved) outcome += " (the unfinished output was removed)";
    }
    std::printf("%s -> %s: %s\n", list.Caption(row).c_str(), destination.c_str(), outcome.c_str());
    // Flushed so each file's line appears as the file ends, even when stdout is a pipe.
    std::fflush(stdout);
  };

  // A stop that came before is seen by the progress view at once.
  const auto started = std::chrono::steady_clock::now();
  session.Start();

  // Rows the driver did not queue count as failures, each printed with its reason.
  for (const app::TUnqueuedFile& unqueued : driver.Unqueued()) {
    ++failures;
    std::printf("%s: failed: %s\n", list.Caption(unqueued.Row).c_str(), unqueued.Reason.c_str());
  }
  // Only Done outcomes count as done; the summary's failed figure comes from the counter instead.
  const auto done = std::count_if(
      driver.Results().begin(), driver.Results().end(),
      [](const app::TTaskResult& result) { return result.Outcome == app::TTaskOutcome::Done; });
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  std::printf("%s\n", SummaryLine(static_cast<int>(done), failures, took.count()).c_str());
  std::fflush(stdout);
  // A stop gives exit status 1 even when no file failed.
  return failures > 0 || view.Stopped() ? 1 : 0;
}

}  // namespace cli
