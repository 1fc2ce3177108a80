// tarvex-cli profiles and convert, run as separate processes on synthesized
// media; the outputs are read back with the libraries.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "media/LibEntries.h"
#include "media/LibPointers.h"
#include "platform/Paths.h"
#include "profiles/IniFile.h"
#include "profiles/ProfileCatalogue.h"
#include "profiles/ProfileList.h"
#include "tests/support/MediaFile.h"
#include "tests/support/TestMedia.h"

namespace {

namespace fs = std::filesystem;

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

CliRun RunProgram(const std::string& program, const std::vector<std::string>& args) {
  const std::string base = testsupport::TempFolder() + "convert-" + std::to_string(::getpid());
  std::string command = Quoted(program);
  for (const std::string& arg : args)
    command += " " + Quoted(arg);
  command += " >" + Quoted(base + ".out") + " 2>" + Quoted(base + ".err") + " </dev/null";
  CliRun run;
  const int raw = std::system(command.c_str());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = ReadFile(base + ".out");
  run.err = ReadFile(base + ".err");
  return run;
}

CliRun RunCli(const std::vector<std::string>& args) {
  return RunProgram(TARVEX_CLI, args);
}

int Luma(const std::uint8_t* rgb) {
  return (rgb[0] * 299 + rgb[1] * 587 + rgb[2] * 114) / 1000;
}

// The 320x240, 4 s test pattern: bars in the top half, a white square moving
// through rows 150..209 of the otherwise black bottom half.
std::string PatternSource() {
  testsupport::MediaRecipe recipe;
  recipe.width = 320;
  recipe.height = 240;
  recipe.seconds = 4.0;
  return testsupport::MakeMedia(recipe, "convert-pattern-320x240.mp4");
}

// A folder of its own per test, with the shipped settings files and the AVI
// profile (604: MPEG-4 and MP3) as the current one.
class ConvertCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testsupport::FreshFolderWithShippedSettings(
        std::string("convert-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  // Sets the frame size of profile 604 in the settings file.
  void SetFrameSize(const std::string& size) {
    profiles::IniFile(folder_ + "config/tarvex.ini")
        .WriteString("formatInfo604", "paraVideoSize", size);
  }

  CliRun Convert(std::vector<std::string> args, const std::string& program = TARVEX_CLI) {
    std::vector<std::string> all = {"convert", "--config-dir", folder_ + "config", "--profile",
                                    "604",     "--output-dir", folder_ + "out"};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(program, all);
  }

  std::vector<std::string> Outputs() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_ + "out"))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Where a source's first conversion goes.
  std::string OutputOf(const std::string& source) const {
    return folder_ + "out/" + fs::path(source).stem().string() + "_(new).avi";
  }

  std::string folder_;
};

// The last line of stdout is the run's summary: files done, files failed,
// and the run's time as H:MM:SS and in seconds, which agree.
void ExpectSummary(const std::string& out, int done, int failed) {
  const std::size_t start = out.rfind('\n', out.size() >= 2 ? out.size() - 2 : 0);
  const std::string last = out.substr(start == std::string::npos ? 0 : start + 1);
  const std::regex pattern(
      R"(Summary: (\d+) done, (\d+) failed, time (\d+):(\d\d):(\d\d) \(([0-9.]+) s\)\n)");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(last, match, pattern)) << out;
  EXPECT_EQ(std::stoi(match[1]), done) << last;
  EXPECT_EQ(std::stoi(match[2]), failed) << last;
  const int clock = std::stoi(match[3]) * 3600 + std::stoi(match[4]) * 60 + std::stoi(match[5]);
  // A run of one short file can take under 0.05 s and print "0.0 s".
  const double seconds = std::stod(match[6]);
  EXPECT_NEAR(clock, seconds, 1.0) << last;
}

