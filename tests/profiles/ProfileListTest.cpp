/*
 * Tests TProfileListModel, the rows of categories and profiles drawn from the built-in catalogue,
 * along with reading and writing the current profile in the user's settings. BuildProfileList
 * reads which categories are open from [lstformat]. A value of "0" opens a category, while any
 * other value or no entry leaves it closed, and SaveProfileListState writes "0" or "1" back.
 * ToggleCategory inserts or removes a category's profile rows and reports this through
 * OnRowsInserted and OnRowsRemoved, while the selected row follows its profile or drops to -1.
 * ReadCurrentProfile turns FormatCode and FormatName into the code and name of one catalogue row,
 * and warns once about a stored code that names no profile.
 */
#include "profiles/ProfileList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "media/FFmpegLogger.h"
#include "profiles/ProfileCatalogue.h"

namespace {

using profiles::IniFile;
using profiles::TProfileChoice;
using profiles::TProfileListModel;
using profiles_test::TempFolder;
using profiles_test::WriteText;

// Collects the codes of all visible rows, categories and profiles alike. A category row's code is
// its index, so category 2 and profile 2 both appear as 2.
std::vector<int32_t> Codes(const TProfileListModel& list) {
  std::vector<int32_t> codes;
  for (int r = 0; r < list.RowCount(); ++r)
    codes.push_back(list.RowAt(r).Info.Code);
  return codes;
}

// The list is the catalogue's: every category in index order, each followed,
// once opened, by its profiles in the catalogue's order with their own codes.
TEST(ProfileList, AnOpenListShowsTheCatalogueInItsOrder) {
  TempFolder dir;
  // Marks every category open with "0", so every profile is visible.
  std::string state = "[lstformat]\n";
  for (const profiles::TCatalogueCategory& category : profiles::CatalogueCategories())
    state += std::to_string(category.Index) + "=0\n";
  WriteText(dir.file("tarvex.ini"), state);
  IniFile settings(dir.file("tarvex.ini"));
  TProfileListModel list;
  list.BuildProfileList(settings);
  // Expected rows: each category's caption, then its profiles in catalogue order, built from the
  // same catalogue the model reads.
  std::vector<std::string> expected;
  for (const profiles::TCatalogueCategory& category : profiles::CatalogueCategories()) {
    expected.push_back("category " + std::to_string(category.Index) + " " + category.Caption);
    for (const profiles::TCatalogueProfile& profile : profiles::CatalogueProfiles())
      if (profile.Category == category.Index)
        expected.push_back(std::to_string(profile.Code) + " " + profile.Name);
  }
  std::vector<std::string> rows;
  for (int r = 0; r < list.RowCount(); ++r) {
    const auto& row = list.RowAt(r);
    // A row is exactly one of category or format, and its text equals its caption.
    EXPECT_NE(row.Info.IsCategory, row.Info.IsFormat);
    EXPECT_EQ(row.Info.Caption, row.Text);
    rows.push_back(row.Info.IsCategory
                       ? "category " + std::to_string(row.Info.Code) + " " + row.Text
                       : std::to_string(row.Info.Code) + " " + row.Text);
  }
  EXPECT_EQ(rows, expected);
  // With every category open there is one row per category plus one per profile.
  EXPECT_EQ(list.RowCount(), static_cast<int>(profiles::CatalogueCategories().size() +
                                              profiles::CatalogueProfiles().size()));
}

// The eight categories the program has always had keep their 39 profiles and
// the codes existing settings files name: category x 100 + position.
TEST(ProfileList, TheFirstEightCategoriesKeepTheirCodes) {
  const auto categories = profiles::CatalogueCategories();
  ASSERT_GE(categories.size(), 8u);
  std::vector<size_t> sizes;
  // Codes are category × 100 + position within the category. The third profile of category 5 is
  // 502, and the first of category 0 is 0.
  for (int category = 0; category < 8; ++category) {
    size_t position = 0;
    for (const profiles::TCatalogueProfile& profile : profiles::CatalogueProfiles())
      if (profile.Category == category) {
        EXPECT_EQ(profile.Code, category * 100 + static_cast<int32_t>(position)) << profile.Name;
        ++position;
      }
    sizes.push_back(position);
  }
  // Profile counts of categories 0 to 7, 39 in all. Category 0 has codes 0 to 4, so code 5 belongs
  // to no profile.
  EXPECT_EQ(sizes, (std::vector<size_t>{5, 1, 6, 1, 1, 8, 10, 7}));
  EXPECT_EQ(profiles::BuiltInFormatName(504), "HP iPAQ hx4700 Series Video (*.wmv)");
  EXPECT_EQ(profiles::BuiltInFormatName(701), "AAC Advenced Audio Codec (*.aac)");
  EXPECT_EQ(profiles::CategoryCaptions()[6], "General Video formates");
  // An unknown code yields an empty name and no catalogue entry.
  EXPECT_EQ(profiles::BuiltInFormatName(5), "");
  EXPECT_EQ(profiles::FindCatalogueProfile(5), nullptr);
}

TEST(ProfileList, SectionNamesAreFormatInfoAndTheDecimalCode) {
  EXPECT_EQ(profiles::ProfileSection(503), "formatInfo503");
  EXPECT_EQ(profiles::ProfileSection(0), "formatInfo0");
  // Code 5 is no profile of the list; its section is not that of 500.
  EXPECT_NE(profiles::ProfileSection(5), profiles::ProfileSection(500));
  TempFolder dir;
  WriteText(dir.file("c.ini"), "[formatInfo500]\nFormat=asf\n");
  IniFile catalogue(dir.file("c.ini"));
  // A file holding only formatInfo500 has no formatInfo5, so the "null" default comes back.
  EXPECT_EQ(catalogue.ReadString(profiles::ProfileSection(5), "Format", "null"), "null");
  EXPECT_EQ(catalogue.ReadString(profiles::ProfileSection(500), "Format", "null"), "asf");
  const auto codes = profiles::AllProfileCodes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 5), 0);
}

