/*
 * Provides a "memory" protocol that serves the buffer last given to ServeFromMemory, plus one-time
 * library setup, a per-process output folder and an aborting failure report. Each open adds a
 * Reader holding its own read position, and the protocol context's priv_data points at it until
 * close removes it. Every reader shares the same global bytes, so ServeFromMemory must be called
 * before an input is opened.
 */
#include "tests/fuzz/FuzzSupport.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>

#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "media/LibEntries.h"
#include "media/UnicodeProtocol.h"

namespace fuzzsupport {
namespace {

const std::uint8_t* g_data = nullptr;
std::size_t g_size = 0;

struct Reader {
  std::size_t position = 0;
};
// A std::list keeps each Reader's address fixed while other readers are added or removed, so
// priv_data stays valid.
std::list<Reader> g_readers;  // one per open address

int memoryOpen(media::TProtocolContext* context, const char*, int flags) {
  // Only read-only opens are accepted, which matches memoryWrite always failing.
  if (flags != media::kProtocolReadOnly) return -1;
  context->priv_data = &g_readers.emplace_back();
  return 0;
}

int memoryRead(media::TProtocolContext* context, std::uint8_t* buffer, int size) {
  auto* reader = static_cast<Reader*>(context->priv_data);
  // A seek may leave the position past the end. With g_size 100 and position 150, left is 0 and
  // the read returns 0 bytes.
  const std::size_t left = g_size - std::min(g_size, reader->position);
  const std::size_t count = std::min<std::size_t>(left, static_cast<std::size_t>(size));
  if (count > 0) std::memcpy(buffer, g_data + reader->position, count);
  reader->position += count;
  return static_cast<int>(count);
}

int memoryWrite(media::TProtocolContext*, const std::uint8_t*, int) {
  return -1;
}

std::int64_t memorySeek(media::TProtocolContext* context, std::int64_t position, int whence) {
  auto* reader = static_cast<Reader*>(context->priv_data);
  // A size query returns the buffer length without moving the position.
  if (whence == media::kProtocolSeekSize) return static_cast<std::int64_t>(g_size);
  std::int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<std::int64_t>(reader->position);
  if (whence == SEEK_END) base = static_cast<std::int64_t>(g_size);
  const std::int64_t target = base + position;
  // Negative targets are refused, but positions beyond the end are kept and then read as empty.
  if (target < 0) return -1;
  reader->position = static_cast<std::size_t>(target);
  return target;
}

int memoryClose(media::TProtocolContext* context) {
  auto* reader = static_cast<Reader*>(context->priv_data);
  // The reader is removed by its address, since positions of different readers may be equal.
  g_readers.remove_if([&](const Reader& r) { return &r == reader; });
  context->priv_data = nullptr;
  return 0;
}

const media::TCustomProtocol kMemoryProtocol{"memory",    memoryOpen, memoryRead,
                                             memoryWrite, memorySeek, memoryClose};

}  // namespace

void LoadLibraries() {
  // The static lambda runs once per process, so repeated calls neither reload the libraries nor
  // register the protocols again.
  static const bool loaded = [] {
    if (!media::FFLoader().LoadLibs(media::EncoderLibraries)) {
      std::fprintf(stderr, "fuzz: %s\n", media::FFLoader().LastErrorMessage().c_str());
      std::abort();
    }
    media::lib::av_log_set_level(AV_LOG_QUIET);
    media::FFLogger().SetLogLevel(media::llQuiet);
    media::FFLogger().SetTriggerEventInMainThread(false);
    media::RegisterUnicodeProtocol();
    media::RegisterProtocol(&kMemoryProtocol);
    return true;
  }();
  (void)loaded;
}

void ServeFromMemory(const std::uint8_t* data, std::size_t size) {
  g_data = data;
  g_size = size;
}

const std::string& OutputFolder() {
  static const std::string folder = [] {
    // mkdtemp replaces the X characters in place and creates the folder, giving each process a
    // folder of its own.
    char pattern[] = "/tmp/tarvex-fuzz-XXXXXX";
    if (!::mkdtemp(pattern)) Fail("no temporary folder");
    return std::string(pattern) + "/";
  }();
  return folder;
}

void Fail(const std::string& message) {
  std::fprintf(stderr, "fuzz property broken: %s\n", message.c_str());
  std::abort();
}

}  // namespace fuzzsupport
