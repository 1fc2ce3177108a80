// The build's catalogue tool: what it makes of a catalogue, and the message
// that names each mistake a catalogue can hold.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "profiles/catalogue/CatalogueOutput.h"
#include "profiles/catalogue/CatalogueSource.h"

namespace {

using profiles::catalogue::ReadCatalogue;
using profiles::catalogue::TCatalogue;
using Values = std::vector<std::pair<std::string, std::string>>;

// Two categories; the profiles of category 1 come first in the file.
const std::string kCatalogue = R"(# a comment
[containers]
video = ipod,avi
audio=ac3

[first start]
Profile=7
OpenCategories=1

[category 1]
Caption=Sounds

[profile 7]
Category=1
Name=Phone "GSM" Audio
Format=wav
FileExt=wav
VideoSize=null
VideoBitRate=null
VideoEncoder=null
FrameRate=null
SampleRate=8000
AudioBitRate=null
AudioEncoder=gsm,pcm_s16
Channel=as source,mono 1 channel
Volume=50%,100%
iVideoSize=0
iVideoBitRate=0
iVideoEncoder=0
iFrameRate=0
iSampleRate=0
iAudioBitRate=0
iAudioEncoder=0
iChannel=0
iVolume=1

[category 0]
Caption=Pictures

[profile 3]
Category=0
Name=H.264 \ Video
Zoom=pan
Format=ipod
FileExt=mp4
VideoSize=as source,320x240
VideoBitRate=500,1000
VideoEncoder=mpeg-4,h264
FrameRate=25
SampleRate=44100,48000
AudioBitRate=null
AudioEncoder=aac
Channel=stereo 2 channels
Volume=100%
iVideoSize=1
iVideoBitRate=1
iVideoEncoder=1
iFrameRate=0
iSampleRate=1
iAudioBitRate=0
iAudioEncoder=0
iChannel=0
iVolume=0
paraVideoBitRate=1000
paraBitExact=TRUE
paraMaxBitrate=0
paraLevel=31
paraQscale=x
paraCoder=0
)";

TCatalogue Read(const std::string& text, std::vector<std::string>& errors) {
  return ReadCatalogue(text, "cat.txt", errors);
}

// Reads the good catalogue, then checks three things built from it: the parsed lists, the
// catalogue ini text and the C++ table source.
TEST(CatalogueTool, ReadsCategoriesAndProfilesInListOrder) {
  std::vector<std::string> errors;
  const TCatalogue catalogue = Read(kCatalogue, errors);
  // The streamed errors.front() is evaluated only when the assertion fails, which means the vector
  // holds at least one message.
  ASSERT_TRUE(errors.empty()) << errors.front();
  // Categories come out ordered by their number, not by where they stand in the text. Category 1
  // is written first, yet index 0 holds "Pictures".
  ASSERT_EQ(catalogue.Categories.size(), 2u);
  EXPECT_EQ(catalogue.Categories[0].Caption, "Pictures");
  EXPECT_EQ(catalogue.Categories[1].Caption, "Sounds");
  ASSERT_EQ(catalogue.Profiles.size(), 2u);
  // Profiles follow the category order. Profile 3 of category 0 leads, although profile 7 is
  // written first.
  EXPECT_EQ(catalogue.Profiles[0].Code, 3);
  EXPECT_EQ(catalogue.Profiles[1].Code, 7);
  // "video = ipod,avi" has blanks around the equals sign, and the keywords still come out bare,
  // split at the commas and kept in written order.
  EXPECT_EQ(catalogue.VideoContainers, (std::vector<std::string>{"ipod", "avi"}));
  EXPECT_EQ(catalogue.AudioContainers, (std::vector<std::string>{"ac3"}));
  // FirstProfile and OpenCategories come from the Profile and OpenCategories keys of [first
  // start].
  EXPECT_EQ(catalogue.FirstProfile, 7);
  EXPECT_EQ(catalogue.OpenCategories, (std::vector<int32_t>{1}));

  // The catalogue section keeps the keys as written, without the list's own.
  const std::string ini = profiles::catalogue::CatalogueIniText(catalogue);
  // Each profile becomes a [formatInfoN] section whose first line is "; " followed by its name.
  // The search text is bounded by newlines on both sides, so "[formatInfo3]" must stand as a whole
  // line.
  const size_t first = ini.find("\n[formatInfo3]\n; H.264 \\ Video\nFormat=ipod\nFileExt=mp4\n");
  const size_t second = ini.find("\n[formatInfo7]\n; Phone \"GSM\" Audio\nFormat=wav\n");
  ASSERT_NE(first, std::string::npos) << ini;
  ASSERT_NE(second, std::string::npos) << ini;
  // The section order follows the list order, so 3 comes before 7 even though the text has 7
  // first.
  EXPECT_LT(first, second);
  // Category and Zoom are left out of the catalogue section. Category reaches the table source as
  // the profile's second field, and Zoom reaches the shipped settings as paraZoom.
  EXPECT_EQ(ini.find("Category="), std::string::npos);
  EXPECT_EQ(ini.find("Zoom="), std::string::npos);
  // Extra keys pass through verbatim and in their written order, even a value such as "x" that is
  // no number.
  EXPECT_NE(ini.find("paraQscale=x\nparaCoder=0\n"), std::string::npos);

  // The file name is passed again so the generated source can name the catalogue it came from.
  const std::string source = profiles::catalogue::CatalogueTableSource(catalogue, "cat.txt");
  EXPECT_NE(source.find("{0, \"Pictures\"},\n    {1, \"Sounds\"},"), std::string::npos) << source;
  EXPECT_NE(source.find("{3, 0, \"H.264 \\\\ Video\"},\n    {7, 1, \"Phone \\\"GSM\\\" Audio\"},"),
            std::string::npos)
      << source;
  EXPECT_NE(source.find("kVideoContainers = {\"ipod\", \"avi\"};"), std::string::npos);
}