TEST(ProfilesCommand, ListsEveryBuiltInFormatWithCodeCategoryAndName) {
  const CliRun run = RunCli({"profiles"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> expected;
  for (const profiles::TCatalogueProfile& profile : profiles::CatalogueProfiles())
    expected.push_back(std::to_string(profile.Code) + "\t" +
                       profiles::CategoryCaptions().at(profile.Category) + "\t" + profile.Name);
  std::vector<std::string> lines;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  EXPECT_EQ(lines, expected);
  EXPECT_NE(run.out.find("604\tGeneral Video formates\t"), std::string::npos);
}

TEST_F(ConvertCommand, TrimsCropsAndLetterboxesIntoTheProfilesFrame) {
  SetFrameSize("320x180");
  const std::string source = PatternSource();
  // The source's 4:3 shape fits into the 16:9 frame between black bands of 40
  // pixels; the right half of the picture is cut away (161 is rounded down to
  // 160) and the left half, the red and the green bar above, fills the 240
  // pixels between the bands.
  const CliRun run = Convert({"--trim", "1:3", "--crop=0,0,0,161", source});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::string output = OutputOf(source);
  // The file's line, then the run's summary.
  EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), source + " -> " + output + ": done\n");
  ExpectSummary(run.out, 1, 0);

  auto input = testsupport::OpenMediaFile(output);
  ASSERT_TRUE(input);
  EXPECT_NEAR(input->duration / 1e6, 2.0, 0.15);
  // The settings file now names the profile and the folder, as the windows' choice would.
  const profiles::IniFile settings(folder_ + "config/tarvex.ini");
  EXPECT_EQ(settings.ReadInteger("settings", "FormatCode", -1), 604);
  EXPECT_EQ(settings.ReadString("settings", "OutPutDir", ""), folder_ + "out");

  const auto pictures = testsupport::DecodePictures(output);
  ASSERT_GE(pictures.size(), 45u);
  const testsupport::RgbPicture& first = pictures.front();
  ASSERT_EQ(first.Width, 320);
  ASSERT_EQ(first.Height, 180);
  for (int x : {5, 34, 286, 315})
    EXPECT_LT(Luma(first.At(x, 40)), 30) << "band at x " << x;
  const std::uint8_t* red = first.At(100, 40);
  EXPECT_GT(red[0], 180);
  EXPECT_LT(red[1], 80);
  const std::uint8_t* green = first.At(220, 40);
  EXPECT_GT(green[1], 180);
  EXPECT_LT(green[0], 80);
}

TEST_F(ConvertCommand, EffectsShowInThePixels) {
  const std::string source = PatternSource();
  // Saturation 0 turns the red bar grey.
  const CliRun run = Convert({"--effects", "255,0,0,0", source});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const auto pictures = testsupport::DecodePictures(OutputOf(source));
  ASSERT_FALSE(pictures.empty());
  const std::uint8_t* bar = pictures.front().At(40, 30);
  EXPECT_GT(bar[0], 40);
  EXPECT_LT(std::abs(bar[0] - bar[1]), 20);
  EXPECT_LT(std::abs(bar[0] - bar[2]), 20);
}

// Writes a 40x20 blue BMP (24 bits, rows bottom-up).
void WriteBlueBmp(const std::string& path) {
  const int width = 40, height = 20, stride = 120;
  std::vector<std::uint8_t> file(54 + stride * height, 0);
  auto put32 = [&](int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      file[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, static_cast<std::uint32_t>(file.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, width);
  put32(22, height);
  file[26] = 1;
  file[28] = 24;
  for (int i = 54; i < static_cast<int>(file.size()); i += 3)
    file[i] = 255;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), file.size());
}

