// TFFmpegLoader: loads the codec libraries, SDL and the C library at run time, binds entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace media {

// The libraries the program loads at run time, in load order.
enum class TLibraryKind : std::uint8_t {
  LibAVCodec,
  LibAVDevice,
  LibAVFilter,
  LibAVFormat,
  LibAVUtil,
  LibSwScale,
  LibSwResample,
  LibC,
  LibSDL,
};
inline constexpr int kLibraryKindCount = 9;

// A set of library kinds; bit n stands for the kind of ordinal n.
class TLibrarySet {
 public:
  constexpr TLibrarySet() = default;
  constexpr TLibrarySet(std::initializer_list<TLibraryKind> kinds) {
    for (TLibraryKind kind : kinds)
      bits_ |= bit(kind);
  }
  constexpr bool contains(TLibraryKind kind) const { return (bits_ & bit(kind)) != 0; }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr std::uint16_t bits() const { return bits_; }
  constexpr TLibrarySet operator+(TLibrarySet other) const { return fromBits(bits_ | other.bits_); }
  constexpr bool operator==(const TLibrarySet&) const = default;

  static constexpr TLibrarySet fromBits(std::uint16_t bits) {
    TLibrarySet set;
    set.bits_ = bits;
    return set;
  }

 private:
  static constexpr std::uint16_t bit(TLibraryKind kind) {
    return static_cast<std::uint16_t>(1u << static_cast<unsigned>(kind));
  }
  std::uint16_t bits_ = 0;
};

// The libraries of the encoder component (and of the probe).
inline constexpr TLibrarySet EncoderLibraries{
    TLibraryKind::LibAVCodec, TLibraryKind::LibAVFilter, TLibraryKind::LibAVFormat,
    TLibraryKind::LibAVUtil,  TLibraryKind::LibSwScale,  TLibraryKind::LibSwResample,
    TLibraryKind::LibC};
// The libraries of the media player: the encoder's plus SDL.
inline constexpr TLibrarySet PlayerLibraries = EncoderLibraries + TLibrarySet{TLibraryKind::LibSDL};

// One entry point of a library: its exported name and the table slot that
// receives its address.
struct TEntryPoint {
  const char* name;
  void** slot;
  bool variable;  // a data symbol rather than a function
};

// Static description of one library.
struct TLibraryItem {
  TLibraryKind Kind;
  const char* Name;  // base name
  int Version;       // major version in the file name, -1 for none
  std::span<const TEntryPoint> EntryPoints;
  void (*Registration)();  // may be null
};

const TLibraryItem& LibraryItem(TLibraryKind kind);

// Resolves every entry point in the module, in order, into its slot. On the
// first missing one it throws std::runtime_error with "Load function %s@%s
// error: %s" (or "Load variable ...") naming the entry, the file and the
// system's text.
// Supplies the entry points of a library kind whose part of the table lives
// above this layer: the player library registers SDL's
// (media/player/SdlEntries.h). Until then the kind loads without binding
// anything. Called before the kind is loaded; throws std::logic_error when
// it is loaded.
void RegisterEntryPoints(TLibraryKind kind, std::span<const TEntryPoint> entryPoints);

void BindEntryPoints(void* handle, const std::string& fileName,
                     std::span<const TEntryPoint> entryPoints);
void UnbindEntryPoints(std::span<const TEntryPoint> entryPoints);

// The largest block the codec libraries may allocate at once, set when
// avutil is loaded: more than any picture up to 8K in 16-bit RGBA needs. A
// file that declares a larger block (a broken or hostile one, such as a WAV
// whose tag claims gigabytes) then fails to open, or goes without that part,
// instead of taking the memory.
constexpr std::size_t kLargestLibraryBlock = std::size_t{512} << 20;

// Loads the codec libraries, SDL and the C library at run time and binds the
// entry-point table (media/LibEntries.h, and SDL's registered part). One instance per process;
// loading and unloading happen in the main thread.
class TFFmpegLoader {
 public:
  TFFmpegLoader() = default;
  TFFmpegLoader(const TFFmpegLoader&) = delete;
  TFFmpegLoader& operator=(const TFFmpegLoader&) = delete;

  // lib + base name + ".so." + major, or the fixed names of the C library and SDL.
  static std::string LibraryFileName(TLibraryKind kind);

  bool LoadLib(TLibraryKind kind);
  void UnloadLib(TLibraryKind kind);
  // All or nothing: on the first failure the whole set is unloaded.
  bool LoadLibs(TLibrarySet set);
  void UnloadLibs(TLibrarySet set);
  bool LibLoaded(TLibraryKind kind) const;
  bool LibsLoaded(TLibrarySet set) const;

  // Folder searched before the system's own search.
  void SetLibraryPath(const std::string& folder) { libraryPath_ = folder; }
  const std::string& LibraryPath() const { return libraryPath_; }
  // Text of the last load failure; a later success does not clear it.
  const std::string& LastErrorMessage() const { return lastErrorMessage_; }

  // Installs the logger's callback whenever avutil has been loaded.
  bool InstallLogHook = true;

 private:
  struct TLibraryStatus {
    void* Handle = nullptr;
    bool Bound = false;
    // Libraries of the folder that this one needs, opened before it.
    std::vector<void*> Dependencies;
  };

  void* OpenFromFolder(const std::string& folder, const std::string& name,
                       std::vector<void*>& dependencies, std::string& error);

  std::string libraryPath_;
  std::string lastErrorMessage_;
  TLibraryStatus status_[kLibraryKindCount];
};

// The process-wide loader.
TFFmpegLoader& FFLoader();

// Held around every codec open and close and around stream probing.
std::mutex& CodecLock();

// A component's LoadCodecLibraries: sets the folder and loads the set. On
// failure the loader's text is copied into lastErrorMessage.
bool LoadCodecLibraries(const std::string& folder, TLibrarySet set, std::string& lastErrorMessage);

// The folder "LibAV" beside the program.
std::string DefaultLibraryFolder();

}  // namespace media
