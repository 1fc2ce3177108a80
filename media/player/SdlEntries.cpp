#include "media/player/SdlEntries.h"

#include "media/FFmpegLoader.h"

namespace media::lib {

#define TARVEX_DEFINE_FUNCTION(name) decltype(&::name) name = nullptr;
TARVEX_SDL_FUNCTIONS(TARVEX_DEFINE_FUNCTION)
#undef TARVEX_DEFINE_FUNCTION

}  // namespace media::lib

namespace media {
namespace {

#define TARVEX_FUNCTION_ENTRY(name) TEntryPoint{#name, reinterpret_cast<void**>(&lib::name), false},
const TEntryPoint kSdlEntries[] = {TARVEX_SDL_FUNCTIONS(TARVEX_FUNCTION_ENTRY)};
#undef TARVEX_FUNCTION_ENTRY

// Every program that calls an SDL entry links this file (it defines the
// entries), so the list is registered before main runs.
[[maybe_unused]] const bool kRegistered = (RegisterSdlEntryPoints(), true);

}  // namespace

void RegisterSdlEntryPoints() {
  if (LibraryItem(TLibraryKind::LibSDL).EntryPoints.data() == kSdlEntries) return;
  RegisterEntryPoints(TLibraryKind::LibSDL, kSdlEntries);
}

}  // namespace media
