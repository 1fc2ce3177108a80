// Records, shared texts and value conversions of the engine.
#include <cstdlib>
#include <ctime>

#include "engine/FFmpegUtils.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

using namespace engine;

TEST(OptionRecords, InitialisersSetTheDefaults) {
  TInputOptions input;
  input.FileName = "x";
  input.StartTime = 5;
  input.ProgramID = 3;
  input.Reserved1 = 9;
  InitInputOptions(input);
  EXPECT_TRUE(input.FileName.empty());
  EXPECT_TRUE(input.FileFormat.empty());
  EXPECT_EQ(input.StartTime, media::kNoPtsValue);
  EXPECT_EQ(input.ProgramID, -1);
  EXPECT_TRUE(input.ExtOptions.empty());
  EXPECT_EQ(input.Reserved1, 0);
  EXPECT_EQ(input.Reserved2, 0);

  TOutputOptions output;
  output.Target = 3;
  output.NormType = 0;
  output.Join = true;
  output.Timestamp = 5.0;
  output.CropLeft = 7;
  InitOutputOptions(output);
  EXPECT_EQ(output.Target, 0);
  EXPECT_EQ(output.TargetType, 0);
  EXPECT_EQ(output.NormType, 1);
  EXPECT_FALSE(output.Join);
  EXPECT_FALSE(output.CustomHook);
  EXPECT_EQ(output.Timestamp, -1.0);
  EXPECT_EQ(output.MuxDelay, -1.0f);
  EXPECT_EQ(output.MuxPreload, -1.0f);
  EXPECT_EQ(output.CropLeft, -1);
  EXPECT_EQ(output.AudioSyncMethod, -1);
  EXPECT_EQ(output.VideoSyncMethod, -1);
  EXPECT_EQ(output.StartTime, media::kNoPtsValue);
  EXPECT_EQ(output.Duration, media::kNoPtsValue);
  EXPECT_EQ(output.Year, -1);
  EXPECT_TRUE(output.Title.empty());
}

TEST(OptionRecords, SettingsDefaults) {
  const TOptionSettings s;
  EXPECT_EQ(s.MaxFrames[skVideo], 2147483647);
  EXPECT_EQ(s.FrameRate.den, 0);
  EXPECT_EQ(s.FramePixFmt, -1);
  EXPECT_EQ(s.AudioSampleRate, 44100);
  EXPECT_EQ(s.AudioChannels, 2);
  EXPECT_EQ(s.AudioQScale, -99999.0f);
  EXPECT_EQ(s.IntraDCPrecision, 8);
  EXPECT_EQ(s.TopFieldFirst, -1);
  EXPECT_EQ(s.LoopOutput, -1);
  EXPECT_EQ(s.MuxPreload, 0.5f);
  EXPECT_EQ(s.MuxMaxDelay, 0.7f);
  EXPECT_EQ(s.RecordingTime, INT64_MAX);
  EXPECT_EQ(s.VideoSyncMethod, -1);
  EXPECT_EQ(s.AudioSyncMethod, 0);
  EXPECT_EQ(s.AudioDriftThreshold, 0.1f);
  EXPECT_EQ(s.AudioVolume, 256);
  EXPECT_EQ(s.Verbose, 1);
  EXPECT_EQ(s.DtsDeltaThreshold, 10.0f);
  EXPECT_EQ(s.SwsFlags, 4);
}

