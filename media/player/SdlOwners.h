#pragma once

// Owners of the SDL objects the player holds: each frees its object through
// the entry-point table (media/player/SdlEntries.h) when it goes.

#include <memory>
#include <utility>

#include "media/player/SdlEntries.h"

namespace media {

struct SdlWindowDeleter {
  // A window made from a foreign one (SDL_CreateWindowFrom) is only let go
  // of; the foreign window stays.
  void operator()(SDL_Window* window) const { lib::SDL_DestroyWindow(window); }
};
struct SdlRendererDeleter {
  void operator()(SDL_Renderer* renderer) const { lib::SDL_DestroyRenderer(renderer); }
};
struct SdlTextureDeleter {
  void operator()(SDL_Texture* texture) const { lib::SDL_DestroyTexture(texture); }
};

using SdlWindowPtr = std::unique_ptr<SDL_Window, SdlWindowDeleter>;
using SdlRendererPtr = std::unique_ptr<SDL_Renderer, SdlRendererDeleter>;
using SdlTexturePtr = std::unique_ptr<SDL_Texture, SdlTextureDeleter>;

// An opened audio device; closing it stops its callback (SDL waits for a
// running one to return).
class SdlAudioDevice {
 public:
  SdlAudioDevice() = default;
  explicit SdlAudioDevice(SDL_AudioDeviceID id) : id_(id) {}
  SdlAudioDevice(SdlAudioDevice&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  SdlAudioDevice& operator=(SdlAudioDevice&& other) noexcept {
    if (this != &other) reset(std::exchange(other.id_, 0));
    return *this;
  }
  ~SdlAudioDevice() { reset(); }

  SDL_AudioDeviceID get() const { return id_; }
  explicit operator bool() const { return id_ != 0; }
  void reset(SDL_AudioDeviceID id = 0) {
    if (id_ != 0) lib::SDL_CloseAudioDevice(id_);
    id_ = id;
  }

 private:
  SDL_AudioDeviceID id_ = 0;
};

// SDL started with SDL_Init; SDL_Quit when it goes (also after a failed
// start, which SDL asks for).
class SdlSession {
 public:
  explicit SdlSession(Uint32 flags) : started_(lib::SDL_Init(flags) >= 0) {}
  SdlSession(const SdlSession&) = delete;
  SdlSession& operator=(const SdlSession&) = delete;
  ~SdlSession() { lib::SDL_Quit(); }

  bool started() const { return started_; }

 private:
  bool started_;
};

// SDL keeps data per thread (the text of its last error, for one) and frees it
// by itself only for threads it made. Each thread of ours that calls SDL holds
// one of these for its whole life, so that its data goes with it.
class SdlThreadData {
 public:
  SdlThreadData() = default;
  SdlThreadData(const SdlThreadData&) = delete;
  SdlThreadData& operator=(const SdlThreadData&) = delete;
  ~SdlThreadData() { lib::SDL_TLSCleanup(); }
};

}  // namespace media
