#pragma once

// SDL's part of the entry-point table: one typed pointer per SDL function the
// player calls, reached as media::lib::SDL_name like the codec libraries' entries
// (media/LibEntries.h). SDL is loaded at run time by the loader, never
// linked; this library registers the list with the loader (done by
// RegisterSdlEntryPoints, which the player calls before loading and which
// also runs when the program starts).
//
// The list is an X-macro: X(name) for a function, typed by the declaration
// in SDL's own header. Every entry is one the player calls (the test
// entry_points_have_callers checks it).

#include <SDL.h>

// clang-format off
#define TARVEX_SDL_FUNCTIONS(X) \
  X(SDL_Init) X(SDL_Quit) X(SDL_GetError) X(SDL_SetHint) X(SDL_GetCurrentAudioDriver) \
  X(SDL_OpenAudioDevice) X(SDL_PauseAudioDevice) X(SDL_CloseAudioDevice) X(SDL_MixAudioFormat) \
  X(SDL_GetCurrentVideoDriver) X(SDL_PollEvent) X(SDL_PushEvent) X(SDL_EventState) \
  X(SDL_CreateWindow) X(SDL_CreateWindowFrom) X(SDL_DestroyWindow) X(SDL_GetWindowSize) \
  X(SDL_SetWindowSize) X(SDL_GetWindowID) X(SDL_CreateRenderer) X(SDL_DestroyRenderer) \
  X(SDL_RenderClear) X(SDL_RenderCopy) X(SDL_RenderPresent) X(SDL_RenderFillRects) \
  X(SDL_SetRenderDrawColor) X(SDL_CreateTexture) X(SDL_DestroyTexture) X(SDL_UpdateTexture) \
  X(SDL_UpdateYUVTexture) X(SDL_GetDesktopDisplayMode) X(SDL_TLSCleanup)
// clang-format on

namespace media::lib {

#define TARVEX_DECLARE_FUNCTION(name) extern decltype(&::name) name;
TARVEX_SDL_FUNCTIONS(TARVEX_DECLARE_FUNCTION)
#undef TARVEX_DECLARE_FUNCTION

}  // namespace media::lib

namespace media {

// Hands the SDL list to the loader for TLibraryKind::LibSDL. Repeating it
// does no harm; it must happen while SDL is not loaded.
void RegisterSdlEntryPoints();

}  // namespace media