TEST(ProfileList, WithoutListStateEveryCategoryIsClosed) {
  TempFolder dir;
  IniFile settings(dir.file("tarvex.ini"));
  TProfileListModel list;
  list.BuildProfileList(settings);
  // With no [lstformat] at all there are only the 9 category rows, all closed, and row r carries
  // code r.
  ASSERT_EQ(list.RowCount(), 9);
  for (int r = 0; r < 9; ++r) {
    EXPECT_TRUE(list.RowAt(r).Info.IsCategory);
    EXPECT_FALSE(list.RowAt(r).Info.IsFormat);
    EXPECT_TRUE(list.RowAt(r).Info.Collapsed);
    EXPECT_EQ(list.RowAt(r).Info.Code, r);
    EXPECT_EQ(list.RowAt(r).Text, profiles::CategoryCaptions()[r]);
  }
  // Without a stored profile the field names the default profile's row
  // (closed here, so nothing is selected).
  EXPECT_EQ(list.FormatFieldText(), profiles::BuiltInFormatName(profiles::kDefaultFormatCode));
  EXPECT_EQ(list.SelectedRow(), -1);
}

TEST(ProfileList, StoredStateOpensCategoriesAndSavingWritesItBack) {
  TempFolder dir;
  // "0" opens categories 0 and 2. "junk" leaves 3 closed, like any value other than "0".
  WriteText(dir.file("tarvex.ini"), "[lstformat]\n0=0\n2=0\n3=junk\n");
  IniFile settings(dir.file("tarvex.ini"));
  TProfileListModel list;
  list.BuildProfileList(settings);
  // Category 0, its profiles 0 to 4, categories 1 and 2, profiles 200 to 205, then categories 3 to
  // 8, all closed.
  EXPECT_EQ(Codes(list), (std::vector<int32_t>{0, 0, 1, 2, 3, 4, 1, 2, 200, 201, 202, 203, 204, 205,
                                               3, 4, 5, 6, 7, 8}));
  // RowOfCode with true looks up a category row, and with false a profile row.
  list.ToggleCategory(list.RowOfCode(0, true));  // close 0
  list.ToggleCategory(list.RowOfCode(7, true));  // open 7
  list.SaveProfileListState(settings);
  // After closing 0 and opening 7, only 2 and 7 are saved as "0". Every other category, 3
  // included, is written as "1".
  for (int c = 0; c < 9; ++c)
    EXPECT_EQ(settings.ReadString("lstformat", std::to_string(c), "?"),
              (c == 2 || c == 7) ? "0" : "1")
        << c;
  TProfileListModel again;
  again.BuildProfileList(settings);
  // A fresh build from the saved state shows 9 categories, plus 6 profiles of category 2 and 7 of
  // category 7.
  EXPECT_EQ(again.RowCount(), 9 + 6 + 7);
}

