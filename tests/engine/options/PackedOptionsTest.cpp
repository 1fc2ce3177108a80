// Option records packed for queued tasks: every field comes back as it was.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/options/PackedOptions.h"

namespace {

using engine::TInputOptions;
using engine::TOutputOptions;

// Every field of a record as text, written out here field by field (numbers
// as their bytes, so that -0.0 and 0.0 differ), independently of the
// packing code's own list.
template <typename T>
std::string Bits(const T& value) {
  // Each byte of the object is written as a decimal number followed by '.', so two values match
  // only when their bytes match. For example, -0.0f and 0.0f differ in their sign byte.
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  std::ostringstream out;
  for (unsigned char byte : bytes)
    out << static_cast<int>(byte) << '.';
  return out.str();
}

// All fields joined by '|' into one line, so a change in any field changes the text.
std::string Describe(const TInputOptions& o) {
  std::ostringstream out;
  out << o.FileName << '|' << o.FileFormat << '|' << o.StartTime << '|' << o.ProgramID << '|'
      << o.ExtOptions << '|' << o.Reserved1 << '|' << o.Reserved2;
  return out.str();
}

std::string Describe(const TOutputOptions& o) {
  std::ostringstream out;
  // Strings come first, then the 26 int32 fields, then the 8 flags, then MuxDelay and MuxPreload
  // as bytes, StartTime, Duration, and Timestamp as bytes. Typed pointer lists mean a field of
  // another type cannot slip into the wrong list.
  for (const std::string* text :
       {&o.FileName,       &o.FileExt,          &o.FileFormat,    &o.AudioCodec,
        &o.AudioPreset,    &o.AudioLanguage,    &o.AudioTag,      &o.VideoCodec,
        &o.VideoPreset,    &o.FrameRate,        &o.FrameSize,     &o.FrameAspectRatio,
        &o.VideoTag,       &o.VideoFilters,     &o.VideoLanguage, &o.SubtitleCodec,
        &o.SubtitlePreset, &o.SubtitleLanguage, &o.Title,         &o.Author,
        &o.Copyright,      &o.Comment,          &o.Album,         &o.Genre,
        &o.ExtOptions})
    out << *text << '|';
  for (const std::int32_t* number : {&o.PacketSize,
                                     &o.MuxRate,
                                     &o.AudioVolume,
                                     &o.AudioChannels,
                                     &o.AudioSampleRate,
                                     &o.AudioBitrate,
                                     &o.AudioBitrateTolerance,
                                     &o.AudioSyncMethod,
                                     &o.CropTop,
                                     &o.CropBottom,
                                     &o.CropLeft,
                                     &o.CropRight,
                                     &o.GroupPictureSize,
                                     &o.VideoBitrate,
                                     &o.VideoMaxRate,
                                     &o.VideoMinRate,
                                     &o.VideoBitrateTolerance,
                                     &o.VideoBufSize,
                                     &o.VideoSyncMethod,
                                     &o.Year,
                                     &o.Track,
                                     &o.Target,
                                     &o.TargetType,
                                     &o.NormType,
                                     &o.Reserved1,
                                     &o.Reserved2})
    out << *number << '|';
  for (const bool* flag : {&o.DisableAudio, &o.DisableVideo, &o.DisableSubtitle, &o.InputSync,
                           &o.CopyTimestamp, &o.CustomHook, &o.Join, &o.KeepExistingFiles})
    out << *flag << '|';
  out << Bits(o.MuxDelay) << '|' << Bits(o.MuxPreload) << '|' << o.StartTime << '|' << o.Duration
      << '|' << Bits(o.Timestamp);
  return out.str();
}

// A record with every field away from its default, strings of every kind of
// byte and of lengths that take one, two and three length bytes.
TOutputOptions EveryFieldSet() {
  // The record is built so that defaults cannot hide a lost field. AudioPreset holds all 256 byte
  // values, and Duration is the largest int64.
  TOutputOptions o;
  o.FileName = "/out/clip_(new).avi";
  std::string bytes;
  for (int c = 0; c < 256; ++c)
    bytes += static_cast<char>(c);
  o.FileExt = "avi";
  o.FileFormat = "avi";
  o.PacketSize = 1;
  o.MuxRate = 2;
  o.MuxDelay = 0.7f;
  o.MuxPreload = -0.0f;
  o.AudioCodec = "mp2";
  o.AudioPreset = bytes;
  o.DisableAudio = true;
  o.AudioVolume = 3;
  o.AudioChannels = 4;
  o.AudioSampleRate = 5;
  o.AudioBitrate = 6;
  o.AudioBitrateTolerance = 7;
  o.AudioLanguage = "eng";
  o.AudioSyncMethod = 8;
  o.AudioTag = "atag";
  o.VideoCodec = "mpeg4";
  o.VideoPreset = std::string(20000, 'p');
  o.DisableVideo = true;
  o.FrameRate = "25";
  o.FrameSize = "320x240";
  o.FrameAspectRatio = "4:3";
  o.CropTop = 9;
  o.CropBottom = 10;
  o.CropLeft = 11;
  o.CropRight = 12;
  o.GroupPictureSize = 13;
  o.VideoBitrate = 14;
  o.VideoMaxRate = 15;
  o.VideoMinRate = 16;
  o.VideoBitrateTolerance = 17;
  o.VideoBufSize = 18;
  o.VideoSyncMethod = 19;
  o.VideoTag = "XVID";
  o.VideoFilters = std::string(200, 'f');
  o.VideoLanguage = "deu";
  o.SubtitleCodec = "copy";
  o.SubtitlePreset = "sp";
  o.DisableSubtitle = true;
  o.SubtitleLanguage = "fra";
  o.InputSync = true;
  o.CopyTimestamp = true;
  o.StartTime = 20;
  o.Duration = std::numeric_limits<std::int64_t>::max();
  o.Timestamp = 45000.25;
  o.Year = 21;
  o.Track = 22;
  o.Title = "title";
  o.Author = "author";
  o.Copyright = "copyright";
  // Building the string with an explicit length 8 keeps the NUL and the bytes after it.
  o.Comment = std::string("with\0nul", 8);
  o.Album = "album";
  o.Genre = "genre";
  o.Target = 23;
  o.TargetType = 24;
  o.NormType = 25;
  o.CustomHook = true;
  o.Join = true;
  o.ExtOptions = "threads=1<CRLF>g=12";
  o.Reserved1 = 26;
  o.Reserved2 = 27;
  o.KeepExistingFiles = true;
  return o;
}

TEST(PackedOptions, EveryFieldOfAnOutputRecordComesBack) {
  const TOutputOptions set = EveryFieldSet();
  // Each field on its own as well, so that one field cannot hide behind
  // another that follows it in the packed string.
  std::vector<TOutputOptions> cases = {TOutputOptions{}, set};
  // Four records each change one field from its default, including the last flag and the last
  // string, so a loss at the end of the packed text shows up.
  for (int field = 0; field < 4; ++field) {
    TOutputOptions one;
    // Duration 0 differs from the default, which the sharing test shows unpacks as
    // media::kNoPtsValue.
    if (field == 0) one.Duration = 0;
    if (field == 1) one.MuxPreload = -0.0f;
    if (field == 2) one.KeepExistingFiles = true;
    if (field == 3) one.Genre = "last string";
    cases.push_back(one);
  }
  for (const TOutputOptions& options : cases)
    for (const std::string& fileName : {std::string("/out/clip_(new).avi"), std::string()}) {
      const TOutputOptions back =
          engine::UnpackOutputOptions(engine::PackOptions(options, fileName), fileName);
      EXPECT_EQ(Describe(back), Describe(options)) << "file name \"" << fileName << "\"";
    }
}

TEST(PackedOptions, EveryFieldOfAnInputRecordComesBack) {
  TInputOptions set;
  set.FileName = "/in/a.mp4";
  set.FileFormat = "mov";
  set.StartTime = 0;
  set.ProgramID = 3;
  set.ExtOptions = "probesize=32";
  set.Reserved1 = -1;
  set.Reserved2 = 7;
  // The default record and a filled one are each packed against their own name and against another
  // name.
  for (const TInputOptions& options : {TInputOptions{}, set})
    for (const std::string& fileName : {std::string("/in/a.mp4"), std::string("/in/b.mp4")}) {
      const TInputOptions back =
          engine::UnpackInputOptions(engine::PackOptions(options, fileName), fileName);
      EXPECT_EQ(Describe(back), Describe(options));
    }
}

// The record's FileName is kept apart: the file's own name is not stored
// again, and another name or none stays what it was.
TEST(PackedOptions, TheFileNameIsTheFilesOwnAnotherOneOrNone) {
  struct TCase {
    std::string InRecord;
    std::string OfTheFile;
  };
  // The three cases are the same name, a different name and an empty name. The record's FileName
  // must come back in every case, and the file's own name must be absent from the packed text when
  // the two match.
  const TCase cases[] = {
      {"/out/a.avi", "/out/a.avi"}, {"/out/b.avi", "/out/a.avi"}, {"", "/out/a.avi"}};
  for (const TCase& c : cases) {
    TOutputOptions options;
    options.FileName = c.InRecord;
    options.VideoCodec = "mpeg4";
    const std::string packed = engine::PackOptions(options, c.OfTheFile);
    const TOutputOptions back = engine::UnpackOutputOptions(packed, c.OfTheFile);
    EXPECT_EQ(back.FileName, c.InRecord);
    EXPECT_EQ(back.VideoCodec, "mpeg4");
    if (c.InRecord == c.OfTheFile) {
      EXPECT_EQ(packed.find(c.OfTheFile), std::string::npos) << "the name is not stored twice";
    }
  }
  // A record that names its own file and is otherwise fresh packs into one byte.
  TOutputOptions fresh;
  fresh.FileName = "/out/a.avi";
  EXPECT_EQ(engine::PackOptions(fresh, "/out/a.avi").size(), 1u);
}

TEST(PackedOptions, ADamagedPackedRecordIsRefused) {
  const std::string packed = engine::PackOptions(EveryFieldSet(), "/out/x.avi");
  const std::vector<std::string> damaged = {
      std::string(),                        // no head
      packed.substr(0, packed.size() / 2),  // cut in a value
      packed + '\x01',                      // a field after the last one
      std::string("\x07", 1),               // an unknown head
      std::string("\x00\x00\x7f"
                  "ab",
                  5),                           // a string longer than the rest
      std::string("\x00\x05\xff\xff\xff", 5)};  // a number cut short
  // Each damaged text must raise std::invalid_argument rather than return a partial record. The
  // trace prints the text's length to tell the cases apart.
  for (const std::string& text : damaged)
    EXPECT_THROW(engine::UnpackOutputOptions(text, "/out/x.avi"), std::invalid_argument)
        << text.size();
}

TEST(PackedOptions, EqualRecordsThatFollowEachOtherShareOneString) {
  engine::TPackedOptionsShare share;
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.FileName = "/out/a.avi";
  // The two records differ only in FileName, and each is packed against its own name. Their packed
  // texts are therefore equal, and Share hands back the same stored object.
  const auto first = share.Share(engine::PackOptions(options, "/out/a.avi"));
  options.FileName = "/out/b.avi";
  const auto second = share.Share(engine::PackOptions(options, "/out/b.avi"));
  EXPECT_EQ(first.get(), second.get()) << "each names its own file: the rest is alike";
  options.Duration = 5000000;
  // A different Duration changes the packed text, so a separate object is stored.
  const auto third = share.Share(engine::PackOptions(options, "/out/b.avi"));
  EXPECT_NE(third.get(), second.get());
  // The default Duration unpacks as media::kNoPtsValue, while the set one comes back as 5000000.
  EXPECT_EQ(engine::UnpackOutputOptions(*second, "/out/b.avi").Duration, media::kNoPtsValue);
  EXPECT_EQ(engine::UnpackOutputOptions(*third, "/out/b.avi").Duration, 5000000);
  // Clear forgets the stored strings, so equal text then gets a new object. third is still held,
  // so the two addresses must differ.
  share.Clear();
  EXPECT_NE(share.Share(engine::PackOptions(options, "/out/b.avi")).get(), third.get());
}

}  // namespace
