#include "profiles/ProfileList.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>

#include "media/FFmpegLogger.h"

namespace profiles {

// The captions and format names below are the program's fixed texts, as the
// catalogue and the settings files know them: "formates", "Advenced",
// "Meida" and the missing blanks before "(*.3gp)" are kept as they are.
const std::array<std::string, kCategoryCount>& CategoryCaptions() {
  // Fixed texts of the program, shown and stored as they stand: "formates" is
  // how the program spells its two general categories.
  static const std::array<std::string, kCategoryCount> captions = {
      "Apple iPhone", "GPhone",         "Mobile Phone",           "BlackBerry",
      "Nokia",        "Windows Mobile", "General Video formates", "General Audio formates"};
  return captions;
}

const std::array<std::vector<std::string>, kCategoryCount>& BuiltInFormatNames() {
  // Fixed texts of the program, stored in the settings as the profile's name:
  // "Advenced", "Meida", the missing blanks before "(*.3gp)", the ".3gp" of
  // the 3GP2 profiles and the two "Nokia N Series" entries stay as they are.
  static const std::array<std::vector<std::string>, kCategoryCount> names = {{
      {"iPhone MPEG-4 Extra Video (*.mp4)", "iPhone MPEG-4 Wide Screen (*.mp4)",
       "iPhone MPEG-4 Movie (*.mp4)", "iPhone Movie for 480p TV Out (*.mp4)",
       "iPhone Movie for 576p TV Out (*.mp4)"},
      {"GPhone MPEG-4 Movie (*.mp4)"},
      {"Mobile Phone 3GP h263 Video(*.3gp)", "Mobile Phone 3GP MPEG-4 Video(*.3gp)",
       "Mobile Phone 3GP2 h263 Video(*.3gp)", "Mobile Phone 3GP2 MPEG-4 Video(*.3gp)",
       "Mobile Phone MPEG-4 Video(*.mp4)", "Nokia N Series MPEG-4 Video(*.mp4)"},
      {"BlackBerry MPEG-4 Video(*.mp4)"},
      {"Nokia N Series MPEG-4 Video (*.mp4)"},
      {"Dell Axim 51 Video (*.wmv)", "Dell Axim 51V Video (*.wmv)",
       "HP iPAQ hw6500 Series Video (*.wmv)", "HP iPAQ hx2000/rx3000/rx1900 Series Video (*.wmv)",
       "HP iPAQ hx4700 Series Video (*.wmv)", "Palm Treo Series Video (*.wmv)",
       "HTC Touch Diamond Video (*.wmv)", "General Pocket PC Video (*.wmv)"},
      {"MPEG-1 Video (*.mpg)", "MPEG-2 Video (*.mpg)", "MPEG-4 Video (*.mp4)",
       "H.264/MPEG-4 AVC Video (*.mp4)", "AVI Video (*.avi)", "WMV Video (*.wmv)",
       "Divx Video (*.avi)", "Xvid Video (*.avi)", "DV - NTSC -Digital Video Format (*.dv)",
       "DV - PAL -Digital Video Format (*.dv)"},
      {"MP3 MPEG Layer-3 Audio (*.mp3)", "AAC Advenced Audio Codec (*.aac)",
       "M4A MPEG-4 Audio (*.m4a)", "WMA - Windows Meida Audio (*.wma)",
       "WAV - Waveform Audio (*.wav)", "OGG Vorbis Audio Codec (*.ogg)",
       "AC-3 Audio Codec (*.ac3)"},
  }};
  return names;
}

std::string BuiltInFormatName(int32_t code) {
  if (code < 0) return std::string();
  const auto& names = BuiltInFormatNames();
  const int32_t category = code / 100;
  const size_t position = static_cast<size_t>(code % 100);
  if (category >= kCategoryCount || position >= names[category].size()) return std::string();
  return names[category][position];
}

std::vector<int32_t> AllProfileCodes() {
  std::vector<int32_t> codes;
  const auto& names = BuiltInFormatNames();
  for (int category = 0; category < kCategoryCount; ++category)
    for (size_t position = 0; position < names[category].size(); ++position)
      codes.push_back(category * 100 + static_cast<int32_t>(position));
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
  const int32_t code = settings.ReadInteger(kSettingsSection, "FormatCode", -1);
  if (std::string name = BuiltInFormatName(code); !name.empty())
    return TProfileChoice{code, std::move(name)};
  const TProfileChoice choice = ProfileFromName(settings);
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
  for (int position = 0; position < scanCount; ++position) {
    const std::string& name = names_[category][position];
    if (name.empty()) continue;
    Row row;
    row.Text = name;
    row.Info.IsFormat = true;
    row.Info.Caption = name;
    row.Info.Code = category * 100 + position;
    rows.push_back(std::move(row));
  }
  return rows;
}

void TProfileListModel::BuildProfileList(const IniFile& settings) {
  for (auto& category : names_)
    category.fill(std::string());
  rows_.clear();
  selected_ = -1;
  const auto& captions = CategoryCaptions();
  const auto& formats = BuiltInFormatNames();
  for (int category = 0; category < kCategoryCount; ++category) {
    Row row;
    row.Text = captions[category];
    row.Info.IsCategory = true;
    row.Info.Caption = captions[category];
    row.Info.Code = category;
    row.Info.Collapsed = settings.ReadBool(kListStateSection, std::to_string(category), true);
    rows_.push_back(row);
    for (size_t position = 0;
         position < formats[category].size() && position < static_cast<size_t>(kNameTableSize);
         ++position)
      names_[category][position] = formats[category][position];
    if (!row.Info.Collapsed) {
      std::vector<Row> children = FormatRows(category, kBuildScanCount);
      rows_.insert(rows_.end(), children.begin(), children.end());
    }
  }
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
    if (selected_ > row) selected_ += static_cast<int>(children.size());
    if (OnRowsInserted && !children.empty())
      OnRowsInserted(row + 1, static_cast<int>(children.size()));
  } else {
    int end = row + 1;
    while (end < RowCount() && rows_[end].Info.IsFormat)
      ++end;
    const int count = end - row - 1;
    info.Collapsed = true;
    rows_.erase(rows_.begin() + row + 1, rows_.begin() + end);
    if (selected_ > row && selected_ < end)
      selected_ = -1;
    else if (selected_ >= end)
      selected_ -= count;
    if (OnRowsRemoved && count > 0) OnRowsRemoved(row + 1, count);
  }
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
  return rows * rowHeight < 380 ? (rows + 1) * rowHeight : 379;
}

int TProfileListModel::DropDownHeight(int rows, int maximum) {
  return std::min(rows * 20 + 20, maximum);
}

}  // namespace profiles