TEST(ProfileList, OpeningCategoryFiveInsertsItsEightFormatsAndClosingRemovesOnlyThem) {
  TempFolder dir;
  // Only category 6 is open, so 9 category rows plus its 10 profiles make 19.
  WriteText(dir.file("tarvex.ini"), "[lstformat]\n6=0\n");
  IniFile settings(dir.file("tarvex.ini"));
  TProfileListModel list;
  int insertedAt = -1, insertedCount = -1, removedAt = -1, removedCount = -1;
  list.OnRowsInserted = [&](int first, int count) { insertedAt = first, insertedCount = count; };
  list.OnRowsRemoved = [&](int first, int count) { removedAt = first, removedCount = count; };
  list.BuildProfileList(settings);
  const std::vector<int32_t> before = Codes(list);
  ASSERT_EQ(list.RowCount(), 19);

  const int row5 = list.RowOfCode(5, true);
  // Category 5 comes before the open category 6, so it still sits at row 5.
  ASSERT_EQ(row5, 5);
  list.ToggleCategory(row5);
  EXPECT_FALSE(list.RowAt(row5).Info.Collapsed);
  // Its 8 profiles go in right below it, starting at row 6, which gives 27 rows.
  EXPECT_EQ(insertedAt, 6);
  EXPECT_EQ(insertedCount, 8);
  ASSERT_EQ(list.RowCount(), 27);
  for (int i = 0; i < 8; ++i) {
    const auto& row = list.RowAt(row5 + 1 + i);
    EXPECT_TRUE(row.Info.IsFormat);
    EXPECT_EQ(row.Info.Code, 500 + i);
    EXPECT_EQ(row.Text, profiles::BuiltInFormatName(500 + i));
  }
  EXPECT_TRUE(list.RowAt(row5 + 9).Info.IsCategory);  // category 6 follows

  list.ToggleCategory(row5);
  EXPECT_TRUE(list.RowAt(row5).Info.Collapsed);
  // Closing removes the same 8 rows at 6 and leaves category 6's rows as they were.
  EXPECT_EQ(removedAt, 6);
  EXPECT_EQ(removedCount, 8);
  EXPECT_EQ(Codes(list), before);  // category 6 keeps its open rows
  // Toggling a format row changes nothing.
  list.ToggleCategory(list.RowOfCode(600, false));
  EXPECT_EQ(Codes(list), before);
}

TEST(ProfileList, ChoosingAFormatWritesItsCodeAndExactName) {
  TempFolder dir;
  WriteText(dir.file("tarvex.ini"), "[settings]\nFormatCode=1\n");
  IniFile settings(dir.file("tarvex.ini"));
  TProfileListModel list;
  list.BuildProfileList(settings);
  // With no [lstformat], rows 0 to 8 are the closed categories, so row 5 is category 5, opened
  // here.
  list.ToggleCategory(5);
  TProfileChoice choice;
  EXPECT_FALSE(list.SelectProfile(5, &choice));  // a category row is no format
  const int row = list.RowOfCode(504, false);
  ASSERT_TRUE(list.SelectProfile(row, &choice));
  EXPECT_EQ(choice.Code, 504);
  EXPECT_EQ(choice.Name, "HP iPAQ hx4700 Series Video (*.wmv)");
  EXPECT_EQ(list.SelectedRow(), row);
  EXPECT_EQ(list.FormatFieldText(), "HP iPAQ hx4700 Series Video (*.wmv)");
  // The choice is stored as FormatCode 504 plus the exact name in [settings], and reading it back
  // gives code 504.
  profiles::WriteCurrentProfile(settings, choice);
  EXPECT_EQ(settings.ReadString("settings", "FormatCode", ""), "504");
  EXPECT_EQ(settings.ReadString("settings", "FormatName", ""),
            "HP iPAQ hx4700 Series Video (*.wmv)");
  const TProfileChoice current = profiles::ReadCurrentProfile(settings);
  EXPECT_EQ(current.Code, 504);

  // The next build selects the stored name.
  TProfileListModel again;
  // The file is rewritten with only the name and with category 5 open. The next build through the
  // same settings object must select profile 504 from the name alone.
  WriteText(dir.file("tarvex.ini"),
            "[settings]\nFormatName=HP iPAQ hx4700 Series Video (*.wmv)\n[lstformat]\n5=0\n");
  again.BuildProfileList(settings);
  EXPECT_EQ(again.SelectedRow(), again.RowOfCode(504, false));
}

