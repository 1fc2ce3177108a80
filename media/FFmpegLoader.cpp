/*
 * Loads the codec libraries, the C library and SDL at run time through dlopen and fills the
 * entry-point table with dlsym. Each library kind has a static item (name, major version, entry
 * points, optional registration) and a per-loader status (handle, bound flag, folder
 * dependencies). LoadLib opens the file, preferring the configured folder and that folder's copies
 * of its dependencies, then binds every entry and runs the registration. A failure at either step
 * undoes both. After a successful load, the avutil and avformat kinds trigger extra setup: an
 * allocation cap and log hook for avutil, and a protocol registration for avformat.
 */
#include "media/FFmpegLoader.h"

#include <dlfcn.h>

#include <set>
#include <stdexcept>

#include "media/FFmpegLogger.h"
#include "media/LibEntries.h"
#include "media/LibraryFile.h"
#include "media/UnicodeProtocol.h"
#include "platform/Paths.h"

namespace media {
namespace {

// Each entry records the address of its slot in the lib table; variable slots pass through void*
// because their pointer type differs, and the flag selects the wording of the error text.
#define TARVEX_FUNCTION_ENTRY(name) TEntryPoint{#name, reinterpret_cast<void**>(&lib::name), false},
#define TARVEX_VARIABLE_ENTRY(name, type) \
  TEntryPoint{#name, static_cast<void**>(static_cast<void*>(&lib::name)), true},

const TEntryPoint kAVCodecEntries[] = {TARVEX_AVCODEC_FUNCTIONS(TARVEX_FUNCTION_ENTRY)
                                           TARVEX_AVCODEC_VARIABLES(TARVEX_VARIABLE_ENTRY)};
const TEntryPoint kAVDeviceEntries[] = {TARVEX_AVDEVICE_FUNCTIONS(TARVEX_FUNCTION_ENTRY)};
const TEntryPoint kAVFilterEntries[] = {TARVEX_AVFILTER_FUNCTIONS(TARVEX_FUNCTION_ENTRY)};
const TEntryPoint kAVFormatEntries[] = {TARVEX_AVFORMAT_FUNCTIONS(TARVEX_FUNCTION_ENTRY)};
const TEntryPoint kAVUtilEntries[] = {TARVEX_AVUTIL_FUNCTIONS(TARVEX_FUNCTION_ENTRY)};
const TEntryPoint kSwScaleEntries[] = {TARVEX_SWSCALE_FUNCTIONS(TARVEX_FUNCTION_ENTRY)};
const TEntryPoint kSwResampleEntries[] = {TARVEX_SWRESAMPLE_FUNCTIONS(TARVEX_FUNCTION_ENTRY)};

#undef TARVEX_FUNCTION_ENTRY
#undef TARVEX_VARIABLE_ENTRY

// The later library generation registers its components itself; only
// avdevice still has a registration call.
void RegisterAVDevice() {
  lib::avdevice_register_all();
}

// Written only by RegisterEntryPoints, before any loading (static
// initialisation or the main thread).
TLibraryItem libraryItems[kLibraryKindCount] = {
    {TLibraryKind::LibAVCodec, "avcodec", LIBAVCODEC_VERSION_MAJOR, kAVCodecEntries, nullptr},
    {TLibraryKind::LibAVDevice, "avdevice", LIBAVDEVICE_VERSION_MAJOR, kAVDeviceEntries,
     RegisterAVDevice},
    {TLibraryKind::LibAVFilter, "avfilter", LIBAVFILTER_VERSION_MAJOR, kAVFilterEntries, nullptr},
    {TLibraryKind::LibAVFormat, "avformat", LIBAVFORMAT_VERSION_MAJOR, kAVFormatEntries, nullptr},
    {TLibraryKind::LibAVUtil, "avutil", LIBAVUTIL_VERSION_MAJOR, kAVUtilEntries, nullptr},
    {TLibraryKind::LibSwScale, "swscale", LIBSWSCALE_VERSION_MAJOR, kSwScaleEntries, nullptr},
    {TLibraryKind::LibSwResample, "swresample", LIBSWRESAMPLE_VERSION_MAJOR, kSwResampleEntries,
     nullptr},
    // The program calls no function of the C library through the table.
    {TLibraryKind::LibC, "c", -1, {}, nullptr},
    // SDL's entry points are the player's (media/player/SdlEntries.h); the
    // player library registers them.
    {TLibraryKind::LibSDL, "SDL2", -1, {}, nullptr},
};

std::string dlErrorText() {
  // dlerror returns null when no error is pending, so the fallback text keeps the messages
  // readable.
  const char* text = ::dlerror();
  return text ? text : "unknown error";
}

// Opens, deepest first, the libraries of the folder that the file at path
// needs directly or indirectly.
void OpenFolderDependencies(const std::string& folder, const std::string& path,
                            std::set<std::string>& visited, std::vector<void*>& handles) {
  for (const std::string& needed : NeededLibraries(path)) {
    // visited stops repeats and cycles, and only names present in the folder are followed; the
    // rest are left to the system's search.
    if (!visited.insert(needed).second || !platform::fileExists(folder + needed)) continue;
    // Recursing before opening puts each library's own dependencies in handles ahead of it.
    OpenFolderDependencies(folder, folder + needed, visited, handles);
    // A dependency that fails to open is skipped; the main library's dlopen then reports any
    // resulting failure.
    if (void* handle = ::dlopen((folder + needed).c_str(), RTLD_NOW | RTLD_LOCAL))
      handles.push_back(handle);
  }
}

void requireNotEmpty(TLibrarySet set, const char* operation) {
  if (set.empty()) throw std::logic_error(std::string(operation) + ": empty library set");
}

}  // namespace

// Indexes the table by ordinal, so the table's rows must stay in the enum's order.
const TLibraryItem& LibraryItem(TLibraryKind kind) {
  return libraryItems[static_cast<int>(kind)];
}

void RegisterEntryPoints(TLibraryKind kind, std::span<const TEntryPoint> entryPoints) {
  // Unloading unbinds the item's current span, so replacing the span while loaded would leave the
  // old slots pointing into the library.
  if (FFLoader().LibLoaded(kind))
    throw std::logic_error("RegisterEntryPoints: the library is loaded already");
  libraryItems[static_cast<int>(kind)].EntryPoints = entryPoints;
}

void BindEntryPoints(void* handle, const std::string& fileName,
                     std::span<const TEntryPoint> entryPoints) {
  for (const TEntryPoint& entry : entryPoints) {
    ::dlerror();
    void* address = ::dlsym(handle, entry.name);
    if (!address) {
      const char* format =
          entry.variable ? "Load variable %s@%s error: %s" : "Load function %s@%s error: %s";
      const std::string reason = dlErrorText();
      std::string text(format);
      // The three markers are filled in order with the entry name, the file name and the system's
      // reason.
      text.replace(text.find("%s"), 2, entry.name);
      text.replace(text.find("%s"), 2, fileName);
      text.replace(text.find("%s"), 2, reason);
      throw std::runtime_error(text);
    }
    *entry.slot = address;
  }
}

void UnbindEntryPoints(std::span<const TEntryPoint> entryPoints) {
  for (const TEntryPoint& entry : entryPoints)
    *entry.slot = nullptr;
}

std::string TFFmpegLoader::LibraryFileName(TLibraryKind kind) {
  switch (kind) {
    case TLibraryKind::LibC:
      return "libc.so.6";
    case TLibraryKind::LibSDL:
      return "libSDL2-2.0.so.0";
    default:
      break;
  }
  const TLibraryItem& item = LibraryItem(kind);
  std::string name = std::string("lib") + item.Name + ".so";
  // For example, base name "avutil" with major N gives "libavutil.so.N".
  if (item.Version >= 0) name += "." + std::to_string(item.Version);
  return name;
}

void* TFFmpegLoader::OpenFromFolder(const std::string& folder, const std::string& name,
                                    std::vector<void*>& dependencies, std::string& error) {
  void* handle = nullptr;
  // With no folder, or no such file in it, the bare name leaves the choice to the dynamic linker's
  // normal search.
  if (!folder.empty() && platform::fileExists(folder + name)) {
    // The folder's copies of the libraries this one needs are opened first,
    // so that the dynamic linker takes them instead of the system's.
    std::set<std::string> visited{name};
    OpenFolderDependencies(folder, folder + name, visited, dependencies);
    handle = ::dlopen((folder + name).c_str(), RTLD_NOW | RTLD_LOCAL);
  } else {
    handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (!handle) {
    error = dlErrorText();
    // Dependencies are closed in the reverse of their opening order and cleared, so a failed open
    // keeps nothing loaded.
    for (auto it = dependencies.rbegin(); it != dependencies.rend(); ++it)
      ::dlclose(*it);
    dependencies.clear();
  }
  return handle;
}

bool TFFmpegLoader::LoadLib(TLibraryKind kind) {
  TLibraryStatus& status = status_[static_cast<int>(kind)];
  const TLibraryItem& item = LibraryItem(kind);
  const std::string fileName = LibraryFileName(kind);

  // A handle survives only together with a completed bind, so calling LoadLib on a loaded kind
  // only reruns the post-load steps at the end.
  if (!status.Handle) {
    std::string folder;
    std::string name = fileName;
    // A file name with a folder part uses that folder; otherwise the configured library path, if
    // any, is searched first.
    if (auto slash = fileName.rfind('/'); slash != std::string::npos) {
      folder = fileName.substr(0, slash + 1);
      name = fileName.substr(slash + 1);
    }
    if (folder.empty() && !libraryPath_.empty())
      folder = platform::withTrailingSeparator(libraryPath_);
    std::string reason;
    status.Handle = OpenFromFolder(folder, name, status.Dependencies, reason);
    if (!status.Handle) {
      lastErrorMessage_ = "Load library " + folder + name + " error: " + reason;
      return false;
    }
  }

  if (!status.Bound) {
    try {
      BindEntryPoints(status.Handle, fileName, item.EntryPoints);
      // The registration runs inside the try, so an exception from it is handled like a missing
      // entry.
      if (item.Registration) item.Registration();
      status.Bound = true;
    } catch (const std::exception& error) {
      lastErrorMessage_ = error.what();
      // The entries bound before the missing one point into a library that
      // is about to go.
      UnbindEntryPoints(item.EntryPoints);
    }
  }

  if (!status.Bound) {
    // A failed bind also closes the handle and its dependencies.
    UnloadLib(kind);
    return false;
  }

  if (kind == TLibraryKind::LibAVUtil) {
    // av_max_alloc is called only here, because it needs avutil's entries bound.
    lib::av_max_alloc(kLargestLibraryBlock);
    if (InstallLogHook) FFLogger().InstallLibraryCallback();
  }
  if (kind == TLibraryKind::LibAVFormat) RegisterUnicodeProtocol();
  return true;
}

void TFFmpegLoader::UnloadLib(TLibraryKind kind) {
  TLibraryStatus& status = status_[static_cast<int>(kind)];
  // Slots are cleared before dlclose so that none points into unmapped code.
  if (status.Bound) {
    UnbindEntryPoints(LibraryItem(kind).EntryPoints);
    status.Bound = false;
  }
  if (status.Handle) {
    ::dlclose(status.Handle);
    status.Handle = nullptr;
  }
  for (auto it = status.Dependencies.rbegin(); it != status.Dependencies.rend(); ++it)
    ::dlclose(*it);
  status.Dependencies.clear();
}

bool TFFmpegLoader::LoadLibs(TLibrarySet set) {
  requireNotEmpty(set, "LoadLibs");
  for (int i = 0; i < kLibraryKindCount; ++i) {
    const auto kind = static_cast<TLibraryKind>(i);
    // Kinds load in enum order; any failure unloads the whole set, including kinds that were
    // loaded before this call.
    if (set.contains(kind) && !LoadLib(kind)) {
      UnloadLibs(set);
      return false;
    }
  }
  return true;
}

void TFFmpegLoader::UnloadLibs(TLibrarySet set) {
  requireNotEmpty(set, "UnloadLibs");
  for (int i = 0; i < kLibraryKindCount; ++i) {
    const auto kind = static_cast<TLibraryKind>(i);
    if (set.contains(kind)) UnloadLib(kind);
  }
}

bool TFFmpegLoader::LibLoaded(TLibraryKind kind) const {
  const TLibraryStatus& status = status_[static_cast<int>(kind)];
  // A kind counts as loaded only when its file is open and its entries are bound.
  return status.Handle != nullptr && status.Bound;
}

bool TFFmpegLoader::LibsLoaded(TLibrarySet set) const {
  requireNotEmpty(set, "LibsLoaded");
  for (int i = 0; i < kLibraryKindCount; ++i) {
    const auto kind = static_cast<TLibraryKind>(i);
    if (set.contains(kind) && !LibLoaded(kind)) return false;
  }
  return true;
}

TFFmpegLoader& FFLoader() {
  // A function-local static, constructed on the first call with thread-safe initialisation.
  static TFFmpegLoader loader;
  return loader;
}

std::mutex& CodecLock() {
  static std::mutex lock;
  return lock;
}

bool LoadCodecLibraries(const std::string& folder, TLibrarySet set, std::string& lastErrorMessage) {
  TFFmpegLoader& loader = FFLoader();
  // The folder stays set even when loading fails.
  loader.SetLibraryPath(folder);
  if (loader.LoadLibs(set)) return true;
  lastErrorMessage = loader.LastErrorMessage();
  return false;
}

std::string DefaultLibraryFolder() {
  return platform::programFolder() + "LibAV";
}

}  // namespace media