// DateTimeToUnixTime reads a day count with a fraction as a local time in the zone TZ names. Day
// 25569.0 gives 0, and half a day gives 43200 s. Under CET-1, local noon is one hour ahead of UTC,
// so it gives 43200 - 3600. The caller's TZ is saved first and restored at the end, so later tests
// keep their zone.
TEST(OptionRecords, LocalDateTimeToUnixTime) {
  const char* saved = std::getenv("TZ");
  const std::string savedValue = saved ? saved : "";
  setenv("TZ", "UTC0", 1);
  tzset();
  EXPECT_EQ(DateTimeToUnixTime(25569.0), 0);
  EXPECT_EQ(DateTimeToUnixTime(25569.5), 43200);
  // 0.6 of a second past the epoch gives 1, so the result is rounded to the nearest second rather
  // than cut off.
  EXPECT_EQ(DateTimeToUnixTime(25569.0 + 1.0 / 86400.0 * 0.6), 1);  // rounded
  setenv("TZ", "CET-1", 1);
  tzset();
  EXPECT_EQ(DateTimeToUnixTime(25569.5), 43200 - 3600);
  // 2021-07-01 12:00 in summer time is 10:00 UTC; 2021-01-01 12:00 is 11:00 UTC.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  EXPECT_EQ(DateTimeToUnixTime(44378.5), 1625140800 - 7200);
  EXPECT_EQ(DateTimeToUnixTime(44197.5), 1609502400 - 3600);
  if (saved) {
    setenv("TZ", savedValue.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

// FormatTime takes microseconds. 3723004999 is 3723 s plus 4999 µs, which prints as 01:02:03.004,
// so the part below a millisecond is dropped, not rounded. Hours are not limited to two digits:
// 360000000000 µs is 100 h. A negative value gets a leading minus, and kNoPtsValue prints as N/A.
TEST(SharedTexts, FormatTime) {
  EXPECT_EQ(FormatTime(0), "00:00:00.000");
  EXPECT_EQ(FormatTime(3723004999), "01:02:03.004");
  EXPECT_EQ(FormatTime(360000000000), "100:00:00.000");
  EXPECT_EQ(FormatTime(-1500000), "-00:00:01.500");
  EXPECT_EQ(FormatTime(media::kNoPtsValue), "N/A");
  EXPECT_EQ(FormatTime(INT64_MAX), "2562047788:00:54.775");
}

// ErrorText always puts the file name and ": " first. The known codes map to fixed texts, whether
// given as small negative numbers or as the AVERROR constants. Any other code, 0 included, falls
// back to "Error number N occurred".
TEST(SharedTexts, ErrorTextAndMediaTypeName) {
  const std::pair<int, const char*> cases[] = {
      {-2, "No such file or directory"},
      {-5, "I/O error"},
      {-12, "Not enough memory"},
      {-22, "Invalid data found when processing input"},
      {-32, "End of file"},
      {-33, "Number syntax expected in filename"},
      {-42, "Unknown format"},
      {-10043, "Unsupported network protocol"},
      {-1163346256, "Not yet implemented in FFmpeg"},
      {AVERROR_INVALIDDATA, "Invalid data found when processing input"},
      {AVERROR_EOF, "End of file"},
      {AVERROR_DEMUXER_NOT_FOUND, "Unknown format"},
      {AVERROR_PROTOCOL_NOT_FOUND, "Unsupported network protocol"},
      {-7, "Error number -7 occurred"},
      {0, "Error number 0 occurred"},
  };
  for (const auto& [code, text] : cases) {
    EXPECT_EQ(ErrorText("a b.avi", code), std::string("a b.avi: ") + text);
  }
  // The array is indexed by kind + 1, so -1 and 5 both land on "Unknown", the entries on either
  // side of the known kinds.
  const char* names[] = {"Unknown", "Video", "Audio", "Data", "Subtitle", "Attachment", "Unknown"};
  for (int kind = -1; kind <= 5; ++kind)
    EXPECT_EQ(MediaTypeName(kind), names[kind + 1]);
}

class MetadataValueTest : public enginetest::EngineTest {};

// The key matches regardless of case, since "title" finds "Title". With two entries under the same
// key, the first one added wins. A missing key or a null dictionary gives the default. The
// EngineTest fixture loads the libraries that av_dict_set needs.
TEST_F(MetadataValueTest, FirstEntryWithTheKey) {
  AVDictionary* raw = nullptr;
  media::lib::av_dict_set(&raw, "Title", "first", 0);
  media::lib::av_dict_set(&raw, "title", "second", AV_DICT_MULTIKEY);
  media::DictionaryPtr metadata(raw);
  EXPECT_EQ(MetadataValue(metadata.get(), "title", "none"), "first");
  EXPECT_EQ(MetadataValue(metadata.get(), "album", "none"), "none");
  EXPECT_EQ(MetadataValue(nullptr, "title", "dflt"), "dflt");
}

// StrToInt skips leading blanks and takes both "$" and "0x" as hex prefixes, and it covers the
// full 32-bit range. A trailing blank, a value past the range, a fraction, a doubled sign or a
// bare prefix each throw EConvertError, whose text quotes the input.
TEST(ValueConversions, IntegersAndFloats) {
  EXPECT_EQ(StrToInt("42"), 42);
  EXPECT_EQ(StrToInt(" -7"), -7);
  EXPECT_EQ(StrToInt("$1F"), 31);
  EXPECT_EQ(StrToInt("0x10"), 16);
  EXPECT_EQ(StrToInt("2147483647"), 2147483647);
  EXPECT_EQ(StrToInt("-2147483648"), -2147483647 - 1);
  EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
  for (const char* bad : {"", " ", "4 ", "2147483648", "1.5", "abc", "--1", "0x", "$"}) {
    try {
      StrToInt(bad);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.what(), "'" + std::string(bad) + "' is not a valid integer value");
    }
  }
  EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
  // StrToFloat allows blanks on both sides and an exponent. It refuses a decimal comma, inf, nan,
  // hex, and 1e999, which overflows a double.
  EXPECT_DOUBLE_EQ(StrToFloat("0.71"), 0.71);
  EXPECT_DOUBLE_EQ(StrToFloat(" -1e3 "), -1000.0);
  for (const char* bad : {"", "x", "1,5", "inf", "nan", "0x10", "1e999"}) {
    try {
      StrToFloat(bad);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.what(), "'" + std::string(bad) + "' is not a valid floating point value");
    }
  }
}

// TrimText strips blanks, tabs and line breaks from both ends but keeps the inner space.
// NormaliseLineBreaks turns CRLF into a single LF and a lone CR into LF.
TEST(ValueConversions, TextHelpers) {
  EXPECT_EQ(TrimText(" \t\r\n a b \n"), "a b");
  EXPECT_EQ(LowerText("ABC-xyz_09"), "abc-xyz_09");
  EXPECT_EQ(NormaliseLineBreaks("a\r\nb\rc\nd"), "a\nb\nc\nd");
}

}  // namespace
