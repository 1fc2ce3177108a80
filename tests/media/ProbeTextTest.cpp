/*
 * Tests the text helpers that turn probe results into display strings: file sizes, durations,
 * start times, rates, metadata key names, open-error messages, local time stamps, creation-time
 * parsing, leading numbers and codec tags. Most tests use a table of input and expected text and
 * stream the input into each failure message, so a failing row is identified. The time-stamp test
 * sets TZ through ScopedTimeZone, so that it runs apart from the machine's own zone.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/macros.h>
}

#include "media/ProbeCodec.h"
#include "media/ProbeText.h"

namespace {

// Sets TZ for the life of the object.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // The value is copied because a later setenv may invalidate the pointer getenv returned; an
    // empty optional records that TZ was unset, which is different from TZ set to an empty string.
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    // tzset makes the C time functions pick up the new TZ now instead of keeping the zone they
    // loaded before.
    tzset();
  }
  ~ScopedTimeZone() {
    // Restores the saved zone, or removes TZ if it was unset, so later tests see the environment
    // they started with.
    if (old_)
      ::setenv("TZ", old_->c_str(), 1);
    else
      ::unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(ProbeText, FileSizeUnitsSwitchAfterEachPowerOf1024) {
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  // A unit changes only when the value is strictly greater than 1024 of the smaller unit, so
  // 1048576 is still "1024.00 KB". Negative sizes stay in bytes. 5 * 1073741824 + 536870912 is 5.5
  // * 2^30, which gives "5.50 GB".
  const Case cases[] = {
      {0, "0 Byte"},
      {1024, "1024 Byte"},
      {1025, "1.00 KB"},
      {1536, "1.50 KB"},
      {1048576, "1024.00 KB"},
      {1048577, "1.00 MB"},
      {1073741824, "1024.00 MB"},
      {1073741825, "1.00 GB"},
      {5LL * 1073741824 + 536870912, "5.50 GB"},
      {-1, "-1 Byte"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(media::FormatFileSize(c.bytes), c.text) << c.bytes;
}

TEST(ProbeText, DurationsAreHoursMinutesSecondsAndMilliseconds) {
  struct Case {
    std::int64_t microseconds;
    const char* text;
  };
  // Hours do not wrap at 24, so 360000 s reads "100:00:00.000".
  const Case cases[] = {
      {0, "00:00:00.000"},
      {999, "00:00:00.000"},           // below one millisecond
      {1999999, "00:00:01.999"},       // milliseconds are truncated
      {3723004000LL, "01:02:03.004"},  // 1 h 2 min 3 s 4 ms
      {100LL * 3600 * 1000000, "100:00:00.000"},
      {86399999999LL, "23:59:59.999"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(media::FormatDuration(c.microseconds), c.text) << c.microseconds;
}

TEST(ProbeText, StartTimesHaveSixDecimalsAndASignOfTheirOwn) {
  EXPECT_EQ(media::FormatStartTime(0), "0.000000");
  EXPECT_EQ(media::FormatStartTime(1500000), "1.500000");
  EXPECT_EQ(media::FormatStartTime(12000001), "12.000001");
  // The sign is written on its own: -23220 µs divided by 10^6 gives an integer part of 0, but the
  // text must still read "-0.023220".
  EXPECT_EQ(media::FormatStartTime(-23220), "-0.023220");
  EXPECT_EQ(media::FormatStartTime(-1500000), "-1.500000");
}

TEST(ProbeText, RatesUseDecimalsOnlyWhenNeededAndThousandsWithK) {
  struct Case {
    double rate;
    const char* unit;
    const char* text;
  };
  // A rate is rounded to hundredths and the decimals are dropped when the result is whole: 24.999
  // becomes 2500 hundredths, so it prints "25". Whole multiples of 1000 get a "k" suffix (90000
  // gives "90k"), but 12800 is not a multiple and prints in full.
  const Case cases[] = {
      {25.0, "fps", ", 25 fps"},
      {30000.0 / 1001, "fps", ", 29.97 fps"},
      {24000.0 / 1001, "tbr", ", 23.98 tbr"},
      {12.5, "fps", ", 12.50 fps"},
      {90000.0, "tbn", ", 90k tbn"},
      {12800.0, "tbn", ", 12800 tbn"},
      {1000.0, "tbn", ", 1k tbn"},
      {50.0, "tbc", ", 50 tbc"},
      {0.5, "fps", ", 0.50 fps"},
      {24.999, "fps", ", 25 fps"},  // rounds to 2500 hundredths
  };
  for (const Case& c : cases)
    EXPECT_EQ(media::FormatRate(c.rate, c.unit), c.text) << c.rate;
}

TEST(ProbeText, Id3v2FramesShowUnderTheirGenericNames) {
  struct Case {
    const char* key;
    const char* name;
  };
  // Both three-letter and four-letter frame ids are mapped, and matching is case-sensitive.
  const Case table[] = {
      {"TALB", "album"},
      {"TAL", "album"},
      {"TCOM", "composer"},
      {"TCON", "genre"},
      {"TCO", "genre"},
      {"TCOP", "copyright"},
      {"TDRL", "date"},
      {"TENC", "encoder"},
      {"TEN", "encoder"},
      {"TIT2", "title"},
      {"TT2", "title"},
      {"TLAN", "language"},
      {"TPE1", "artist"},
      {"TP1", "artist"},
      {"TPOS", "disc"},
      {"TPUB", "publisher"},
      {"TRCK", "track"},
      {"TRK", "track"},
      {"TSOA", "albumsort"},
      {"TSOP", "authorsort"},
      {"TSOT", "titlesort"},
      {"TYER", "year"},
      // Anything else, including other letter cases, stays as it is.
      {"tit2", "tit2"},
      {"TIT1", "TIT1"},
      {"title", "title"},
      {"", ""},
  };
  for (const Case& c : table)
    EXPECT_EQ(media::MetadataKeyName(c.key), c.name) << c.key;
}

TEST(ProbeText, OpenErrorsReadAsTheirMessages) {
  struct Case {
    int code;
    std::string text;
  };
  // Several codes share one message: EINVAL reads like INVALIDDATA, and EILSEQ reads like
  // DEMUXER_NOT_FOUND. A code with no message of its own falls back to "Error number N occurred",
  // where N is the value as passed.
  const Case cases[] = {
      {AVERROR(ENOENT), "No such file or directory"},
      {AVERROR(EIO), "I/O error"},
      {AVERROR(ENOMEM), "Not enough memory"},
      {AVERROR(EINVAL), "Invalid data found when processing input"},
      {AVERROR_INVALIDDATA, "Invalid data found when processing input"},
      {AVERROR_EOF, "End of file"},
      {AVERROR(EDOM), "Number syntax expected in filename"},
      {AVERROR(EILSEQ), "Unknown format"},
      {AVERROR_DEMUXER_NOT_FOUND, "Unknown format"},
      {AVERROR_PROTOCOL_NOT_FOUND, "Unsupported network protocol"},
      {-1163346256, "Not yet implemented in FFmpeg"},
      {AVERROR(EACCES), "Permission denied"},
      {AVERROR(ENOSPC), "No space left on device"},
      {AVERROR(EISDIR), "Is a directory"},
      {AVERROR(ENAMETOOLONG), "File name too long"},
      {AVERROR(ELOOP), "Too many levels of symbolic links"},
      {AVERROR(EMFILE), "Too many open files"},
      {AVERROR(E2BIG), "Error number -7 occurred"},
      {-12345, "Error number -12345 occurred"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(media::OpenErrorMessage(c.code), c.text) << c.code;
}

TEST(ProbeText, TimeStampsUseTheStandardBiasWithoutDaylightSaving) {
  const std::int64_t julyNoonUtc = 1719835200;     // 2024-07-01 12:00:00 UTC
  const std::int64_t januaryNoonUtc = 1704110400;  // 2024-01-01 12:00:00 UTC
  {
    // "UTC0" is a POSIX zone string with zero offset, so this case checks plain formatting.
    ScopedTimeZone zone("UTC0");
    EXPECT_EQ(media::FormatTimeStamp(julyNoonUtc), "2024-07-01 12:00:00");
  }
  {
    // New York: five hours behind in winter, four in summer; the summer
    // offset is not applied.
    ScopedTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
    EXPECT_EQ(media::FormatTimeStamp(julyNoonUtc), "2024-07-01 07:00:00");
    EXPECT_EQ(media::FormatTimeStamp(januaryNoonUtc), "2024-01-01 07:00:00");
  }
  {
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // Midnight UTC in summer is shown as 01:00, the standard offset of one hour, not 02:00.
    EXPECT_EQ(media::FormatTimeStamp(julyNoonUtc - 12 * 3600), "2024-07-01 01:00:00");
  }
}

TEST(ProbeText, CreationTimesAreParsedAsUtc) {
  EXPECT_EQ(media::ParseCreationTime("2024-07-01T12:00:00.000000Z"), 1719835200);
  EXPECT_EQ(media::ParseCreationTime("2024-07-01 12:00:00"), 1719835200);
  // The result 0 also stands for failure, so a time of one second after the epoch is used to show
  // a real parse.
  EXPECT_EQ(media::ParseCreationTime("1970-01-01T00:00:01Z"), 1);
  // Input without a time of day, empty input or text that does not parse all give 0.
  EXPECT_EQ(media::ParseCreationTime(""), 0);
  EXPECT_EQ(media::ParseCreationTime("yesterday"), 0);
  EXPECT_EQ(media::ParseCreationTime("2024-07-01"), 0);
}

TEST(ProbeText, LeadingNumbersOfYearsAndTracks) {
  EXPECT_EQ(media::LeadingNumber("2021"), 2021);
  // Only the digits before the first non-digit are read; if there are no leading digits, the
  // result is 0.
  EXPECT_EQ(media::LeadingNumber("2021-05-01"), 2021);
  EXPECT_EQ(media::LeadingNumber("7/12"), 7);
  EXPECT_EQ(media::LeadingNumber(""), 0);
  EXPECT_EQ(media::LeadingNumber("n/a"), 0);
}

TEST(ProbeText, CodecTagsArePrintedAsCharactersWhenPrintable) {
  // MKTAG puts the first character in the lowest byte, so "avc1" prints in hex as 0x31637661. The
  // characters are shown only when all four bytes are printable: a 0x7f byte or a small value
  // gives hex alone, padded to at least four digits.
  EXPECT_EQ(media::CodecTagText(MKTAG('a', 'v', 'c', '1')), "avc1 / 0x31637661");
  EXPECT_EQ(media::CodecTagText(MKTAG('X', 'V', 'I', 'D')), "XVID / 0x44495658");
  EXPECT_EQ(media::CodecTagText(0x0001), "0x0001");
  EXPECT_EQ(media::CodecTagText(MKTAG('m', 'p', '4', 0x7f)), "0x7f34706d");
  EXPECT_EQ(media::CodecTagText(0), "0x0000");
}

}  // namespace