TEST(ProfileList, NamesSelectAfterTrimmingButNotInAnotherCase) {
  TempFolder dir;
  WriteText(dir.file("tarvex.ini"), "[lstformat]\n7=0\n");
  IniFile settings(dir.file("tarvex.ini"));
  TProfileListModel list;
  list.BuildProfileList(settings);
  const int wav = list.RowOfCode(704, false);
  // Leading and trailing spaces and tabs are trimmed before matching. A different letter case
  // matches no row, and that failed match leaves nothing selected.
  EXPECT_EQ(list.SelectRowNamed("WAV - Waveform Audio (*.wav)  "), wav);
  EXPECT_EQ(list.SelectRowNamed("\t WAV - Waveform Audio (*.wav)"), wav);
  EXPECT_EQ(list.SelectRowNamed("wav - waveform audio (*.wav)"), -1);
  EXPECT_EQ(list.SelectedRow(), -1);
  // A name in a closed category selects nothing.
  EXPECT_EQ(list.SelectRowNamed("MPEG-1 Video (*.mpg)"), -1);
}

TEST(ProfileList, SelectionFollowsItsRowWhenCategoriesOpenAndClose) {
  TempFolder dir;
  WriteText(dir.file("tarvex.ini"),
            "[settings]\nFormatName=AC-3 Audio Codec (*.ac3)\n[lstformat]\n7=0\n");
  IniFile settings(dir.file("tarvex.ini"));
  TProfileListModel list;
  list.BuildProfileList(settings);
  // The stored name selects profile 706 in the open category 7.
  ASSERT_EQ(list.RowAt(list.SelectedRow()).Info.Code, 706);
  // Opening category 0 above it shifts the row down by 5, and closing shifts it back, with the
  // selection following 706 both times. Closing category 7 removes the row, so nothing stays
  // selected.
  list.ToggleCategory(0);
  EXPECT_EQ(list.RowAt(list.SelectedRow()).Info.Code, 706);
  list.ToggleCategory(0);
  EXPECT_EQ(list.RowAt(list.SelectedRow()).Info.Code, 706);
  list.ToggleCategory(list.RowOfCode(7, true));
  EXPECT_EQ(list.SelectedRow(), -1);
}

TEST(ProfileList, ListHeights) {
  // Expected pixel heights for given row counts. With 30 rows DropDownHeight returns its second
  // argument, 422 or 247, while 8 rows give 180.
  EXPECT_EQ(TProfileListModel::ListHeight(8, 20), 180);
  EXPECT_EQ(TProfileListModel::ListHeight(18, 20), 380);
  EXPECT_EQ(TProfileListModel::ListHeight(19, 21), 379);
  EXPECT_EQ(TProfileListModel::DropDownHeight(8, 422), 180);
  EXPECT_EQ(TProfileListModel::DropDownHeight(30, 422), 422);
  EXPECT_EQ(TProfileListModel::DropDownHeight(30, 247), 247);
}

}  // namespace