TEST_F(ConvertCommand, WatermarksShowOnlyInTheirSeconds) {
  const std::string source = PatternSource();
  const std::string image = folder_ + "blue.bmp";
  WriteBlueBmp(image);
  // The image in second 1, the text in second 2, both on black parts of the picture.
  const CliRun run =
      Convert({"--image", image + "@10,122@255@1:1", "--text", "HHHH@200,211@255@2:2", source});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const auto pictures = testsupport::DecodePictures(OutputOf(source));
  ASSERT_GE(pictures.size(), 90u);
  int imageFrames = 0, textFrames = 0;
  for (const testsupport::RgbPicture& picture : pictures) {
    const double s = picture.Seconds;
    const std::uint8_t* pixel = picture.At(30, 132);
    const bool blue = pixel[2] > 150 && pixel[0] < 80;
    int brightest = 0;
    for (int y = 213; y < 238; ++y)
      for (int x = 200; x < 300; ++x)
        brightest = std::max(brightest, Luma(picture.At(x, y)));
    if (s > 1.02 && s < 1.98) {
      EXPECT_TRUE(blue) << "image missing at " << s;
      ++imageFrames;
    } else if (s < 0.98 || s > 2.02) {
      EXPECT_FALSE(blue) << "image drawn at " << s;
    }
    if (s > 2.02 && s < 2.98) {
      EXPECT_GT(brightest, 150) << "text missing at " << s;
      ++textFrames;
    } else if (s < 1.98 || s > 3.02) {
      EXPECT_LT(brightest, 80) << "text drawn at " << s;
    }
  }
  EXPECT_GE(imageFrames, 20);
  EXPECT_GE(textFrames, 20);
}

TEST_F(ConvertCommand, SameNamesGetDistinctDestinationsAndJobsRunTogether) {
  for (const char* sub : {"a", "b", "c"}) {
    fs::create_directories(folder_ + sub);
    fs::copy_file(testsupport::VideoAudioMp4(), folder_ + sub + "/clip.mp4");
  }
  fs::copy_file(testsupport::VideoAudioMp4(), folder_ + "c/other.mp4");
  const CliRun run = Convert(
      {"--jobs", "2", folder_ + "a/clip.mp4", folder_ + "b/clip.mp4", folder_ + "c/other.mp4"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(Outputs(),
            (std::vector<std::string>{"clip_(new).avi", "clip_(new_1).avi", "other_(new).avi"}));
  for (const std::string& name : Outputs()) {
    const auto pictures = testsupport::DecodePictures(folder_ + "out/" + name);
    EXPECT_GE(pictures.size(), 45u) << name;
    EXPECT_NE(run.out.find("-> " + folder_ + "out/" + name + ": done"), std::string::npos)
        << run.out;
  }
  ExpectSummary(run.out, 3, 0);
  // A second run never replaces what the first one wrote.
  const CliRun again = Convert({folder_ + "a/clip.mp4"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Outputs().size(), 4u);
  EXPECT_TRUE(fs::exists(folder_ + "out/clip_(new_2).avi"));
}

// Another program writes a file under the chosen name while the file is being
// converted (its temporary file is there): that file stays as it was, the
// output takes the next free name and the line names it.
TEST_F(ConvertCommand, AFileMadeUnderTheChosenNameMeanwhileIsNeverReplaced) {
  testsupport::MediaRecipe recipe;
  recipe.seconds = 30.0;
  fs::copy_file(testsupport::MakeMedia(recipe, "convert-long-30s.mp4"), folder_ + "clip.mp4");
  CliRun run;
  std::thread converting([&] { run = Convert({folder_ + "clip.mp4"}); });
  const std::string others = "another program's file\n";
  bool written = false;
  while (!written) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder_ + "out", error))
      if (entry.path().filename().string().rfind(".clip_(new).avi.", 0) == 0) {
        std::ofstream(OutputOf("clip.mp4"), std::ios::binary) << others;
        written = true;
      }
    if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  converting.join();
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(ReadFile(OutputOf("clip.mp4")) == others) << "the other program's file was replaced";
  EXPECT_EQ(Outputs(), (std::vector<std::string>{"clip_(new).avi", "clip_(new_1).avi"}));
  EXPECT_NE(run.out.find("-> " + folder_ + "out/clip_(new_1).avi: done"), std::string::npos)
      << run.out;
  EXPECT_GE(testsupport::DecodePictures(folder_ + "out/clip_(new_1).avi").size(), 700u);
}

// A settings file of section "settings" only: the profile's values come from
// the shipped settings beside the program, so the AVI profile still writes its
// MPEG-4 video and MP3 audio; the user's file gets only the choices of the
// command line.
TEST_F(ConvertCommand, ASettingsFileWithoutProfileSectionsConvertsWithTheShippedProfile) {
  const std::string settings = folder_ + "config/tarvex.ini";
  std::ofstream(settings, std::ios::trunc) << "[settings]\n";
  const std::string source = folder_ + "clip.mp4";
  fs::copy_file(testsupport::VideoAudioMp4(), source);
  const CliRun run = Convert({source});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("-> " + OutputOf(source) + ": done"), std::string::npos) << run.out;
  const testsupport::WrittenFile written = testsupport::ReadBack(OutputOf(source));
  ASSERT_TRUE(written.opened);
  EXPECT_EQ(written.videoStreams, 1);
  EXPECT_EQ(written.video, AV_CODEC_ID_MPEG4);
  EXPECT_EQ(written.width, 160);
  EXPECT_EQ(written.audio, AV_CODEC_ID_MP3);
  EXPECT_GE(testsupport::DecodePictures(OutputOf(source)).size(), 45u);
  const profiles::IniFile user(settings);
  EXPECT_EQ(user.ReadInteger("settings", "FormatCode", -1), 604);
  EXPECT_FALSE(user.SectionExists("formatInfo604"));
}

