/*
 * Checks when a file name must take the "unicode:utf8:" route and that the route's protocol really
 * moves the bytes. NeedsUnicodeName depends on LC_CTYPE, so each name test pins the locale with
 * ScopedLocale. ToLibraryName adds the prefix only when it is needed, FromLibraryName strips it,
 * and both are held to kMaxLibraryNameBytes. The UnicodeRoute fixture loads the libraries, makes a
 * per-process folder and a file name containing bytes that are invalid UTF-8. Its tests write
 * through the route, read the file back directly, and then seek, read, truncate and demux through
 * the same protocol.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/FFmpegLoader.h"
#include "media/LibEntries.h"
#include "media/LibraryIO.h"
#include "media/UnicodeProtocol.h"

namespace {

namespace fs = std::filesystem;

// Switches LC_CTYPE for the life of the object.
class ScopedLocale {
 public:
  // setlocale with nullptr only queries the current name. The name is copied into a std::string
  // because the next setlocale call may overwrite the buffer it was returned in.
  explicit ScopedLocale(const char* name) : old_(std::setlocale(LC_CTYPE, nullptr)) {
    // ok_ is false when the locale is not installed; each test asserts on it before relying on the
    // switch.
    ok_ = std::setlocale(LC_CTYPE, name) != nullptr;
  }
  // Restores the saved locale even when the switch failed, so a failed test leaves no locale
  // behind for later tests.
  ~ScopedLocale() { std::setlocale(LC_CTYPE, old_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string old_;
  bool ok_;
};

// The bytes 0xff and 0xfe never occur in valid UTF-8, so this name fails validation in any UTF-8
// locale.
const std::string kInvalidUtf8 = "/tmp/clip\xff\xfe.mp4";

// In a UTF-8 locale, valid names, non-ASCII ones included, are passed through unchanged. Only
// invalid byte sequences need the route, and only when the name does not start with one of the
// listed protocol prefixes.
TEST(UnicodeNames, NeedsUnicodeNameInAUtf8Locale) {
  ScopedLocale locale("C.UTF-8");
  ASSERT_TRUE(locale.ok());
  struct Case {
    std::string name;
    bool needs;
  };
  const Case cases[] = {
      {"/home/u/video.mp4", false},
      {"/home/u/vidéo ünïcode 视频.mp4", false},
      {kInvalidUtf8, true},
      {"http://host/\xff", false},  // protocol addresses are never rewritten
      {"pipe:\xff", false},
      {"unicode:utf8:/x\xff", false},
      {"udp:\xff", false},
      {"HTTP:\xff", true},  // the prefix list is case-sensitive
      {"file:\xff", true},
  };
  // Streaming c.name labels which case failed.
  for (const Case& c : cases)
    EXPECT_EQ(media::NeedsUnicodeName(c.name), c.needs) << c.name;
}

// Under the plain "C" locale, any non-ASCII byte forces the route, while a pure ASCII name with
// spaces does not.
TEST(UnicodeNames, NamesOutsideAnAsciiLocaleNeedTheRoute) {
  ScopedLocale locale("C");
  ASSERT_TRUE(locale.ok());
  EXPECT_FALSE(media::NeedsUnicodeName("/tmp/plain name.avi"));
  EXPECT_TRUE(media::NeedsUnicodeName("/tmp/vidéo.avi"));
  EXPECT_EQ(media::ToLibraryName("/tmp/vidéo.avi"), "unicode:utf8:/tmp/vidéo.avi");
  EXPECT_EQ(media::ToLibraryName("/tmp/plain name.avi"), "/tmp/plain name.avi");
}

// The prefix is 13 bytes long. FromLibraryName strips it only when at least one byte follows, so
// the bare prefix comes back unchanged.
TEST(UnicodeNames, ToAndFromLibraryName) {
  ScopedLocale locale("C.UTF-8");
  ASSERT_TRUE(locale.ok());
  EXPECT_EQ(media::ToLibraryName("/a/vidéo.mp4"), "/a/vidéo.mp4");
  EXPECT_EQ(media::ToLibraryName(kInvalidUtf8), "unicode:utf8:" + kInvalidUtf8);
  EXPECT_EQ(media::FromLibraryName("unicode:utf8:" + kInvalidUtf8), kInvalidUtf8);
  EXPECT_EQ(media::FromLibraryName("unicode:utf8:"), "unicode:utf8:");  // 13 bytes: not an address
  EXPECT_EQ(media::FromLibraryName("unicode:utf8:x"), "x");
  EXPECT_EQ(media::FromLibraryName("/a/vidéo.mp4"), "/a/vidéo.mp4");
}

TEST(UnicodeNames, ResultNeverExceedsTheLimit) {
  ScopedLocale locale("C.UTF-8");
  // A name of exactly the limit is accepted because it needs no prefix; one byte more throws
  // std::length_error.
  const std::string longest(media::kMaxLibraryNameBytes, 'a');
  EXPECT_EQ(media::ToLibraryName(longest).size(), media::kMaxLibraryNameBytes);
  EXPECT_THROW(media::ToLibraryName(longest + "a"), std::length_error);
  // The prefix counts too.
  const std::string invalid = "\xff" + std::string(media::kMaxLibraryNameBytes - 13, 'a');
  // The string is 1 + (limit - 13) bytes, and adding the 13-byte prefix makes limit + 1, one byte
  // over, so it throws.
  EXPECT_THROW(media::ToLibraryName(invalid), std::length_error);
}

class UnicodeRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loads the encoder library set; on failure the loader's message is printed with the
    // assertion.
    ASSERT_TRUE(media::FFLoader().LoadLibs(media::EncoderLibraries))
        << media::FFLoader().LastErrorMessage();
    // Putting the process id in the folder name keeps concurrent runs apart; TearDown removes the
    // whole folder.
    folder_ = fs::temp_directory_path() / ("tarvex-unicode-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    // This name mixes invalid UTF-8 bytes with a non-ASCII character, so it can reach the file
    // only through the route.
    path_ = folder_.string() + "/n\xff\xfe-é.bin";
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Reads the file with std::ifstream, bypassing the route, so that what the route wrote can be
  // compared byte for byte.
  std::string fileBytes() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  void writeThroughRoute(const std::string& bytes) {
    std::unique_ptr<media::LibraryIO> io;
    // custom() being true shows the route's own context was chosen. The temporary copy of bytes
    // gives write_packet the non-const buffer it takes.
    ASSERT_EQ(media::LibraryIO::Open("unicode:utf8:" + path_, AVIO_FLAG_WRITE, io), 0);
    ASSERT_TRUE(io->custom());
    // Straight through the context's own write callback, as the muxers' writes end up.
    AVIOContext* context = io->context();
    // The callback must accept the whole buffer in one call, and Close must succeed for the data
    // to be on disk.
    ASSERT_EQ(context->write_packet(context->opaque,
                                    reinterpret_cast<std::uint8_t*>(std::string(bytes).data()),
                                    static_cast<int>(bytes.size())),
              static_cast<int>(bytes.size()));
    EXPECT_EQ(io->Close(), 0);
  }

  fs::path folder_;
  std::string path_;
};

// Registers twice, then walks the protocol list counting entries named "unicode". FindProtocolFor
// matches by prefix and returns nullptr for a plain path.
TEST_F(UnicodeRoute, RegisteringTwiceKeepsOneProtocol) {
  media::RegisterUnicodeProtocol();
  media::RegisterUnicodeProtocol();
  int count = 0;
  for (auto* p = media::ProtocolNext(nullptr); p; p = media::ProtocolNext(p))
    count += std::strcmp(p->name, "unicode") == 0;
  EXPECT_EQ(count, 1);
  EXPECT_EQ(media::FindProtocolFor("unicode:utf8:/x"), &media::UnicodeProtocol());
  EXPECT_EQ(media::FindProtocolFor("/plain/file"), nullptr);
}

// The pattern i * 7 + 3, cut to a byte, makes neighbouring positions differ, so a wrong seek shows
// up in the comparison.
TEST_F(UnicodeRoute, WriteReadSeekAndSize) {
  std::string bytes(100000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i * 7 + 3);
  writeThroughRoute(bytes);
  ASSERT_EQ(fileBytes(), bytes);

  std::unique_ptr<media::LibraryIO> io;
  ASSERT_EQ(media::LibraryIO::Open("unicode:utf8:" + path_, AVIO_FLAG_READ, io), 0);
  AVIOContext* context = io->context();
  EXPECT_EQ(media::lib::avio_size(context), 100000);
  // The context's own callbacks, as the demuxers' reads end up.
  ASSERT_EQ(context->seek(context->opaque, 77777, SEEK_SET), 77777);
  unsigned char chunk[16];
  ASSERT_EQ(context->read_packet(context->opaque, chunk, sizeof chunk), 16);
  EXPECT_EQ(std::memcmp(chunk, bytes.data() + 77777, 16), 0);
  ASSERT_EQ(context->seek(context->opaque, 99990, SEEK_SET), 99990);
  // Seeking to 99990 leaves 10 of the 100000 bytes, so a 16-byte read returns 10 and the next read
  // returns AVERROR_EOF.
  EXPECT_EQ(context->read_packet(context->opaque, chunk, sizeof chunk), 10);
  EXPECT_EQ(context->read_packet(context->opaque, chunk, sizeof chunk), AVERROR_EOF);
}

// Raw protocol calls on a 10-byte file. Origins 0, 1 and 2 trace as: 4, then 4 + 2 = 6, then 10 -
// 3 = 7. The 8-byte read then gets "789", and the read after it returns 0.
TEST_F(UnicodeRoute, ProtocolOperationsSeekFromEveryOrigin) {
  writeThroughRoute("0123456789");
  const media::TCustomProtocol& protocol = media::UnicodeProtocol();
  media::TProtocolContext context;
  ASSERT_EQ(
      protocol.url_open(&context, ("unicode:utf8:" + path_).c_str(), media::kProtocolReadOnly), 0);
  EXPECT_EQ(protocol.url_seek(&context, 0, media::kProtocolSeekSize), 10);
  EXPECT_EQ(protocol.url_seek(&context, 4, 0), 4);
  EXPECT_EQ(protocol.url_seek(&context, 2, 1), 6);
  EXPECT_EQ(protocol.url_seek(&context, -3, 2), 7);
  std::uint8_t buffer[8];
  EXPECT_EQ(protocol.url_read(&context, buffer, 8), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "789");
  EXPECT_EQ(protocol.url_read(&context, buffer, 8), 0);
  // A negative target and a write on a read-only open both return -1.
  EXPECT_EQ(protocol.url_seek(&context, -100, 0), -1);
  EXPECT_EQ(protocol.url_write(&context, buffer, 1), -1);  // opened for reading
  EXPECT_EQ(protocol.url_close(&context), 0);
  media::TProtocolContext untouched;
  // A failed open must leave priv_data null, so nothing is left to close.
  EXPECT_EQ(protocol.url_open(&untouched, ("unicode:utf8:" + path_ + "-none").c_str(), 0), -2);
  EXPECT_EQ(untouched.priv_data, nullptr);
}

// Writing 5000 bytes and then "short" leaves just "short", so an open for writing truncates the
// file.
TEST_F(UnicodeRoute, OpeningForWritingTruncates) {
  writeThroughRoute(std::string(5000, 'x'));
  writeThroughRoute("short");
  EXPECT_EQ(fileBytes(), "short");
}

TEST_F(UnicodeRoute, MissingFileIsNotFound) {
  std::unique_ptr<media::LibraryIO> io;
  // A missing file yields AVERROR(ENOENT), and io stays null.
  EXPECT_EQ(
      media::LibraryIO::Open("unicode:utf8:" + folder_.string() + "/none\xff", AVIO_FLAG_READ, io),
      AVERROR(ENOENT));
  EXPECT_EQ(io, nullptr);
}

TEST_F(UnicodeRoute, DemuxerReadsAFileThroughTheRoute) {
  // One second of 8 kHz 16-bit mono silence as a WAV file.
  const int samples = 8000;
  // Builds a minimal PCM WAV. The RIFF size is 36 + 16000. The fmt chunk holds format 1, 1
  // channel, 8000 Hz, a byte rate of 16000 (8000 × 2), a block align of 2 and 16 bits, followed by
  // 16000 zero data bytes.
  std::string wav = "RIFF";
  // Appends the value's bytes low byte first, which is WAV's little-endian layout.
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i)
      wav += static_cast<char>(v >> (8 * i));
  };
  auto put16 = [&](uint16_t v) {
    for (int i = 0; i < 2; ++i)
      wav += static_cast<char>(v >> (8 * i));
  };
  put32(36 + samples * 2);
  wav += "WAVEfmt ";
  put32(16);
  put16(1);
  put16(1);
  put32(8000);
  put32(16000);
  put16(2);
  put16(16);
  wav += "data";
  put32(samples * 2);
  wav += std::string(samples * 2, '\0');
  writeThroughRoute(wav);

  std::unique_ptr<media::LibraryIO> io;
  AVFormatContext* context = nullptr;
  // io receives the route's context, which must outlive the format context that reads through it.
  ASSERT_EQ(media::OpenFormatInput(&context, "unicode:utf8:" + path_, nullptr, nullptr, io), 0);
  ASSERT_NE(io, nullptr);
  ASSERT_EQ(media::lib::avformat_find_stream_info(context, nullptr), 0);
  EXPECT_STREQ(context->iformat->name, "wav");
  ASSERT_EQ(context->nb_streams, 1u);
  EXPECT_EQ(context->streams[0]->codecpar->sample_rate, 8000);
  // 8000 samples at 8000 Hz make one second, which is AV_TIME_BASE.
  EXPECT_EQ(context->duration, AV_TIME_BASE);
  media::lib::avformat_close_input(&context);
}

}  // namespace
