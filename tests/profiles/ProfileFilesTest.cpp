/*
 * Checks how TProfileFiles combines three INI files: the user's settings, the catalogue and an
 * optional shipped settings file. It also checks what profiles::MissingProfileSettings reports.
 * The fixture writes the three texts into a fresh temporary folder and wraps them in IniFile
 * objects, where an IniFile with no path stands for no shipped file. ProfileValue takes a key from
 * the profile's section of the user's file first, then from the shipped file, then the given
 * default. MissingProfileSettings returns an empty string when a profile can be converted, and
 * otherwise a message naming the profile, its section and the files searched.
 */
#include "profiles/ProfileFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempFolder.h"
#include "platform/Paths.h"
#include "profiles/ProfileList.h"

namespace {

using profiles::IniFile;
using profiles::TProfileFiles;

class ProfileFilesTest : public ::testing::Test {
 protected:
  // The user's, the catalogue's and the shipped text; an empty shipped text
  // means no shipped file.
  TProfileFiles Write(const std::string& user, const std::string& catalogue,
                      const std::string& shipped) {
    profiles_test::WriteText(dir_.file("tarvex.ini"), user);
    profiles_test::WriteText(dir_.file("tarvexformat.ini"), catalogue);
    if (!shipped.empty()) profiles_test::WriteText(dir_.file("shipped.ini"), shipped);
    // When the shipped text is empty, nothing is written and the shipped IniFile gets an empty
    // path, standing for no shipped file.
    return TProfileFiles{IniFile(dir_.file("tarvex.ini")), IniFile(dir_.file("tarvexformat.ini")),
                         IniFile(shipped.empty() ? std::string() : dir_.file("shipped.ini"))};
  }
  std::string file(const std::string& name) const { return dir_.file(name); }

 private:
  profiles_test::TempFolder dir_;
};

TEST_F(ProfileFilesTest, TheUsersValueWinsAndAMissingOneIsTheShippedOne) {
  const TProfileFiles files = Write(
      "[settings]\nFormatCode=604\n[formatInfo604]\nparaVideoSize=320x240\nparaVideoEncoder=\n",
      "[formatInfo604]\nVideoEncoder=mpeg-4\n",
      "[formatInfo604]\nparaVideoSize=as source\nparaVideoEncoder=mpeg4\nparaZoom=lbox\n"
      "[formatInfo605]\nparaZoom=pan\n");
  // Each case reads one key of one profile, with "default" as the fallback.
  struct Case {
    int code;
    const char* key;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {604, "paraVideoSize", "320x240"},  // the user's
      {604, "paraVideoEncoder", ""},      // the user's, empty as the user set it
      {604, "parazoom", "lbox"},          // shipped; names without regard to case
      {605, "paraZoom", "pan"},           // a whole section from the shipped file
      {604, "paraFrameRate", "default"},  // in neither file
      {606, "paraZoom", "default"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(files.ProfileValue(c.code, c.key, "default"), c.expected) << c.code << " " << c.key;

  // Without a shipped file only the user's values are there.
  const TProfileFiles alone{files.Settings, files.Catalogue, IniFile()};
  EXPECT_EQ(alone.ProfileValue(605, "paraZoom", "default"), "default");
  EXPECT_EQ(alone.ProfileValue(604, "paraVideoSize", "default"), "320x240");
}

TEST_F(ProfileFilesTest, MissingSettingsNameTheProfileAndTheKeys) {
  // Profile 604 lists video and audio encoders. Profile 700 has VideoEncoder=null and serves as
  // the audio-only profile in the cases below.
  const std::string catalogue =
      "[formatInfo604]\nVideoEncoder=mpeg-4,xvid\nAudioEncoder=mp3\n"
      "[formatInfo700]\nVideoEncoder=null\nAudioEncoder=mp3\n";
  struct Case {
    const char* name;
    std::string user, shipped;
    int code;
    std::vector<std::string> message;  // empty: nothing is missing
  };
  // Messages are pinned as fragments, not whole texts. For 605 the absent catalogue section is
  // what gets reported, not any encoder key.
  const std::vector<Case> cases = {
      {"both encoders in the user's file",
       "[formatInfo604]\nparaVideoEncoder=mpeg4\nparaAudioEncoder=libmp3lame\n",
       "",
       604,
       {}},
      {"an empty encoder is the user's choice",
       "[formatInfo604]\nparaVideoEncoder=\nparaAudioEncoder=\n",
       "",
       604,
       {}},
      {"one from each file",
       "[formatInfo604]\nparaVideoEncoder=mpeg4\n",
       "[formatInfo604]\nparaAudioEncoder=libmp3lame\n",
       604,
       {}},
      {"an audio profile needs no video encoder",
       "[settings]\n",
       "[formatInfo700]\nparaAudioEncoder=libmp3lame\n",
       700,
       {}},
      {"the audio encoder nowhere",
       "[formatInfo604]\nparaVideoEncoder=mpeg4\n",
       "[formatInfo604]\nparaVideoSize=320x240\n",
       604,
       {"profile 604 (", profiles::BuiltInFormatName(604),
        ") cannot be converted: ", "section [formatInfo604] of " + file("tarvex.ini"),
        " and of the shipped " + file("shipped.ini") + " has no \"paraAudioEncoder\""}},
      {"no shipped file",
       "[settings]\n",
       "",
       700,
       {"profile 700 (", "has no \"paraAudioEncoder\", and no shipped settings file was found"}},
      {"the catalogue lacks the profile",
       "[settings]\n",
       "[formatInfo605]\nparaVideoEncoder=x\n",
       605,
       {"profile 605 (", "section [formatInfo605] is missing from " + file("tarvexformat.ini")}},
  };
  // Every case rewrites the files in the same folder. A shipped.ini left from an earlier case is
  // never read when the shipped text is empty, because an empty path is passed then.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message =
        profiles::MissingProfileSettings(Write(c.user, catalogue, c.shipped), c.code);
    if (c.message.empty()) {
      EXPECT_EQ(message, "");
    }
    // Every fragment must appear somewhere in the message; their order is not checked.
    for (const std::string& part : c.message)
      EXPECT_NE(message.find(part), std::string::npos) << part << " in: " << message;
  }
}

// Every built-in profile converts from a settings file that holds no profile
// at all, with the shipped files beside this program.
TEST_F(ProfileFilesTest, EveryShippedProfileIsCompleteInTheShippedSettings) {
  // The user's file holds only an empty [settings] section. Every profile value must therefore
  // come from the shipped tarvex.ini and the catalogue in the program's folder.
  profiles_test::WriteText(file("tarvex.ini"), "[settings]\n");
  // programFolder() is joined to the file names with no separator in between, so it is expected to
  // end in one.
  const TProfileFiles files{IniFile(file("tarvex.ini")),
                            IniFile(platform::programFolder() + "tarvexformat.ini"),
                            IniFile(platform::programFolder() + "tarvex.ini")};
  for (int code : profiles::AllProfileCodes())
    EXPECT_EQ(profiles::MissingProfileSettings(files, code), "") << code;
  // Spot check that the fallback reaches the shipped file, where profile 604's video encoder is
  // mpeg4.
  EXPECT_EQ(files.ProfileValue(604, "paraVideoEncoder", ""), "mpeg4");
}

}  // namespace