// ShippedSettingsValues turns one catalogue profile into the ordered key/value pairs of its
// settings section. SettingsIniText writes the whole settings file.
TEST(CatalogueTool, ShippedSettingsHoldTheDefaultsAsTheSettingsDialogStoresThem) {
  std::vector<std::string> errors;
  const TCatalogue catalogue = Read(kCatalogue, errors);
  // Traced for profile 3: iVideoSize=1 picks 320x240 from "as source,320x240". The label h264
  // becomes libx264, "stereo 2 channels" becomes 2, and 100% becomes 256. The null AudioBitRate
  // list turns into position -1 and an empty paraAudioBitRate. paraMaxBitrate=0 and paraQscale=x,
  // though present in the catalogue, yield no pair. For profile 7, every video position is -1, and
  // iChannel=0 ("as source") still gives paraChannel 1.
  ASSERT_TRUE(errors.empty()) << errors.front();
  // Video: the default entries mapped, the fit, and the H.264 extras that
  // hold a value (a level, a coder of 0, bit exactness in any case).
  EXPECT_EQ(profiles::catalogue::ShippedSettingsValues(catalogue.Profiles[0]),
            (Values{{"Description", "H.264 \\ Video"},
                    {"iVideoSize", "1"},
                    {"iVideoBitRate", "1"},
                    {"iVideoEncoder", "1"},
                    {"iFrameRate", "0"},
                    {"iSampleRate", "1"},
                    {"iAudioBitRate", "-1"},
                    {"iChannel", "0"},
                    {"iVolume", "0"},
                    {"iAudioEncoder", "0"},
                    {"paraVideoSize", "320x240"},
                    {"paraVideoBitRate", "1000"},
                    {"paraFrameRate", "25"},
                    {"paraZoom", "pan"},
                    {"paraVideoEncoder", "libx264"},
                    {"paraBitExact", "TRUE"},
                    {"paraLevel", "31"},
                    {"paraCoder", "0"},
                    {"paraSampleRate", "48000"},
                    {"paraAudioBitRate", ""},
                    {"paraChannel", "2"},
                    {"paraVolume", "256"},
                    {"paraAudioEncoder", "libfaac"}}));
  // Without video: no video values, no fit; GSM fixes 8000 Hz mono.
  EXPECT_EQ(profiles::catalogue::ShippedSettingsValues(catalogue.Profiles[1]),
            (Values{{"Description", "Phone \"GSM\" Audio"},
                    {"iVideoSize", "-1"},
                    {"iVideoBitRate", "-1"},
                    {"iVideoEncoder", "-1"},
                    {"iFrameRate", "-1"},
                    {"iSampleRate", "0"},
                    {"iAudioBitRate", "-1"},
                    {"iChannel", "0"},
                    {"iVolume", "1"},
                    {"iAudioEncoder", "0"},
                    {"paraSampleRate", "8000"},
                    {"paraAudioBitRate", ""},
                    {"paraChannel", "1"},
                    {"paraVolume", "256"},
                    {"paraAudioEncoder", "libgsm"}}));
  // The [settings] block takes FormatCode from Profile=7 of [first start], and FormatName from
  // that profile's name.
  const std::string settings = profiles::catalogue::SettingsIniText(catalogue);
  // rfind with a start of 0 can only match at position 0, so this checks that the text begins with
  // exactly these blocks, with profile 3's section first.
  EXPECT_EQ(settings.rfind("[settings]\nFormatCode=7\nFormatName=Phone \"GSM\" Audio\nvolume=100\n\n"
                           "[lstformat]\n1=0\n\n[formatInfo3]\nDescription=H.264 \\ Video\n",
                           0),
            0u)
      << settings;
}

