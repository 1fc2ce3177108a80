/*
 * Builds snapshot picture files and writes them to the snapshot folder. EncodeBmp lays out BMP
 * headers and pixel rows by hand. EncodeJpeg compresses into memory through libjpeg and uses
 * TJpegError to turn a libjpeg fatal error into a thrown exception. SaveSnapshots reads the
 * settings and settles on a folder, falling back to the default one when needed. It encodes both
 * JPEG pictures first, then passes each chosen file to WriteFileReplacing, which writes a
 * temporary file beside the target and renames it over the final name.
 */
#include "app/Snapshots.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <jpeglib.h>

#include "app/Folders.h"
#include "platform/Paths.h"
#include "platform/ScopeGuard.h"
#include "profiles/ProfileList.h"

namespace app {

namespace {

constexpr const char* kWarningCaption = "Warning";

// Stores the low byte first, so 24 becomes 0x18, 0x00. The caller must have sized `out` so that at
// + 1 is in range.
void PutLE16(std::vector<unsigned char>& out, std::size_t at, unsigned value) {
  out[at] = static_cast<unsigned char>(value & 0xFF);
  out[at + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

// Byte i receives bits 8i to 8i+7, so 54 (0x36) becomes 36 00 00 00.
void PutLE32(std::vector<unsigned char>& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out[at + i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}

// libjpeg reports fatal errors through error_exit, which by default ends the
// process; this one jumps back to the encoder instead.
struct TJpegError {
  jpeg_error_mgr Manager{};
  std::jmp_buf Back{};
  char Message[JMSG_LENGTH_MAX] = {};
};

// The cast is valid because info->err points at Manager (see jpeg_std_error below), which is the
// first member of the struct. The message is formatted before the jump because EncodeJpeg reads it
// after CompressJpeg returns false.
void JpegErrorExit(j_common_ptr info) {
  auto* error = reinterpret_cast<TJpegError*>(info->err);
  (*info->err->format_message)(info, error->Message);
  std::longjmp(error->Back, 1);
}

// The C part of the encoding, kept free of objects with destructors so that
// the jump back from an error skips nothing. Returns false on an error.
bool CompressJpeg(const platform::Bitmap24& picture, int quality, TJpegError& error,
                  unsigned char** buffer, unsigned long* size) {
  jpeg_compress_struct info{};
  info.err = jpeg_std_error(&error.Manager);
  error.Manager.error_exit = JpegErrorExit;
  // setjmp returns 0 on the direct call. It returns 1 when JpegErrorExit jumps back, and then the
  // compressor's memory is released before reporting failure.
  if (setjmp(error.Back)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  // libjpeg allocates *buffer and grows it as it writes. EncodeJpeg releases it with std::free on
  // both the success and the failure path.
  jpeg_mem_dest(&info, buffer, size);
  info.image_width = static_cast<JDIMENSION>(picture.width());
  info.image_height = static_cast<JDIMENSION>(picture.height());
  info.input_components = 3;
  // Each scanline holds blue, green, red bytes. EncodeBmp copies the same rows unchanged into a
  // BMP, which uses that byte order.
  info.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&info);
  // TRUE limits the quantization tables to baseline-compatible values.
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // The cast only fits libjpeg's non-const row type. Rows are passed one at a time until
    // next_scanline reaches the height.
    JSAMPROW row = const_cast<JSAMPROW>(picture.scanLine(static_cast<int>(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

// Writes `bytes` to a temporary file beside `path` and renames it over `path`.
void WriteFileReplacing(const std::string& path, const std::vector<unsigned char>& bytes) {
  const std::filesystem::path target(path);
  // For "/out/Snapshot_full.bmp" the pattern is "/out/.Snapshot_full.bmp.XXXXXX". Keeping it in
  // the same folder keeps the later rename within one file system.
  std::string pattern =
      (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  // mkstemp replaces the X characters in `pattern` itself, which is why `pattern` is not const.
  // The resulting name is then used by chmod, rename and the cleanup guard.
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    throw std::runtime_error("Cannot write snapshot file " + path + ": " + std::strerror(errno));
  }
  // Until Dismiss, every exit from this function, including the throws below, removes the
  // temporary file.
  auto removeTemporary = platform::ScopeGuard([&] { ::unlink(pattern.c_str()); });
  std::size_t done = 0;
  int failure = 0;
  // write may store fewer bytes than asked, so the loop resumes at `done`. An interrupted call is
  // retried, and any other error stops the loop with its errno kept.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // The data is flushed to disk before the rename makes it visible under the final name. Only the
  // first error is kept.
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  // close runs even after an earlier failure, so the descriptor never leaks.
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0) {
    // mkstemp makes the file readable by its owner only; a picture is an
    // ordinary document.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(pattern.c_str(), 0666 & ~mask);
    if (::rename(pattern.c_str(), path.c_str()) != 0) failure = errno;
  }
  if (failure != 0) {
    throw std::runtime_error("Cannot write snapshot file " + path + ": " + std::strerror(failure));
  }
  // Reached only after the rename succeeded, when the temporary name no longer exists.
  removeTemporary.Dismiss();
}

// Uses the error_code overloads, so nothing here throws. It returns true only if a directory is
// actually there after the create attempt, which rules out a path naming an ordinary file.
bool FolderExistsOrCreated(const std::string& folder) {
  if (folder.empty()) return false;
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return true;
  std::filesystem::create_directories(folder, error);
  return !error && std::filesystem::is_directory(folder, error);
}

}  // namespace

// The output is a 14-byte file header, a 40-byte info header, then one row per `stride` bytes.
// Bytes past width*3 in each row stay zero from the vector's fill.
std::vector<unsigned char> EncodeBmp(const platform::Bitmap24& picture) {
  constexpr std::size_t kHeaders = 14 + 40;
  const std::size_t stride =
      static_cast<std::size_t>(platform::Bitmap24::strideFor(picture.width()));
  const std::size_t imageSize = stride * static_cast<std::size_t>(picture.height());
  std::vector<unsigned char> out(kHeaders + imageSize, 0);
  out[0] = 'B';
  out[1] = 'M';
  // The total file size goes at offset 2, and offset 10 holds 54, where the pixels start.
  PutLE32(out, 2, static_cast<std::uint32_t>(out.size()));
  PutLE32(out, 10, kHeaders);
  PutLE32(out, 14, 40);
  PutLE32(out, 18, static_cast<std::uint32_t>(picture.width()));
  PutLE32(out, 22, static_cast<std::uint32_t>(picture.height()));  // positive: bottom-up rows
  PutLE16(out, 26, 1);
  PutLE16(out, 28, 24);
  PutLE32(out, 30, 0);  // no compression
  PutLE32(out, 34, static_cast<std::uint32_t>(imageSize));
  PutLE32(out, 38, 2835);  // 72 dots per inch
  PutLE32(out, 42, 2835);
  const std::size_t rowBytes = static_cast<std::size_t>(picture.width()) * 3;
  for (int y = 0; y < picture.height(); ++y) {
    // Picture row y lands in slot height-1-y. With height 2, row 0 goes to 54+stride and row 1 to
    // 54.
    const std::size_t at = kHeaders + stride * static_cast<std::size_t>(picture.height() - 1 - y);
    std::memcpy(out.data() + at, picture.scanLine(y), rowBytes);
  }
  return out;
}

// The buffer is freed whether or not encoding succeeded. On failure, the message that
// JpegErrorExit filled in becomes the exception text.
std::vector<unsigned char> EncodeJpeg(const platform::Bitmap24& picture, int quality) {
  TJpegError error;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool ok = CompressJpeg(picture, quality, error, &buffer, &size);
  std::vector<unsigned char> out;
  if (ok) out.assign(buffer, buffer + size);
  std::free(buffer);
  if (!ok)
    throw std::runtime_error(std::string("Cannot encode the JPEG picture: ") + error.Message);
  return out;
}

TSnapshotResult SaveSnapshots(profiles::IniFile& settings, const platform::Bitmap24& full,
                              const platform::Bitmap24& small, profiles::UserPrompts& prompts) {
  const std::string section = profiles::kSettingsSection;
  std::string folder = settings.ReadString(section, kSnapshotFolderKey, DefaultOutputFolder());
  // The result of creating the fallback folder is not checked. If it fails, the first file write
  // below throws.
  if (!FolderExistsOrCreated(folder)) {
    const std::string fallback = DefaultOutputFolder();
    // The program's fixed text, the missing blank after the point included.
    prompts.ShowMessage(kWarningCaption, "Cannot create output directory:" + folder +
                                             ".It will create default directory " + fallback + "!");
    std::error_code ignored;
    std::filesystem::create_directories(fallback, ignored);
    profiles::LogIfNotWritten(settings.WriteString(section, kSnapshotFolderKey, fallback), settings,
                              kSnapshotFolderKey);
    folder = fallback;
  }

  // Only the value 1 counts as on, and an empty picture turns off all of its files.
  const bool fullOn = settings.ReadInteger(section, "snapFullSize", 1) == 1 && !full.empty();
  const bool smallOn = settings.ReadInteger(section, "snapSmallSize", 1) == 1 && !small.empty();
  const bool bmpOn = settings.ReadInteger(section, "snapBmp", 1) == 1;
  const bool jpgOn = settings.ReadInteger(section, "snapJpg", 1) == 1;
  // Out-of-range stored values are clamped, so 0 becomes 1 and 150 becomes 100.
  int quality = settings.ReadInteger(section, "jpgCmp", 30);
  if (quality < 1) quality = 1;
  if (quality > 100) quality = 100;

  TSnapshotResult result;
  result.Folder = platform::withTrailingSeparator(folder);
  // A path is added to Files only after its rename succeeded. A throw from any write leaves the
  // files already written in place.
  auto write = [&](const char* name, const std::vector<unsigned char>& bytes) {
    const std::string path = result.Folder + name;
    WriteFileReplacing(path, bytes);
    result.Files.push_back(path);
  };
  // The JPEG pictures are encoded before anything is written, so an encoder
  // failure leaves every file as it was.
  std::vector<unsigned char> fullJpeg, smallJpeg;
  if (jpgOn && fullOn) fullJpeg = EncodeJpeg(full, quality);
  if (jpgOn && smallOn) smallJpeg = EncodeJpeg(small, quality);
  // BMP data is encoded just before it is written, because that encoder has no failure path.
  if (fullOn && bmpOn) write(kSnapFullBmp, EncodeBmp(full));
  if (smallOn && bmpOn) write(kSnapSmallBmp, EncodeBmp(small));
  if (fullOn && jpgOn) write(kSnapFullJpg, fullJpeg);
  if (smallOn && jpgOn) write(kSnapSmallJpg, smallJpeg);
  return result;
}

}  // namespace app