// The same user's file with a program whose shipped settings lack the profile
// as well: the file fails with the profile and the missing keys named, and
// nothing is written.
TEST_F(ConvertCommand, AProfileTheShippedSettingsLackFailsAndNamesWhatIsMissing) {
  // The program finds its shipped settings beside itself: a copy of it in a
  // folder of its own, beside settings that hold no profile.
  const std::string bin = folder_ + "bin/";
  fs::create_directories(bin);
  const std::string program = bin + "tarvex-cli";
  fs::copy_file(TARVEX_CLI, program);
  fs::copy_file(platform::programFolder() + "tarvexformat.ini", bin + "tarvexformat.ini");
  std::ofstream(bin + "tarvex.ini") << "[settings]\nFormatCode=1\n";
  std::ofstream(folder_ + "config/tarvex.ini", std::ios::trunc) << "[settings]\n";
  const std::string source = folder_ + "clip.mp4";
  fs::copy_file(testsupport::VideoAudioMp4(), source);

  const CliRun run = Convert({source}, program);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  const std::string expected = source + ": failed: profile 604 (" +
                               profiles::BuiltInFormatName(604) +
                               ") cannot be converted: " + "section [formatInfo604] of " + folder_ +
                               "config/tarvex.ini" + " and of the shipped " + bin + "tarvex.ini" +
                               " has no \"paraVideoEncoder\", \"paraAudioEncoder\"\n";
  EXPECT_NE(run.out.find(expected), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find(": done"), std::string::npos) << run.out;
  EXPECT_TRUE(Outputs().empty());
}

TEST_F(ConvertCommand, BadValuesAreUsageErrorsThatNameTheProblem) {
  const std::string source = PatternSource();
  const std::string notBmp = folder_ + "picture.txt";
  std::ofstream(notBmp) << "not a picture";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--trim", "5:3"}, "--trim: the start 5 is not before the end 3"},
      {{"--trim", "1-3"}, "--trim: '1-3' is not START:END in whole seconds"},
      {{"--trim", "9:12"}, "--trim: the start 9 s lies beyond the end of"},
      {{"--crop", "0,200,0,200"}, "leave nothing of the 320x240 picture of"},
      {{"--crop", "1,2,3"}, "--crop: '1,2,3' is not TOP,LEFT,BOTTOM,RIGHT"},
      {{"--effects", "600,0,255,0"}, "--effects: brightness 600 is outside 0..512"},
      {{"--text", "hi@1,2@300"}, "--text: opacity 300 is outside 0..255"},
      {{"--text", "hi"}, "--text: 'hi' is not ITEM@LEFT,TOP"},
      {{"--image", notBmp + "@0,0"}, "--image: " + notBmp},
      {{"--profile", "999"}, "--profile: unknown profile code 999"},  // the last one counts
      {{"--jobs", "0"}, "--jobs"},
      {{"--frobnicate"}, "--frobnicate"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(source);
    const CliRun run = Convert(args);
    EXPECT_EQ(run.status, 2) << c.message << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  EXPECT_TRUE(Outputs().empty());

  // Files that cannot be converted are failures, not usage errors.
  const CliRun missing = Convert({folder_ + "missing.mp4", folder_});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find(folder_ + "missing.mp4: cannot be opened: "), std::string::npos)
      << missing.err;
  EXPECT_NE(missing.err.find(": is a folder"), std::string::npos) << missing.err;
}

}  // namespace