// Each mistake fails the build with the file, the line and what is wrong.
TEST(CatalogueTool, EveryMistakeIsNamedWithItsLine) {
  // Each case swaps one piece of the good text and lists every message that results.
  struct Case {
    const char* what;
    std::string from;  // replaced in the good catalogue
    std::string to;
    std::vector<std::string> errors;  // what follows from it included
  };
  // The messages are compared as one ordered list, so a case must name its follow-on messages too.
  // Renaming [category 1] to [category 2] leaves a gap at 1, which makes profile 7 and
  // OpenCategories point to an undefined category and leaves category 2 without a profile.
  const Case cases[] = {
      {"a code twice",
       "[profile 3]",
       "[profile 7]",
       {"cat.txt:40: [profile 7] is defined twice (first on line 13)",
        "cat.txt:37: category 0 has no profile"}},
      {"a name twice",
       "Name=H.264 \\ Video",
       "Name=Phone \"GSM\" Audio",
       {"cat.txt:13: [profile 7]: the name \"Phone \"GSM\" Audio\" is that of profile 3 too"}},
      {"an undefined category",
       "Category=0\n",
       "Category=4\n",
       {"cat.txt:40: [profile 3]: category 4 is not defined",
        "cat.txt:37: category 0 has no profile"}},
      {"a gap between categories",
       "[category 1]",
       "[category 2]",
       {"cat.txt:10: category 1 is missing: the categories are numbered 0, 1, 2 ... without a gap",
        "cat.txt:13: [profile 7]: category 1 is not defined",
        "cat.txt:10: category 2 has no profile",
        "cat.txt:6: [first start]: category 1 in \"OpenCategories\" is not defined"}},
      {"a code that is no number",
       "[profile 3]",
       "[profile three]",
       {"cat.txt:40: [profile three]: the profile number is a whole number of 0 or more",
        "cat.txt:37: category 0 has no profile"}},
      {"no name",
       "Name=H.264 \\ Video\n",
       "",
       {"cat.txt:40: [profile 3] has no \"Name\"", "cat.txt:37: category 0 has no profile"}},
      {"no category",
       "Category=0\nName=H",
       "Name=H",
       {"cat.txt:40: [profile 3] names no \"Category\"", "cat.txt:37: category 0 has no profile"}},
      {"a key twice",
       "FileExt=mp4\n",
       "FileExt=mp4\nfileext=m4v\n",
       {"cat.txt:46: \"fileext\" is set twice in [profile 3] (first on line 45)"}},
      {"no format", "Format=ipod\n", "", {"cat.txt:40: [profile 3] has no \"Format\""}},
      {"a list without its position",
       "iFrameRate=0\niSampleRate=1",
       "iSampleRate=1",
       {"cat.txt:40: [profile 3] needs both \"FrameRate\" and \"iFrameRate\" (\"null\" when "
        "nothing is offered)"}},
      {"a position beyond the list",
       "iVideoSize=1",
       "iVideoSize=2",
       {"cat.txt:55: [profile 3]: \"iVideoSize\" 2 is beyond the 2 entries of \"VideoSize\" "
        "(counted from 0)"}},
      {"a position that is no number",
       "iVideoSize=1",
       "iVideoSize=one",
       {"cat.txt:55: [profile 3]: \"iVideoSize\" is a whole number of 0 or more, not \"one\""}},
      {"a position for a list that offers nothing",
       "iAudioBitRate=0\niAudioEncoder=0\niChannel=0\n"
       "iVolume=0",
       "iAudioBitRate=1\niAudioEncoder=0\niChannel=0\niVolume=0",
       {"cat.txt:60: [profile 3]: \"iAudioBitRate\" is 0 when its list offers nothing"}},
      {"an unknown encoder label",
       "VideoEncoder=mpeg-4,h264",
       "VideoEncoder=mpeg-4,h266",
       {"cat.txt:48: [profile 3]: \"h266\" of \"VideoEncoder\" is no entry the settings dialog "
        "knows"}},
      {"a video profile without a fit",
       "Zoom=pan\n",
       "",
       {"cat.txt:40: [profile 3]: \"Zoom\" is full, lbox or pan for a profile with video, not "
        "\"\""}},
      {"a fit without video",
       "Category=1\nName=Phone",
       "Category=1\nZoom=lbox\nName=Phone",
       {"cat.txt:13: [profile 7] has no video encoder, so no picture to fit with \"Zoom\""}},
      {"video lists without a video encoder",
       "VideoSize=null\n",
       "VideoSize=320x240\n",
       {"cat.txt:13: [profile 7] has no video encoder but offers \"VideoSize\""}},
      {"an upper-case container keyword",
       "audio=ac3",
       "audio=AC3",
       {"cat.txt:4: container keyword \"AC3\": keywords are lower case, without blanks, one "
        "between commas"}},
      {"an unknown block",
       "[first start]",
       "[start]",
       {"cat.txt:6: [start] is no block of the catalogue ([containers], [first start], "
        "[category N] or [profile N])",
        "cat.txt:40: the catalogue has no [first start] block"}},
      {"a first profile that is not defined",
       "Profile=7",
       "Profile=9",
       {"cat.txt:6: [first start]: profile 9 is not defined"}},
      {"an open category that is not defined",
       "OpenCategories=1",
       "OpenCategories=1,5",
       {"cat.txt:6: [first start]: category 5 in \"OpenCategories\" is not defined"}},
      {"a key before the first block",
       "# a comment",
       "just=words",
       {"cat.txt:1: \"just=words\" comes before the first [block]"}},
      {"a line without =",
       "FileExt=wav\n",
       "FileExt wav\n",
       {"cat.txt:17: a line of a block is key=value: \"FileExt wav\"",
        "cat.txt:13: [profile 7] has no \"FileExt\""}},
      {"an unknown key",
       "Caption=Sounds",
       "Caption=Sounds\nIcon=x",
       {"cat.txt:12: [category 1] has no key \"Icon\""}},
      {"a header without its bracket",
       "[category 0]",
       "[category 0",
       {"cat.txt:37: a block header is [name]: \"[category 0\"",
        "cat.txt:10: category 0 is missing: the categories are numbered 0, 1, 2 ... without a gap",
        "cat.txt:40: [profile 3]: category 0 is not defined"}},
  };
  // The cases run in turn on fresh copies of the good catalogue, and SCOPED_TRACE names the case
  // in any failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = kCatalogue;
    // find takes the first occurrence, so each from-text is chosen to hit the intended spot. For
    // example, "iVideoSize=1" exists only in profile 3, because profile 7 has iVideoSize=0.
    const size_t at = text.find(c.from);
    // A from-text that no longer occurs fails here instead of leaving the catalogue unchanged and
    // expecting errors from good text.
    ASSERT_NE(at, std::string::npos) << c.from;
    text.replace(at, c.from.size(), c.to);
    std::vector<std::string> errors;
    // The returned catalogue is discarded; only the messages are checked.
    Read(text, errors);
    EXPECT_EQ(errors, c.errors);
  }
}

}  // namespace
