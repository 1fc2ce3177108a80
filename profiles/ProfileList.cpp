/*
 * Turns the generated catalogue into captions, names and codes, and reads and writes the current
 * profile in section "settings". TProfileListModel keeps the two-level list: BuildProfileList
 * fills rows_ and the selection from the settings. ToggleCategory, SelectProfile and
 * SelectRowNamed then change rows_ and selected_, and report changes through whichever On...
 * callbacks are set. selected_ is -1 or an index into rows_.
 */
#include "profiles/ProfileList.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>

#include "media/FFmpegLogger.h"
#include "profiles/ProfileCatalogue.h"

namespace profiles {

const std::vector<std::string>& CategoryCaptions() {
  // Built on the first call only; later calls return the same vector.
  static const std::vector<std::string> captions = [] {
    std::vector<std::string> list;
    for (const TCatalogueCategory& category : CatalogueCategories())
      list.emplace_back(category.Caption);
    return list;
  }();
  return captions;
}

std::string BuiltInFormatName(int32_t code) {
  const TCatalogueProfile* profile = FindCatalogueProfile(code);
  return profile ? std::string(profile->Name) : std::string();
}

std::vector<int32_t> AllProfileCodes() {
  std::vector<int32_t> codes;
  for (const TCatalogueProfile& profile : CatalogueProfiles())
    codes.push_back(profile.Code);
  return codes;
}

std::string ProfileSection(int32_t code) {
  return "formatInfo" + std::to_string(code);
}

TProfileChoice DefaultProfileChoice() {
  return TProfileChoice{kDefaultFormatCode, BuiltInFormatName(kDefaultFormatCode)};
}

namespace {

// Logs once per settings file and stored text that "FormatCode" names no
// profile, with the profile that is used instead.
void WarnUnknownFormatCode(const IniFile& settings, const std::string& stored,
                           const TProfileChoice& used) {
  // The mutex guards the set, so each pair of file path and stored text is logged at most once;
  // the log call itself runs outside the lock.
  static std::mutex mutex;
  static std::set<std::pair<std::string, std::string>> warned;
  {
    std::lock_guard lock(mutex);
    if (!warned.emplace(settings.path(), stored).second) return;
  }
  media::FFLogger().Log(&settings, media::llWarning,
                        "\"FormatCode\" '" + stored + "' of [" + kSettingsSection + "] in " +
                            settings.path() + " is no profile code: the profile " +
                            std::to_string(used.Code) + " (" + used.Name + ") is used");
}

TProfileChoice ProfileFromName(const IniFile& settings) {
  // An empty or blank "FormatName" matches no row, so the default profile is returned; names are
  // compared exactly after trimming.
  const std::string stored = TrimBlanks(settings.ReadString(kSettingsSection, "FormatName", ""));
  for (int32_t candidate : AllProfileCodes())
    if (!stored.empty() && BuiltInFormatName(candidate) == stored)
      return TProfileChoice{candidate, stored};
  return DefaultProfileChoice();
}

}  // namespace

TProfileChoice ReadCurrentProfile(const IniFile& settings) {
  const std::string storedCode =
      TrimBlanks(settings.ReadString(kSettingsSection, "FormatCode", ""));
  // -1 is the fallback given to ReadInteger; BuiltInFormatName is empty for any code outside the
  // list, which sends the lookup on to "FormatName".
  const int32_t code = settings.ReadInteger(kSettingsSection, "FormatCode", -1);
  if (std::string name = BuiltInFormatName(code); !name.empty())
    return TProfileChoice{code, std::move(name)};
  const TProfileChoice choice = ProfileFromName(settings);
  // Only a non-empty stored code is warned about; a missing key falls back without a log line.
  if (!storedCode.empty()) WarnUnknownFormatCode(settings, storedCode, choice);
  return choice;
}

std::vector<IniFile::TEntry> CurrentProfileEntries(const TProfileChoice& choice) {
  return {{kSettingsSection, "FormatName", choice.Name},
          {kSettingsSection, "FormatCode", std::to_string(choice.Code)}};
}

bool WriteCurrentProfile(IniFile& settings, const TProfileChoice& choice) {
  return settings.WriteEntries(CurrentProfileEntries(choice));
}

std::vector<TProfileListModel::Row> TProfileListModel::FormatRows(int category,
                                                                  int scanCount) const {
  std::vector<Row> rows;
  for (const TCatalogueProfile& profile : CatalogueProfiles()) {
    if (profile.Category != category) continue;
    // Stops after scanCount formats of the category, so a category shows at most 31 rows when the
    // list is built and 50 when it is opened.
    if (static_cast<int>(rows.size()) == scanCount) break;
    Row row;
    row.Text = profile.Name;
    row.Info.IsFormat = true;
    row.Info.Caption = profile.Name;
    row.Info.Code = profile.Code;
    rows.push_back(std::move(row));
  }
  return rows;
}

void TProfileListModel::BuildProfileList(const IniFile& settings) {
  rows_.clear();
  selected_ = -1;
  for (const TCatalogueCategory& category : CatalogueCategories()) {
    Row row;
    row.Text = category.Caption;
    row.Info.IsCategory = true;
    row.Info.Caption = category.Caption;
    row.Info.Code = category.Index;
    row.Info.Collapsed = settings.ReadBool(kListStateSection, std::to_string(category.Index), true);
    rows_.push_back(row);
    if (!row.Info.Collapsed) {
      std::vector<Row> children = FormatRows(category.Index, kBuildScanCount);
      rows_.insert(rows_.end(), children.begin(), children.end());
    }
  }
  // selected_ was reset to -1 without notice, so after OnReset, SelectRowNamed reports a selection
  // only when some row matches.
  if (OnReset) OnReset();
  formatField_ = ReadCurrentProfile(settings).Name;
  SelectRowNamed(formatField_);
}

void TProfileListModel::ToggleCategory(int row) {
  if (row < 0 || row >= RowCount() || !rows_[row].Info.IsCategory) return;
  TItemInfo& info = rows_[row].Info;
  const std::string selectedText = selected_ >= 0 ? rows_[selected_].Text : std::string();
  const bool hadSelection = selected_ >= 0;
  if (info.Collapsed) {
    std::vector<Row> children = FormatRows(info.Code, kOpenScanCount);
    info.Collapsed = false;
    rows_.insert(rows_.begin() + row + 1, children.begin(), children.end());
    // A selection below the opened row moves down by the inserted count; for example, selection 5
    // with 3 children opened at row 2 becomes 8.
    if (selected_ > row) selected_ += static_cast<int>(children.size());
    if (OnRowsInserted && !children.empty())
      OnRowsInserted(row + 1, static_cast<int>(children.size()));
  } else {
    int end = row + 1;
    // The category's children are the consecutive format rows after it; the next category row or
    // the end of the list stops the scan.
    while (end < RowCount() && rows_[end].Info.IsFormat)
      ++end;
    const int count = end - row - 1;
    info.Collapsed = true;
    rows_.erase(rows_.begin() + row + 1, rows_.begin() + end);
    // A selected child is cleared, and a selection below the block moves up by count; for example,
    // row 9 with row 2's block ending at 7 (count 4) becomes 5.
    if (selected_ > row && selected_ < end)
      selected_ = -1;
    else if (selected_ >= end)
      selected_ -= count;
    if (OnRowsRemoved && count > 0) OnRowsRemoved(row + 1, count);
  }
  // Fires only when there was a selection and it was cleared or now shows another text; a mere
  // index shift is not reported.
  if (hadSelection && (selected_ < 0 || rows_[selected_].Text != selectedText) &&
      OnSelectionChanged)
    OnSelectionChanged(selected_);
}

bool TProfileListModel::SelectProfile(int row, TProfileChoice* choice) {
  if (row < 0 || row >= RowCount() || !rows_[row].Info.IsFormat) return false;
  SetSelection(row);
  formatField_ = rows_[row].Text;
  if (choice) {
    choice->Code = rows_[row].Info.Code;
    choice->Name = rows_[row].Text;
  }
  return true;
}

int TProfileListModel::SelectRowNamed(const std::string& name) {
  const std::string wanted = TrimBlanks(name);
  int found = -1;
  for (int row = 0; row < RowCount(); ++row) {
    // The first row with that exact text wins, and category captions are compared too.
    if (rows_[row].Text == wanted) {
      found = row;
      break;
    }
  }
  SetSelection(found);
  return found;
}

void TProfileListModel::SetSelection(int row) {
  if (row == selected_) return;
  selected_ = row;
  if (OnSelectionChanged) OnSelectionChanged(row);
}

std::vector<IniFile::TEntry> TProfileListModel::ProfileListStateEntries() const {
  std::vector<IniFile::TEntry> entries;
  for (const Row& row : rows_)
    if (row.Info.IsCategory)
      entries.push_back(
          {kListStateSection, std::to_string(row.Info.Code), row.Info.Collapsed ? "1" : "0"});
  return entries;
}

bool TProfileListModel::SaveProfileListState(IniFile& settings) const {
  const std::vector<IniFile::TEntry> entries = ProfileListStateEntries();
  // With no category rows nothing is written and true is returned.
  return entries.empty() || settings.WriteEntries(entries);
}

int TProfileListModel::RowOfCode(int32_t code, bool category) const {
  for (int row = 0; row < RowCount(); ++row) {
    const TItemInfo& info = rows_[row].Info;
    if (info.Code == code && (category ? info.IsCategory : info.IsFormat)) return row;
  }
  return -1;
}

int TProfileListModel::ListHeight(int rows, int rowHeight) {
  // For example, 10 rows of 20 pixels give 220; 19 rows give 380, which is not below 380, so the
  // height is 379.
  return rows * rowHeight < 380 ? (rows + 1) * rowHeight : 379;
}

int TProfileListModel::DropDownHeight(int rows, int maximum) {
  // For example, 5 rows give 120, and 30 rows give 620, which is cut to `maximum`.
  return std::min(rows * 20 + 20, maximum);
}

}  // namespace profiles
