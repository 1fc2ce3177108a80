/*
 * Serves the codec libraries' byte I/O either through avio_open or through one of the program's
 * own protocols. For a protocol address, Open wraps the protocol's url_open, read, write, seek and
 * close in a custom AVIOContext whose opaque is the LibraryIO itself, and the three static
 * callbacks translate protocol results into AVERROR codes. Close undoes whichever of the two paths
 * Open took. OpenFormatInput hands such a context to avformat_open_input, and ErrorString turns
 * AVERROR codes into text.
 */
#include "media/LibraryIO.h"

#include <cerrno>
#include <cstdio>

#include "media/LibEntries.h"
#include "media/LibPointers.h"

namespace media {
namespace {

// Size of the buffer that av_malloc gives each custom AVIOContext; the library may replace it
// later, which is why Close frees context_->buffer.
constexpr int kBufferSize = 32768;

}  // namespace

int LibraryIO::ReadPacket(void* opaque, std::uint8_t* buffer, int size) {
  auto* io = static_cast<LibraryIO*>(opaque);
  const int n = io->protocol_->url_read(&io->protocolContext_, buffer, size);
  if (n < 0) return AVERROR(EIO);
  // A read of zero bytes is reported as end of file; any negative protocol result becomes EIO.
  return n == 0 ? AVERROR_EOF : n;
}

int LibraryIO::WritePacket(void* opaque, std::uint8_t* buffer, int size) {
  auto* io = static_cast<LibraryIO*>(opaque);
  // errno is cleared first, so that a value left over from an earlier call is not blamed on this
  // write.
  errno = 0;
  const int n = io->protocol_->url_write(&io->protocolContext_, buffer, size);
  // The system's reason (a full disk) travels on to the message.
  if (n < 0) return AVERROR(errno > 0 ? errno : EIO);
  return n;
}

std::int64_t LibraryIO::SeekPacket(void* opaque, std::int64_t offset, int whence) {
  auto* io = static_cast<LibraryIO*>(opaque);
  const std::int64_t result =
      io->protocol_->url_seek(&io->protocolContext_, offset, whence & ~AVSEEK_FORCE);
  return result < 0 ? AVERROR(EIO) : result;
}

int LibraryIO::Open(const std::string& address, int flags, std::unique_ptr<LibraryIO>& io) {
  // io is emptied first, so after any failure the caller's io is null.
  io.reset();
  auto result = std::make_unique<LibraryIO>(Token{});
  // writing_ is set on both paths; Close relies on it to flush and to check the write error.
  result->writing_ = (flags & AVIO_FLAG_WRITE) != 0;
  result->protocol_ = FindProtocolFor(address);
  if (!result->protocol_) {
    const int error = lib::avio_open(&result->context_, address.c_str(), flags);
    if (error < 0) return error;
    io = std::move(result);
    return 0;
  }

  int protocolFlags = kProtocolReadOnly;
  // READ_WRITE holds both bits, so it has to be tested before the single write bit.
  if ((flags & AVIO_FLAG_READ_WRITE) == AVIO_FLAG_READ_WRITE)
    protocolFlags = kProtocolReadWrite;
  else if (flags & AVIO_FLAG_WRITE)
    protocolFlags = kProtocolWriteOnly;
  const int openResult =
      result->protocol_->url_open(&result->protocolContext_, address.c_str(), protocolFlags);
  if (openResult < 0) {
    result->protocol_ = nullptr;
    // A url_open result of -2 becomes ENOENT and every other failure becomes EIO; clearing
    // protocol_ keeps the destructor from closing a protocol that never opened.
    return openResult == -2 ? AVERROR(ENOENT) : AVERROR(EIO);
  }

  auto* buffer = static_cast<unsigned char*>(lib::av_malloc(kBufferSize));
  result->context_ =
      buffer ? lib::avio_alloc_context(buffer, kBufferSize, result->writing_ ? 1 : 0, result.get(),
                                       ReadPacket, WritePacket, SeekPacket)
             : nullptr;
  if (!result->context_) {
    // av_free ignores a null buffer, so this cleanup serves both a failed allocation and a failed
    // context.
    lib::av_free(buffer);
    result->protocol_->url_close(&result->protocolContext_);
    result->protocol_ = nullptr;
    return AVERROR(ENOMEM);
  }
  io = std::move(result);
  return 0;
}

int LibraryIO::Close() {
  if (!context_) return 0;
  int result = 0;
  // A write that failed while flushing the last buffer is a failed close:
  // avio_closep alone would not say so.
  if (writing_) lib::avio_flush(context_);
  // The flush records a failed write in context_->error rather than returning it.
  if (writing_ && context_->error < 0) result = context_->error;
  if (!protocol_) {
    const int closed = lib::avio_closep(&context_);
    return result < 0 ? result : closed;
  }
  // avio_context_free does not free the buffer, so the buffer is freed first through the context,
  // which holds the current one.
  lib::av_freep(&context_->buffer);
  lib::avio_context_free(&context_);
  // A failed protocol close counts only when the flush succeeded, so the first error is the one
  // returned.
  if (protocol_->url_close(&protocolContext_) < 0 && result == 0) result = AVERROR(EIO);
  protocol_ = nullptr;
  return result;
}

LibraryIO::~LibraryIO() {
  Close();
}

int OpenFormatInput(AVFormatContext** context, const std::string& address,
                    const AVInputFormat* format, AVDictionary** options,
                    std::unique_ptr<LibraryIO>& io) {
  io.reset();
  *context = nullptr;
  // Addresses that none of the program's protocols serve go straight to the library, which then
  // owns the I/O; io stays empty.
  if (!FindProtocolFor(address))
    return lib::avformat_open_input(context, address.c_str(), format, options);

  std::unique_ptr<LibraryIO> opened;
  if (const int error = LibraryIO::Open(address, AVIO_FLAG_READ, opened); error < 0) return error;
  AVFormatContext* formatContext = lib::avformat_alloc_context();
  if (!formatContext) return AVERROR(ENOMEM);
  formatContext->pb = opened->context();
  formatContext->flags |= AVFMT_FLAG_CUSTOM_IO;
  // On failure avformat_open_input frees the context but leaves the custom I/O alone.
  const int error = lib::avformat_open_input(&formatContext, address.c_str(), format, options);
  // On this failure the library has already freed formatContext, and opened closes the custom I/O
  // as it goes out of scope.
  if (error < 0) return error;
  *context = formatContext;
  io = std::move(opened);
  return 0;
}

std::string ErrorString(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (lib::av_strerror(code, text, sizeof text) < 0)
    std::snprintf(text, sizeof text, "Error number %d occurred", code);
  return text;
}

}  // namespace media
