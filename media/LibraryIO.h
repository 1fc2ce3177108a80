// LibraryIO: opening files for the codec libraries, "unicode:" names included.
#pragma once

#include <memory>
#include <string>

#include "media/UnicodeProtocol.h"

struct AVIOContext;
struct AVFormatContext;
struct AVInputFormat;
struct AVDictionary;

namespace media {

// Byte I/O for the codec libraries on an address that may belong to one of
// the program's own protocols (such as "unicode:"), which the libraries do
// not know: those are served through a custom AVIOContext, every other
// address through avio_open. Closes what it opened when destroyed.
class LibraryIO {
 public:
  ~LibraryIO();
  LibraryIO(const LibraryIO&) = delete;
  LibraryIO& operator=(const LibraryIO&) = delete;

  // flags: AVIO_FLAG_READ, AVIO_FLAG_WRITE or AVIO_FLAG_READ_WRITE. Returns 0
  // or a negative AVERROR code.
  static int Open(const std::string& address, int flags, std::unique_ptr<LibraryIO>& io);

  AVIOContext* context() const { return context_; }
  // True when served by one of the program's protocols.
  bool custom() const { return protocol_ != nullptr; }

  // Flushes and closes; returns 0 or a negative AVERROR code. Called by the
  // destructor when not called before.
  int Close();

 private:
  struct Token {};

 public:
  explicit LibraryIO(Token) {}

 private:
  static int ReadPacket(void* opaque, std::uint8_t* buffer, int size);
  static int WritePacket(void* opaque, std::uint8_t* buffer, int size);
  static std::int64_t SeekPacket(void* opaque, std::int64_t offset, int whence);

  AVIOContext* context_ = nullptr;
  const TCustomProtocol* protocol_ = nullptr;
  TProtocolContext protocolContext_;
  bool writing_ = false;
};

// avformat_open_input for an address that may be served by one of the
// program's protocols: io receives the custom context (it must outlive the
// format context: close the input before destroying io). Returns 0 or a
// negative AVERROR code; on failure *context is null.
int OpenFormatInput(AVFormatContext** context, const std::string& address,
                    const AVInputFormat* format, AVDictionary** options,
                    std::unique_ptr<LibraryIO>& io);

}  // namespace media
