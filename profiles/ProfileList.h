#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "profiles/IniFile.h"

namespace profiles {

constexpr int kBuildScanCount = 31;  // formats of a category shown when the list is built
constexpr int kOpenScanCount = 50;   // formats of a category shown when it is opened

// The built-in profile list comes from the catalogue (profiles/ProfileCatalogue.h).
// The category captions by index.
const std::vector<std::string>& CategoryCaptions();

// The name of a built-in format, empty when the code names none.
std::string BuiltInFormatName(int32_t code);

// Every code of the built-in list, in list order.
std::vector<int32_t> AllProfileCodes();

// "formatInfo" followed by the code in decimal: the profile's section in both
// INI files.
std::string ProfileSection(int32_t code);

// Section and keys of the settings file that name the current profile.
inline constexpr const char* kSettingsSection = "settings";
inline constexpr const char* kListStateSection = "lstformat";
// The profile used when the settings name none: a row of the built-in list,
// its name is that row's (BuiltInFormatName(kDefaultFormatCode)).
inline constexpr int32_t kDefaultFormatCode = 1;

// The object carried by every row of the list.
struct TItemInfo {
  bool IsFormat = false;
  bool IsCategory = false;
  std::string Caption;  // informational; the row text is the list's
  bool Collapsed = false;
  int32_t Code = 0;  // category rows: category index; format rows: profile code
};

// The profile the user picked: its code and its display name.
struct TProfileChoice {
  int32_t Code = kDefaultFormatCode;
  std::string Name;
};

// The current profile as stored in section "settings": name and code always
// come from one row of the built-in list. A stored "FormatCode" of the list
// gives its row's name; without one (or with an unknown one) a "FormatName"
// of the list gives its code; otherwise the default profile.
TProfileChoice ReadCurrentProfile(const IniFile& settings);
// The default profile's choice.
TProfileChoice DefaultProfileChoice();
// "FormatName" and "FormatCode" of section "settings" for the choice.
std::vector<IniFile::TEntry> CurrentProfileEntries(const TProfileChoice& choice);
// Writes them, in one replacement of the file. False when it failed.
bool WriteCurrentProfile(IniFile& settings, const TProfileChoice& choice);

// The two-level profile list without widgets: the rows with their texts and
// TItemInfo objects, the selection and the text of the format field. A view
// draws the rows and forwards clicks; the notifications tell it which rows
// changed.
class TProfileListModel {
 public:
  struct Row {
    std::string Text;
    TItemInfo Info;
  };

  // Change notifications for a view (any of them may be empty).
  std::function<void()> OnReset;
  std::function<void(int first, int count)> OnRowsInserted;
  std::function<void(int first, int count)> OnRowsRemoved;
  std::function<void(int row)> OnSelectionChanged;

  // Rebuilds the rows from the built-in list, the open/closed state in
  // section "lstformat" and the "FormatName" of section "settings"; the format
  // field takes that name and the row with that text (after trimming blanks)
  // is selected, none when no row matches.
  void BuildProfileList(const IniFile& settings);

  // Opens a closed category row (its formats appear right below it) or closes
  // an open one. Format rows and rows out of range are ignored.
  void ToggleCategory(int row);

  // Selects a format row and puts its text into the format field. Returns the
  // choice for the caller to store (the main window writes it at once with
  // WriteCurrentProfile, the settings dialog keeps it until OK); category rows
  // and rows out of range give no choice and change nothing.
  bool SelectProfile(int row, TProfileChoice* choice);

  // Selects the row whose text equals `name` after trimming blanks; clears the
  // selection when none does. Returns the row or -1.
  int SelectRowNamed(const std::string& name);

  // "1" (closed) or "0" (open) for every category row, in "lstformat".
  std::vector<IniFile::TEntry> ProfileListStateEntries() const;
  // Writes them, in one replacement of the file. False when it failed.
  bool SaveProfileListState(IniFile& settings) const;

  int RowCount() const { return static_cast<int>(rows_.size()); }
  const Row& RowAt(int row) const { return rows_.at(static_cast<size_t>(row)); }
  int RowOfCode(int32_t code, bool category) const;
  int SelectedRow() const { return selected_; }
  const std::string& FormatFieldText() const { return formatField_; }
  void SetFormatFieldText(const std::string& text) { formatField_ = text; }

  // Height of the list in the main window for `rows` rows of `rowHeight`
  // pixels: (rows + 1) x rowHeight while rows x rowHeight is below 380, else
  // 379.
  static int ListHeight(int rows, int rowHeight);
  // Height of the dropped-down list: 20 pixels per row plus 20, at most
  // `maximum` (422 in the main window, 247 in the settings dialog).
  static int DropDownHeight(int rows, int maximum);

 private:
  void SetSelection(int row);
  std::vector<Row> FormatRows(int category, int scanCount) const;

  std::vector<Row> rows_;
  int selected_ = -1;
  std::string formatField_;
};

}  // namespace profiles