namespace {

// What the command makes of settings it cannot use: never an abort. A
// profile value that is no number fails every file with the value, the key
// and the file named; a settings file that can be neither read nor written
// (a folder in its place, which holds for root too) leaves the run its own
// --profile and --output-dir with a warning that says why they were not
// stored; a missing catalogue section fails the file and names it.
TEST_F(ConvertCommand, SettingsItCannotUseFailTheFilesOrWarnButNeverAbort) {
  const std::string source = folder_ + "clip.mp4";
  fs::copy_file(testsupport::VideoAudioMp4(), source);
  const std::string settings = folder_ + "config/tarvex.ini";
  const std::string catalogue = folder_ + "config/tarvexformat.ini";
  const std::string shippedSettings = ReadFile(settings);
  const std::string shippedCatalogue = ReadFile(catalogue);
  struct Case {
    const char* name;
    std::function<void()> prepare;
    int status;
    std::vector<std::string> named;  // texts on stdout or stderr
    bool converts;
  };
  const std::vector<Case> cases = {
      {"volume is no number",
       [&] { profiles::IniFile(settings).WriteString("formatInfo604", "paraVolume", "loud"); },
       1,
       {"'loud'", "paraVolume", settings},
       false},
      {"catalogue fallback is no number",
       [&] {
         profiles::IniFile(settings).WriteString("formatInfo604", "paraVideoBitRate", "as source");
         profiles::IniFile(catalogue).WriteString("formatInfo604", "paraVideoBitRate", "fast");
       },
       1,
       {"'fast'", "paraVideoBitRate", catalogue},
       false},
      {"settings file is a folder",
       [&] {
         fs::remove(settings);
         fs::create_directories(settings);
       },
       0,
       {"warning", folder_ + "config", "Is a directory"},
       true},
      {"catalogue section missing",
       [&] { std::ofstream(catalogue, std::ios::trunc) << "[formatInfo602]\nFileExt=mp4\n"; },
       1,
       {"[formatInfo604]"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(settings);
    fs::remove_all(folder_ + "out");
    fs::create_directories(folder_ + "out");
    std::ofstream(settings, std::ios::trunc) << shippedSettings;
    std::ofstream(catalogue, std::ios::trunc) << shippedCatalogue;
    c.prepare();
    const CliRun run = Convert({source});
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    for (const std::string& text : c.named)
      EXPECT_NE((run.out + run.err).find(text), std::string::npos) << text << "\n"
                                                                   << run.out << run.err;
    EXPECT_EQ(run.err.find("terminate called"), std::string::npos) << run.err;
    if (c.converts) {
      // The run's own profile (604: AVI) and folder, whatever the file says.
      EXPECT_TRUE(testsupport::ReadBack(OutputOf(source)).opened) << run.out << run.err;
    } else {
      EXPECT_TRUE(Outputs().empty());
    }
  }
}

}  // namespace

namespace {

// Sources with a stream that holds no packet: the row either fails with a
// reason that says what is missing, or its output is a real file whose every
// stream holds packets. Never an empty or header-only file reported done.
TEST_F(ConvertCommand, AStreamWithoutPacketsNeverGivesAnEmptyOutputReportedDone) {
  struct Case {
    const char* name;
    std::string source;
    std::string profile;
    std::string extension;
    std::string reason;  // what a failure must say
  };
  const std::vector<Case> cases = {
      {"H.264 picture and empty Vorbis to DV", testsupport::EmptyAudioMkv(), "609", ".dv",
       "Audio stream #0:1 received no packet: the source's stream #0:1 holds no packet"},
      {"empty video and MP3 to AVI", testsupport::EmptyVideoAvi(), "604", ".avi",
       "Video stream #0:0 received no packet: the source's stream #0:0 holds no packet"},
      {"sound only to DV", testsupport::AudioMp3Tagged(), "609", ".dv",
       "failed: Output file #0 (" + folder_ +
           "out/clip_(new).dv): the DV format needs a video stream and the source gives none\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_ + "out");
    fs::create_directories(folder_ + "out");
    const std::string source = folder_ + "clip" + fs::path(c.source).extension().string();
    fs::remove(source);
    fs::copy_file(c.source, source);
    const CliRun run = Convert({"--profile", c.profile, source});
    const std::string output = folder_ + "out/clip_(new)" + c.extension;
    if (run.status == 0) {
      EXPECT_NE(run.out.find("-> " + output + ": done"), std::string::npos) << run.out;
      const testsupport::FilePackets written = testsupport::ReadPackets(output);
      ASSERT_TRUE(written.opened) << run.out << run.err;
      ASSERT_FALSE(written.Streams.empty());
      for (const testsupport::StreamPackets& stream : written.Streams)
        EXPECT_FALSE(stream.Packets.empty()) << "stream of type " << stream.Type;
    } else {
      EXPECT_EQ(run.status, 1) << run.out << run.err;
      EXPECT_EQ(run.out.find(": done"), std::string::npos) << run.out;
      EXPECT_NE(run.out.find(source + " -> " + output + ": failed: "), std::string::npos)
          << run.out;
      EXPECT_NE(run.out.find(c.reason), std::string::npos) << run.out;
      EXPECT_TRUE(Outputs().empty()) << run.out;
    }
  }
}

}  // namespace

namespace {

// Pipes nobody writes to, as a source and as the settings file: the run
// opens neither (either would wait for ever), says what each is, and
// converts the other file with its own options.
TEST_F(ConvertCommand, PipesAsSourceAndAsSettingsFileAreNamedAndTheOtherFilesConvert) {
  const std::string settings = folder_ + "config/tarvex.ini";
  fs::remove(settings);
  ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
  const std::string pipe = folder_ + "pipe.mp4";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string source = folder_ + "clip.mp4";
  fs::copy_file(testsupport::VideoAudioMp4(), source);

  // A hang would show as the guard's status 124.
  const CliRun run =
      RunProgram("timeout", {"120", TARVEX_CLI, "convert", "--config-dir", folder_ + "config",
                             "--profile", "604", "--output-dir", folder_ + "out", pipe, source});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.err.find(pipe + ": is a pipe, not a media file\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(settings + " is a pipe, not a settings file"), std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find(source + " -> " + OutputOf(source) + ": done"), std::string::npos)
      << run.out;
  EXPECT_EQ(testsupport::ReadBack(OutputOf(source)).video, AV_CODEC_ID_MPEG4);
  EXPECT_EQ(Outputs(), std::vector<std::string>{"clip_(new).avi"});
  // The file that could not be added counts as failed.
  ExpectSummary(run.out, 1, 1);
}

}  // namespace

namespace {

// Settings the run cannot use as they are say why on stderr, and the run
// goes on: a settings folder that cannot be made gives the system's reason
// (and the file fails for want of the catalogue); a stored profile code that
// is no number names the profile used.
TEST_F(ConvertCommand, SettingsItCannotUseAreWarnedWithTheirReason) {
  const std::string source = folder_ + "clip.mp4";
  fs::copy_file(testsupport::VideoAudioMp4(), source);
  std::ofstream(folder_ + "plain") << "a file, not a folder";
  const std::string settings = folder_ + "config/tarvex.ini";
  std::ofstream(settings, std::ios::trunc)
      << "[settings]\nFormatCode=abc\nFormatName=" << profiles::BuiltInFormatName(604) << "\n";
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string warning;
    int status;
    std::string outcome;  // the file's end line holds it
  };
  const std::vector<Case> cases = {
      {"settings folder beneath a file",
       {"--config-dir", folder_ + "plain/config", "--profile", "604"},
       "tarvex-cli convert: warning: the settings files cannot be provided in " + folder_ +
           "plain/config/ (the folder cannot be made: Not a directory); the shipped values are "
           "used\n",
       1,
       "failed: profile 604 (" + profiles::BuiltInFormatName(604) + ") cannot be converted: " +
           folder_ + "plain/config/tarvexformat.ini cannot be read (Not a directory)"},
      {"profile code is no number",
       {"--config-dir", folder_ + "config"},
       "\"FormatCode\" 'abc' of [settings] in " + settings +
           " is no profile code: the profile 604 (" + profiles::BuiltInFormatName(604) +
           ") is used\n",
       0,
       "-> " + OutputOf(source) + ": done"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_ + "out");
    fs::create_directories(folder_ + "out");
    std::vector<std::string> args = {"convert", "--output-dir", folder_ + "out"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(source);
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_NE(run.err.find(c.warning), std::string::npos) << run.err;
    EXPECT_NE(run.out.find(c.outcome), std::string::npos) << run.out;
    if (c.status == 0) {
      EXPECT_EQ(testsupport::ReadBack(OutputOf(source)).video, AV_CODEC_ID_MPEG4) << run.out;
    }
  }
}

}  // namespace

namespace {

// Two runs started together on one settings folder, each with its own
// profile and output folder: each converts with its own choices into its own
// folder, whatever the other stores meanwhile, and neither replaces a file.
TEST_F(ConvertCommand, TwoRunsOnOneSettingsFolderKeepToTheirOwnChoices) {
  const std::string source = folder_ + "clip.mp4";
  fs::copy_file(testsupport::VideoAudioMp4(), source);
  for (int pair = 0; pair < 3; ++pair) {
    SCOPED_TRACE(pair);
    const std::string mp4Folder = folder_ + "mp4-" + std::to_string(pair);
    const std::string aviFolder = folder_ + "avi-" + std::to_string(pair);
    std::string command;
    const struct {
      const char* profile;
      std::string folder;
      const char* name;
    } runs[] = {{"602", mp4Folder, "a"}, {"604", aviFolder, "b"}};
    for (const auto& run : runs)
      command += "(" + Quoted(TARVEX_CLI) + " convert --config-dir " + Quoted(folder_ + "config") +
                 " --profile " + run.profile + " --output-dir " + Quoted(run.folder) + " " +
                 Quoted(source) + " >" + Quoted(folder_ + run.name + ".out") + " 2>&1; echo $? >" +
                 Quoted(folder_ + run.name + ".status") + ") & ";
    command += "wait";
    ASSERT_EQ(std::system(("sh -c " + Quoted(command)).c_str()), 0);
    for (const char* name : {"a", "b"})
      EXPECT_EQ(ReadFile(folder_ + name + ".status"), "0\n") << ReadFile(folder_ + name + ".out");
    EXPECT_EQ(testsupport::FolderNames(mp4Folder + "/"),
              std::vector<std::string>{"clip_(new).mp4"});
    EXPECT_EQ(testsupport::FolderNames(aviFolder + "/"),
              std::vector<std::string>{"clip_(new).avi"});
    EXPECT_EQ(testsupport::ReadBack(mp4Folder + "/clip_(new).mp4").video, AV_CODEC_ID_MPEG4);
    EXPECT_EQ(testsupport::ReadBack(aviFolder + "/clip_(new).avi").audio, AV_CODEC_ID_MP3);
  }
}

}  // namespace

namespace {

// A batch longer than the process may hold files open at once: the queued
// files hold none until they run, so every one converts.
TEST_F(ConvertCommand, ABatchLongerThanTheOpenFileLimitConvertsEveryFile) {
  const std::string sources = folder_ + "sources/";
  fs::create_directories(sources);
  constexpr int kFiles = 60;
  std::string files;
  for (int i = 0; i < kFiles; ++i) {
    const std::string source = sources + "tone" + std::to_string(i) + ".wav";
    fs::copy_file(testsupport::AudioWav(), source);
    files += " " + Quoted(source);
  }
  // Two files per queued task were held open before: 60 files need far more
  // than 48 descriptors then.
  const std::string command = "ulimit -n 48; " + Quoted(TARVEX_CLI) + " convert --config-dir " +
                              Quoted(folder_ + "config") + " --profile 700 --output-dir " +
                              Quoted(folder_ + "out") + files + " >" +
                              Quoted(folder_ + "batch.out") + " 2>&1";
  const int raw = std::system(("sh -c " + Quoted(command)).c_str());
  const std::string output = ReadFile(folder_ + "batch.out");
  ASSERT_TRUE(WIFEXITED(raw)) << output;
  EXPECT_EQ(WEXITSTATUS(raw), 0) << output;
  const std::vector<std::string> written = testsupport::FolderNames(folder_ + "out/");
  EXPECT_EQ(written.size(), static_cast<std::size_t>(kFiles)) << output;
  for (const std::string& name : written)
    EXPECT_EQ(testsupport::ReadBack(folder_ + "out/" + name).audio, AV_CODEC_ID_MP3) << name;
}

}  // namespace

namespace {

// Converts `source` with profile `code` and the extra options into a folder
// of its own below the test's folder.
CliRun ConvertWith(const std::string& folder, const std::string& name, const std::string& code,
                   std::vector<std::string> options, const std::string& source) {
  std::vector<std::string> all = {"convert", "--config-dir", folder + "config", "--profile",
                                  code,      "--output-dir", folder + name};
  fs::create_directories(folder + name);
  all.insert(all.end(), options.begin(), options.end());
  all.push_back(source);
  return RunCli(all);
}

}  // namespace

TEST_F(ConvertCommand, QualityAndSpeedOverrideTheProfileForOneRun) {
  const std::string source = testsupport::VideoAudioMp4();
  const std::string output = fs::path(source).stem().string() + "_(new).webm";
  const CliRun fine =
      ConvertWith(folder_, "fine", "1002", {"--quality", "15", "--speed", "8"}, source);
  ASSERT_EQ(fine.status, 0) << fine.out << fine.err;
  const CliRun coarse = ConvertWith(folder_, "coarse", "1002", {"--quality=50"}, source);
  ASSERT_EQ(coarse.status, 0) << coarse.out << coarse.err;
  const testsupport::WrittenFile written = testsupport::ReadBack(folder_ + "fine/" + output);
  EXPECT_EQ(written.video, AV_CODEC_ID_VP9);
  EXPECT_EQ(written.audio, AV_CODEC_ID_OPUS);
  EXPECT_GT(fs::file_size(folder_ + "fine/" + output), fs::file_size(folder_ + "coarse/" + output));
  // The overrides held for their run only: the settings keep the profile's values.
  const profiles::IniFile settings(folder_ + "config/tarvex.ini");
  EXPECT_EQ(settings.ReadString("formatInfo1002", "paraQuality", ""), "31");
  EXPECT_EQ(settings.ReadString("formatInfo1002", "paraSpeed", ""), "4");

  // Values the encoder refuses fail the file with a message naming them.
  for (const auto& [option, value] :
       {std::pair<std::string, std::string>{"--quality", "64"}, {"--speed", "turbo"}}) {
    const CliRun bad = ConvertWith(folder_, "bad" + value, "1002", {option, value}, source);
    EXPECT_NE(bad.status, 0) << option;
    EXPECT_NE((bad.out + bad.err).find("'" + value + "'"), std::string::npos) << bad.out << bad.err;
    EXPECT_FALSE(fs::exists(folder_ + "bad" + value + "/" + output)) << option;
  }
}

TEST(ProfilesCommand, ListsTheCategoryOfTodaysFormats) {
  const CliRun run = RunCli({"profiles"});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* line : {"1002\tToday's devices and the web\tWebM VP9 + Opus (*.webm)\n",
                           "1001\tToday's devices and the web\tMP4 H.265 + AAC (*.mp4)\n"})
    EXPECT_NE(run.out.find(line), std::string::npos) << line;
}
