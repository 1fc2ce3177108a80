#include "app/FilesAtOnce.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <thread>

#include "media/FFmpegLogger.h"
#include "profiles/ProfileList.h"

namespace app {
namespace {

std::string OutsideText(const std::string& stored, int cores, int count) {
  return "the setting \"" + std::string(kFilesAtOnceKey) + "\" is " + stored + ", outside 1 to " +
         std::to_string(cores) + " (the processor cores of this machine); " +
         std::to_string(count) + " files are converted at once";
}

}  // namespace

int ProcessorCores() {
  // $TARVEX_PROCESSOR_CORES stands for the machine's count when set to a
  // number from 1 to 1024 (tests of several files at once on a small machine).
  if (const char* cores = std::getenv("TARVEX_PROCESSOR_CORES"); cores != nullptr && *cores) {
    char* end = nullptr;
    const long value = std::strtol(cores, &end, 10);
    if (*end == '\0' && value >= 1 && value <= 1024) return static_cast<int>(value);
  }
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

int DefaultFilesAtOnce(int cores) {
  cores = std::max(1, cores);
  return std::clamp(cores / 2, std::min(2, cores), cores);
}

TFilesAtOnce ClampFilesAtOnce(int stored, int cores) {
  cores = std::max(1, cores);
  TFilesAtOnce result;
  result.Count = std::clamp(stored, 1, cores);
  if (result.Count != stored) {
    result.Clamped = true;
    result.Problem = OutsideText(std::to_string(stored), cores, result.Count);
  }
  return result;
}

int ReadFilesAtOnce(const profiles::IniFile& settings) {
  const int cores = ProcessorCores();
  const std::string text = settings.ReadString(profiles::kSettingsSection, kFilesAtOnceKey, "");
  if (text.empty()) return DefaultFilesAtOnce(cores);
  // A value that is no number at all takes the default, and says so.
  int stored = 0;
  std::size_t used = 0;
  try {
    const long long value = std::stoll(text, &used);
    stored = static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size()) {
    const int count = DefaultFilesAtOnce(cores);
    media::FFLogger().Log(nullptr, media::llWarning,
                          "the setting \"" + std::string(kFilesAtOnceKey) + "\" is \"" + text +
                              "\", not a number; " + std::to_string(count) +
                              " files are converted at once");
    return count;
  }
  const TFilesAtOnce clamped = ClampFilesAtOnce(stored, cores);
  // The log names the value as the file holds it.
  if (clamped.Clamped)
    media::FFLogger().Log(nullptr, media::llWarning, OutsideText(text, cores, clamped.Count));
  return clamped.Count;
}

}  // namespace app