// Name and code of the current profile always come from one row of the
// list, whatever the settings file holds.
TEST(ProfileList, CurrentProfileNameAndCodeComeFromOneRow) {
  const std::string name602 = profiles::BuiltInFormatName(602);
  const std::string name604 = profiles::BuiltInFormatName(604);
  // The default choice must itself be a catalogue row: its name is the built-in name of its code.
  const profiles::TProfileChoice byDefault = profiles::DefaultProfileChoice();
  ASSERT_FALSE(byDefault.Name.empty());
  EXPECT_EQ(byDefault.Name, profiles::BuiltInFormatName(byDefault.Code));
  // A valid code wins and brings its own name over a different stored one. A code of 999 or "abc"
  // names no profile, so a trimmed matching name picks 602, and without one the default is used.
  const struct {
    const char* settings;
    int code;
    std::string name;
  } cases[] = {
      {"[settings]\n", byDefault.Code, byDefault.Name},
      {"[settings]\nFormatName=Apple iPod Video MPEG-4 Movie (*.mp4)\n", byDefault.Code,
       byDefault.Name},
      {"[settings]\nFormatCode=604\nFormatName=something else\n", 604, name604},
      {"[settings]\nFormatName= MPEG-4 Video (*.mp4) \n", 602, name602},
      {"[settings]\nFormatCode=999\nFormatName=MPEG-4 Video (*.mp4)\n", 602, name602},
      {"[settings]\nFormatCode=abc\n", byDefault.Code, byDefault.Name},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    TempFolder dir;
    // The temporary stream writes and closes the file before ReadCurrentProfile reads it.
    std::ofstream(dir.file("tarvex.ini")) << c.settings;
    const profiles::TProfileChoice choice =
        profiles::ReadCurrentProfile(IniFile(dir.file("tarvex.ini")));
    EXPECT_EQ(choice.Code, c.code);
    EXPECT_EQ(choice.Name, c.name);
  }
}

// A stored code that names no profile is not passed over in silence: the
// log names the value, the file and the profile used instead, once.
TEST(ProfileList, AStoredCodeThatNamesNoProfileIsLoggedWithTheProfileUsed) {
  const profiles::TProfileChoice byDefault = profiles::DefaultProfileChoice();
  // Tail of the expected warning, built from the profile actually used.
  const std::string used602 = "the profile 602 (" + profiles::BuiltInFormatName(602) + ") is used";
  const std::string usedDefault =
      "the profile " + std::to_string(byDefault.Code) + " (" + byDefault.Name + ") is used";
  const struct {
    const char* settings;
    std::string warning;  // after the file's path; empty for none
  } cases[] = {
      {"[settings]\nFormatCode=abc\n", " is no profile code: " + usedDefault},
      {"[settings]\nFormatCode=abc\nFormatName=MPEG-4 Video (*.mp4)\n",
       " is no profile code: " + used602},
      {"[settings]\nFormatCode=999\n", " is no profile code: " + usedDefault},
      {"[settings]\nFormatCode=604\n", ""},
      {"[settings]\nFormatName=MPEG-4 Video (*.mp4)\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    TempFolder dir;
    const std::string path = dir.file("tarvex.ini");
    std::ofstream(path) << c.settings;
    std::vector<std::string> warnings;
    media::TFFLogger& logger = media::FFLogger();
    logger.SetTriggerEventInMainThread(false);
    // Keeps only warnings that mention a profile code, so other log lines do not change the count.
    logger.SetOnLog(
        [&](const void*, std::uint32_t, media::TLogLevel level, const std::string& text) {
          if (level == media::llWarning && text.find("profile code") != std::string::npos)
            warnings.push_back(text);
        });
    const IniFile settings(path);
    // Read twice, yet the same unusable code must produce exactly one warning.
    profiles::ReadCurrentProfile(settings);
    profiles::ReadCurrentProfile(settings);
    // The callback captures the local vector by reference, so it is removed before the vector goes
    // out of scope at the end of the iteration.
    logger.SetOnLog(nullptr);
    if (c.warning.empty()) {
      // gtest builds the streamed message only on failure, so front() runs only when the vector is
      // not empty.
      EXPECT_TRUE(warnings.empty()) << warnings.front();
      continue;
    }
    ASSERT_EQ(warnings.size(), 1u);
    // The three characters after "FormatCode=" are the stored value, "abc" or "999" in these
    // cases.
    const std::string stored =
        std::string(c.settings).substr(std::strlen("[settings]\nFormatCode="), 3);
    // For the first case this reads: "FormatCode" 'abc' of [settings] in the file's path, then "
    // is no profile code: the profile N (name) is used" for the default profile.
    EXPECT_EQ(warnings[0], "\"FormatCode\" '" + stored + "' of [settings] in " + path + c.warning);
  }
}
