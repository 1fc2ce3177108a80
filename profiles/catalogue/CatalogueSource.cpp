/*
 * Reads the catalogue text in two passes. SplitBlocks cuts it into [header] blocks of key=value
 * entries, dropping blank and '#' lines and reporting broken or repeated lines. Read then sends
 * each block, by its header, to the reader for containers, first start, a category or a profile,
 * and all of them fill one TCatalogue. Every problem is appended to the caller's error list with
 * its file and line, and reading goes on past it, so one run reports all of them. Once every block
 * is read, categories are sorted by index and profiles stably by category, and CheckWhole checks
 * the rules that span blocks.
 */
#include "profiles/catalogue/CatalogueSource.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "profiles/ChoiceList.h"
#include "profiles/EncoderLabels.h"
#include "profiles/EncoderQuality.h"
#include "profiles/ProfileText.h"

namespace profiles::catalogue {

namespace {

// Keys of a profile block that are not part of its catalogue section.
constexpr const char* kCategoryKey = "Category";
constexpr const char* kNameKey = "Name";
constexpr const char* kZoomKey = "Zoom";
// The picture fits a profile with video may name, compared exactly as written, so "Full" is
// reported.
constexpr const char* kZoomValues[] = {"full", "lbox", "pan"};

// One [header] and the lines below it, as written.
struct TBlock {
  std::string Header;  // without the brackets, blanks dropped
  // The header's line, used for messages about the block as a whole.
  int Line = 0;
  std::vector<TEntry> Entries;
  bool Broken = false;  // its header was reported: its lines are dropped

  // Keys match without regard to case. SplitBlocks refuses a second entry with the same key, so at
  // most one entry can match.
  const TEntry* Find(const std::string& key) const {
    for (const TEntry& entry : Entries)
      if (SameTextIgnoringCase(entry.Key, key)) return &entry;
    return nullptr;
  }
};

// The default entry of a list; empty when it has none.
std::string DefaultEntry(const TProfile& profile, const char* listKey) {
  // The position comes from the key "i" plus the list key, such as "iVideoEncoder". With entries x
  // and y and a position of 1 the result is y. A position that is missing, not a number, negative,
  // or 2 or more for these two entries gives an empty string.
  const std::vector<std::string> entries = SplitChoiceList(profile.Value(listKey));
  const std::optional<int32_t> position = WholeNumber(profile.Value("i" + std::string(listKey)));
  if (!position || *position < 0 || *position >= static_cast<int32_t>(entries.size()))
    return std::string();
  return entries[static_cast<size_t>(*position)];
}

// Keeps the file name for messages and appends to the caller's error list, which must outlive the
// reader. SplitBlocks runs first and its blocks go to Read, which also sets firstStartLine_ for
// CheckWhole.
class TReader {
 public:
  TReader(const std::string& fileName, std::vector<std::string>& errors)
      : fileName_(fileName), errors_(errors) {}

  // Every message has the form "file:line: what", matching what ReadCatalogue promises its caller.
  void Error(int line, const std::string& what) {
    errors_.push_back(fileName_ + ":" + std::to_string(line) + ": " + what);
  }

  std::vector<TBlock> SplitBlocks(const std::string& text);
  TCatalogue Read(const std::vector<TBlock>& blocks);

 private:
  // The number after `kind` in a header such as "profile 503".
  std::optional<int32_t> HeaderNumber(const TBlock& block, const std::string& kind);
  // Reports every key of the block that is not in `known`.
  void RejectOtherKeys(const TBlock& block, std::initializer_list<const char*> known);
  // A whole number of 0 or more, reported when it is not.
  std::optional<int32_t> Count(const TEntry& entry, const std::string& where);

  void ReadContainers(const TBlock& block, TCatalogue& catalogue);
  void ReadFirstStart(const TBlock& block, TCatalogue& catalogue);
  void ReadCategory(const TBlock& block, int32_t index, TCatalogue& catalogue);
  void ReadProfile(const TBlock& block, int32_t code, TCatalogue& catalogue);
  void CheckProfileValues(const TProfile& profile);
  void CheckQualityLists(const TProfile& profile);
  void CheckWhole(const TCatalogue& catalogue, int lastLine);

  std::string fileName_;
  std::vector<std::string>& errors_;
  int firstStartLine_ = 0;  // 0 while there is no [first start]
};

// Line numbers count every physical line, blank and '#' lines included, so messages point at the
// line as the editor shows it.
std::vector<TBlock> TReader::SplitBlocks(const std::string& text) {
  std::vector<TBlock> blocks;
  size_t start = 0;
  int lineNumber = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // For a last line without a newline, end is the text size, so start passes the size and the
    // loop ends.
    start = end + 1;
    ++lineNumber;
    // A CR before the newline is dropped so that CRLF files read like LF files.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string trimmed = TrimBlanks(line);
    // Only a '#' that starts the trimmed line makes a comment; a '#' after a key stays part of its
    // value.
    if (trimmed.empty() || trimmed[0] == '#') continue;
    // Any control character other than a tab costs the whole line, which is reported and not read.
    if (std::any_of(trimmed.begin(), trimmed.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; })) {
      Error(lineNumber, "a control character in the line");
      continue;
    }
    if (trimmed[0] == '[') {
      if (trimmed.back() != ']') {
        Error(lineNumber, "a block header is [name]: \"" + trimmed + "\"");
        // A header without a closing bracket still opens a block, marked Broken. Its following
        // lines attach to it and Read drops them, instead of adding them to the block before it or
        // reporting them as coming before the first block.
        blocks.push_back({trimmed, lineNumber, {}, true});
        continue;
      }
      // Blanks inside the brackets are dropped, so "[ profile 5 ]" gives the header "profile 5".
      blocks.push_back({TrimBlanks(trimmed.substr(1, trimmed.size() - 2)), lineNumber, {}, false});
      continue;
    }
    const size_t eq = trimmed.find('=');
    // A line without '=' or with nothing before it has no key.
    if (eq == std::string::npos || eq == 0) {
      Error(lineNumber, "a line of a block is key=value: \"" + trimmed + "\"");
      continue;
    }
    if (blocks.empty()) {
      Error(lineNumber, "\"" + trimmed + "\" comes before the first [block]");
      continue;
    }
    TEntry entry{TrimBlanks(trimmed.substr(0, eq)), TrimBlanks(trimmed.substr(eq + 1)), lineNumber};
    // A repeated key is reported and dropped. The first value is kept, even when the repetition
    // differs only in case.
    if (const TEntry* earlier = blocks.back().Find(entry.Key)) {
      Error(lineNumber, "\"" + entry.Key + "\" is set twice in [" + blocks.back().Header +
                            "] (first on line " + std::to_string(earlier->Line) + ")");
      continue;
    }
    blocks.back().Entries.push_back(std::move(entry));
  }
  return blocks;
}

// Read calls this only when the header starts with `kind` followed by a blank. Trimming what
// follows makes "profile   503" give 503. An empty number and a leading '+' are refused, and
// negative numbers are refused by the value check.
std::optional<int32_t> TReader::HeaderNumber(const TBlock& block, const std::string& kind) {
  const std::string number = TrimBlanks(block.Header.substr(kind.size()));
  const std::optional<int32_t> value = WholeNumber(number);
  if (!value || *value < 0 || number.empty() || number[0] == '+') {
    Error(block.Line, "[" + block.Header + "]: the " + kind +
                          " number is a whole number of 0 or "
                          "more");
    return std::nullopt;
  }
  return value;
}

// Each unknown key is reported on its own line. The block is still read, so its known keys are
// checked as well.
void TReader::RejectOtherKeys(const TBlock& block, std::initializer_list<const char*> known) {
  for (const TEntry& entry : block.Entries) {
    const bool isKnown = std::any_of(known.begin(), known.end(), [&](const char* key) {
      return SameTextIgnoringCase(entry.Key, key);
    });
    if (!isKnown) Error(entry.Line, "[" + block.Header + "] has no key \"" + entry.Key + "\"");
  }
}

// `where` names the block at the start of the message.
std::optional<int32_t> TReader::Count(const TEntry& entry, const std::string& where) {
  const std::optional<int32_t> value = WholeNumber(entry.Value);
  if (!value || *value < 0) {
    Error(entry.Line, where + ": \"" + entry.Key + "\" is a whole number of 0 or more, not \"" +
                          entry.Value + "\"");
    return std::nullopt;
  }
  return value;
}

// Both lists are required. A keyword that is empty, has blanks around it or is not lower case is
// reported and left out; the others keep the order in which they were written.
void TReader::ReadContainers(const TBlock& block, TCatalogue& catalogue) {
  RejectOtherKeys(block, {"video", "audio"});
  for (const char* key : {"video", "audio"}) {
    const TEntry* entry = block.Find(key);
    if (!entry) {
      Error(block.Line, "[containers] has no \"" + std::string(key) + "\" list");
      continue;
    }
    // The key picks which of the catalogue's two keyword lists receives the entries.
    std::vector<std::string>& keywords =
        std::string(key) == "video" ? catalogue.VideoContainers : catalogue.AudioContainers;
    for (const std::string& keyword : SplitChoiceList(entry->Value)) {
      if (keyword.empty() || TrimBlanks(keyword) != keyword || keyword != LowerCase(keyword))
        Error(entry->Line, "container keyword \"" + keyword +
                               "\": keywords are lower case, without blanks, one between commas");
      else
        keywords.push_back(keyword);
    }
  }
}

void TReader::ReadFirstStart(const TBlock& block, TCatalogue& catalogue) {
  // Set before any check, so CheckWhole knows the block exists even when its values were reported.
  firstStartLine_ = block.Line;
  RejectOtherKeys(block, {"Profile", "OpenCategories"});
  if (const TEntry* profile = block.Find("Profile")) {
    if (auto code = Count(*profile, "[first start]")) catalogue.FirstProfile = *code;
  } else {
    Error(block.Line, "[first start] names no \"Profile\"");
  }
  if (const TEntry* open = block.Find("OpenCategories")) {
    for (const std::string& text : SplitChoiceList(open->Value)) {
      // Only the form of each index is checked here. Whether the category exists is checked in
      // CheckWhole, because category blocks may come later in the file.
      const std::optional<int32_t> index = WholeNumber(TrimBlanks(text));
      if (!index || *index < 0)
        Error(open->Line, "[first start]: \"" + text + "\" in \"OpenCategories\" is no category");
      else
        catalogue.OpenCategories.push_back(*index);
    }
  }
}

// An empty caption counts as missing, and the category is then not added. CheckWhole then reports
// a gap at its index: with captions missing only for category 1, the sorted indexes are 0 and 2,
// and category 1 is reported missing.
void TReader::ReadCategory(const TBlock& block, int32_t index, TCatalogue& catalogue) {
  RejectOtherKeys(block, {"Caption"});
  const TEntry* caption = block.Find("Caption");
  if (!caption || caption->Value.empty()) {
    Error(block.Line, "[" + block.Header + "] has no \"Caption\"");
    return;
  }
  catalogue.Categories.push_back({index, caption->Value, block.Line});
}

// A bad or missing Category or Name makes the profile unusable, and it is left out of the
// catalogue. It is still passed to CheckProfileValues, so its other problems are reported in the
// same run.
void TReader::ReadProfile(const TBlock& block, int32_t code, TCatalogue& catalogue) {
  TProfile profile;
  profile.Code = code;
  profile.Line = block.Line;
  const std::string where = "[" + block.Header + "]";
  bool usable = true;
  if (const TEntry* category = block.Find(kCategoryKey)) {
    if (auto index = Count(*category, where))
      profile.Category = *index;
    else
      usable = false;
  } else {
    Error(block.Line, where + " names no \"Category\"");
    usable = false;
  }
  const TEntry* name = block.Find(kNameKey);
  if (!name || name->Value.empty()) {
    Error(block.Line, where + " has no \"Name\"");
    usable = false;
  } else {
    profile.Name = name->Value;
  }
  // Zoom is a settings value and not a catalogue key, so it is kept apart from the section's
  // entries.
  if (const TEntry* zoom = block.Find(kZoomKey)) profile.Zoom = zoom->Value;
  // All remaining entries, in the order written, become the profile's catalogue section.
  for (const TEntry& entry : block.Entries)
    if (!SameTextIgnoringCase(entry.Key, kCategoryKey) &&
        !SameTextIgnoringCase(entry.Key, kNameKey) && !SameTextIgnoringCase(entry.Key, kZoomKey))
      profile.CatalogueEntries.push_back(entry);
  CheckProfileValues(profile);
  if (usable) catalogue.Profiles.push_back(std::move(profile));
}

void TReader::CheckProfileValues(const TProfile& profile) {
  const std::string where = "[profile " + std::to_string(profile.Code) + "]";
  for (const char* key : {"Format", "FileExt"})
    if (profile.Value(key).empty()) Error(profile.Line, where + " has no \"" + key + "\"");
  // Each choice setting needs both its list and its position key, so that the written section
  // always holds both.
  for (const TChoiceSetting& setting : kChoiceSettings) {
    const auto entry =
        std::find_if(profile.CatalogueEntries.begin(), profile.CatalogueEntries.end(),
                     [&](const TEntry& e) { return SameTextIgnoringCase(e.Key, setting.ListKey); });
    const auto position = std::find_if(
        profile.CatalogueEntries.begin(), profile.CatalogueEntries.end(),
        [&](const TEntry& e) { return SameTextIgnoringCase(e.Key, setting.PositionKey); });
    if (entry == profile.CatalogueEntries.end() || position == profile.CatalogueEntries.end()) {
      Error(profile.Line, where + " needs both \"" + std::string(setting.ListKey) + "\" and \"" +
                              setting.PositionKey + "\" (\"null\" when nothing is offered)");
      continue;
    }
    // A position that is not a whole number of 0 or more is reported by Count, and the rest of
    // this setting's checks are skipped.
    const std::optional<int32_t> chosen = Count(*position, where);
    if (!chosen) continue;
    const bool offered = ChoiceListOffered(entry->Value, false);
    const std::vector<std::string> entries =
        offered ? SplitChoiceList(entry->Value) : std::vector<std::string>();
    // A list that offers nothing must keep position 0, and an offered list's position must point
    // at one of its entries.
    if (!offered && *chosen != 0)
      Error(position->Line,
            where + ": \"" + setting.PositionKey + "\" is 0 when its list offers nothing");
    if (offered && *chosen >= static_cast<int32_t>(entries.size()))
      Error(position->Line, where + ": \"" + setting.PositionKey + "\" " + std::to_string(*chosen) +
                                " is beyond the " + std::to_string(entries.size()) +
                                " entries of \"" + setting.ListKey + "\" (counted from 0)");
    // Entries that the settings store through a table must be in it.
    const std::string listKey = setting.ListKey;
    // Only these four lists are stored through a lookup table, so only their entries must be known
    // to it; entries of any other list pass.
    for (const std::string& label : entries) {
      bool known = true;
      if (listKey == "VideoEncoder") known = VideoEncoderForLabel(label).has_value();
      if (listKey == "AudioEncoder") known = AudioEncoderForLabel(label).has_value();
      if (listKey == "Channel") known = ChannelForLabel(label).has_value();
      if (listKey == "Volume") known = VolumeFactorForEntry(label).has_value();
      if (!known)
        Error(entry->Line, where + ": \"" + label + "\" of \"" + listKey +
                               "\" is no entry the settings dialog knows");
    }
  }
  CheckQualityLists(profile);
  // A profile with video must name one of the three fits. The return skips the checks below, which
  // apply only to a profile without video.
  if (profile.HasVideo()) {
    if (std::none_of(std::begin(kZoomValues), std::end(kZoomValues),
                     [&](const char* zoom) { return profile.Zoom == zoom; }))
      Error(profile.Line, where +
                              ": \"Zoom\" is full, lbox or pan for a profile with video, not \"" +
                              profile.Zoom + "\"");
    return;
  }
  if (!profile.Zoom.empty())
    Error(profile.Line, where + " has no video encoder, so no picture to fit with \"Zoom\"");
  // Without a video encoder, a profile must not offer a frame size, a video bit rate or a frame
  // rate.
  for (const char* key : {"VideoSize", "VideoBitRate", "FrameRate"})
    if (ChoiceListOffered(profile.Value(key), false))
      Error(profile.Line, where + " has no video encoder but offers \"" + std::string(key) + "\"");
}

// The quality lists are optional: a profile that sets neither the list key nor the position key of
// a setting is skipped. Once a list is given, it must offer something, and the default video
// encoder, found through DefaultEntry, must have known constant-quality rules.
void TReader::CheckQualityLists(const TProfile& profile) {
  const std::string where = "[profile " + std::to_string(profile.Code) + "]";
  const std::optional<std::string> encoder =
      VideoEncoderForLabel(DefaultEntry(profile, "VideoEncoder"));
  for (const TChoiceSetting& setting : kQualitySettings) {
    const std::string list = profile.Value(setting.ListKey);
    const std::string position = profile.Value(setting.PositionKey);
    if (list.empty() && position.empty()) continue;
    if (!ChoiceListOffered(list, false)) {
      Error(profile.Line, where + ": \"" + std::string(setting.ListKey) + "\" offers nothing");
      continue;
    }
    const std::optional<TEncoderQuality> quality =
        encoder ? QualityOfEncoder(*encoder) : std::nullopt;
    if (!quality) {
      Error(profile.Line, where + ": \"" + std::string(setting.ListKey) +
                              "\" needs a default video encoder with constant quality");
      continue;
    }
    const std::vector<std::string> entries = SplitChoiceList(list);
    const std::optional<int32_t> chosen = WholeNumber(position);
    // A bad position is reported, but the entries are still checked against the encoder's rules.
    if (!chosen || *chosen < 0 || *chosen >= static_cast<int32_t>(entries.size()))
      Error(profile.Line, where + ": \"" + std::string(setting.PositionKey) +
                              "\" is a position in \"" + setting.ListKey +
                              "\" (counted from 0), not \"" + position + "\"");
    const bool isQuality = std::string(setting.ListKey) == "Quality";
    for (const std::string& entry : entries) {
      // The by-bit-rate entry of the Quality list is no quality value, so it is not checked
      // against the encoder's range.
      if (isQuality && entry == kByBitRate) continue;
      const std::string problem =
          isQuality ? CheckQualityValue(*quality, entry) : CheckSpeedValue(*quality, entry);
      if (!problem.empty()) Error(profile.Line, where + ": " + problem);
    }
  }
}

// Runs after the sort, so category i must have index i. With indexes 0, 1 and 3, position 2 holds
// 3 and "category 2 is missing" is reported. Only the first gap is reported, and Read's duplicate
// check makes repeated indexes impossible.
void TReader::CheckWhole(const TCatalogue& catalogue, int lastLine) {
  if (catalogue.Categories.empty()) Error(lastLine, "the catalogue has no [category N]");
  for (size_t i = 0; i < catalogue.Categories.size(); ++i)
    if (catalogue.Categories[i].Index != static_cast<int32_t>(i)) {
      Error(catalogue.Categories[i].Line,
            "category " + std::to_string(i) +
                " is missing: the categories are numbered 0, 1, 2 ... without a gap");
      break;
    }
  std::map<std::string, int32_t> names;
  std::map<int32_t, int> perCategory;
  for (const TProfile& profile : catalogue.Profiles) {
    const std::string where = "[profile " + std::to_string(profile.Code) + "]";
    const bool categoryKnown =
        std::any_of(catalogue.Categories.begin(), catalogue.Categories.end(),
                    [&](const TCategory& category) { return category.Index == profile.Category; });
    if (!categoryKnown)
      Error(profile.Line,
            where + ": category " + std::to_string(profile.Category) + " is not defined");
    // Names are compared exactly, case included. The message names the profile that used the name
    // first.
    if (auto [it, added] = names.emplace(profile.Name, profile.Code); !added)
      Error(profile.Line, where + ": the name \"" + profile.Name + "\" is that of profile " +
                              std::to_string(it->second) + " too");
    // The count is compared for equality, so the message comes once per category, on its 32nd
    // profile.
    if (++perCategory[profile.Category] == kMostFormatsInACategory + 1)
      Error(profile.Line, where + ": category " + std::to_string(profile.Category) +
                              " has more than " + std::to_string(kMostFormatsInACategory) +
                              " profiles, the most the list shows");
  }
  for (const TCategory& category : catalogue.Categories)
    if (perCategory[category.Index] == 0)
      Error(category.Line, "category " + std::to_string(category.Index) + " has no profile");
  // Without a [first start] block, its profile and open categories are not checked further.
  if (firstStartLine_ == 0) {
    Error(lastLine, "the catalogue has no [first start] block");
    return;
  }
  if (!catalogue.FindProfile(catalogue.FirstProfile))
    Error(firstStartLine_,
          "[first start]: profile " + std::to_string(catalogue.FirstProfile) + " is not defined");
  for (int32_t open : catalogue.OpenCategories)
    if (std::none_of(catalogue.Categories.begin(), catalogue.Categories.end(),
                     [&](const TCategory& category) { return category.Index == open; }))
      Error(firstStartLine_, "[first start]: category " + std::to_string(open) +
                                 " in \"OpenCategories\" is not defined");
}

TCatalogue TReader::Read(const std::vector<TBlock>& blocks) {
  TCatalogue catalogue;
  // The key for a profile or category is rebuilt from its number, so headers written with
  // different blanks, such as "profile  5" and "profile 5", are caught as the same block.
  std::map<std::string, int> seen;  // "profile 5" -> line of its block
  bool haveContainers = false;
  // The line of the last header, used for messages about the catalogue as a whole; 1 when there
  // are no blocks.
  int lastLine = 1;
  for (const TBlock& block : blocks) {
    lastLine = std::max(lastLine, block.Line);
    if (block.Broken) continue;
    // The kind must be followed by a blank. "profiles 5", or "profile" alone, falls through to the
    // unknown-block message.
    const auto kindIs = [&](const std::string& kind) {
      return block.Header.size() > kind.size() && block.Header.compare(0, kind.size(), kind) == 0 &&
             (block.Header[kind.size()] == ' ' || block.Header[kind.size()] == '\t');
    };
    std::string key = block.Header;
    std::optional<int32_t> number;
    if (kindIs("profile") || kindIs("category")) {
      const std::string kind = kindIs("profile") ? "profile" : "category";
      number = HeaderNumber(block, kind);
      // A bad number has already been reported by HeaderNumber; the block is skipped.
      if (!number) continue;
      key = kind + " " + std::to_string(*number);
    }
    if (auto [it, added] = seen.emplace(key, block.Line); !added) {
      Error(block.Line,
            "[" + key + "] is defined twice (first on line " + std::to_string(it->second) + ")");
      continue;
    }
    // The other block names are compared exactly, case included.
    if (block.Header == "containers") {
      haveContainers = true;
      ReadContainers(block, catalogue);
    } else if (block.Header == "first start") {
      ReadFirstStart(block, catalogue);
    } else if (kindIs("category")) {
      ReadCategory(block, *number, catalogue);
    } else if (kindIs("profile")) {
      ReadProfile(block, *number, catalogue);
    } else {
      Error(block.Line, "[" + block.Header +
                            "] is no block of the catalogue ([containers], [first start], "
                            "[category N] or [profile N])");
    }
  }
  if (!haveContainers) Error(lastLine, "the catalogue has no [containers] block");
  std::sort(catalogue.Categories.begin(), catalogue.Categories.end(),
            [](const TCategory& a, const TCategory& b) { return a.Index < b.Index; });
  // A stable sort keeps the written order within each category, which gives the list order that
  // TCatalogue::Profiles records.
  std::stable_sort(catalogue.Profiles.begin(), catalogue.Profiles.end(),
                   [](const TProfile& a, const TProfile& b) { return a.Category < b.Category; });
  CheckWhole(catalogue, lastLine);
  return catalogue;
}

}  // namespace

// The first key that matches without regard to case. A missing key and an empty value both give an
// empty string.
std::string TProfile::Value(const std::string& key) const {
  for (const TEntry& entry : CatalogueEntries)
    if (SameTextIgnoringCase(entry.Key, key)) return entry.Value;
  return std::string();
}

bool TProfile::HasVideo() const {
  return ChoiceListOffered(Value("VideoEncoder"), false);
}

// A linear search that returns the first profile with the code; null when none has it.
const TProfile* TCatalogue::FindProfile(int32_t code) const {
  for (const TProfile& profile : Profiles)
    if (profile.Code == code) return &profile;
  return nullptr;
}

// Errors are appended to `errors`, never cleared from it. The returned catalogue may be partial
// when any were added.
TCatalogue ReadCatalogue(const std::string& text, const std::string& fileName,
                         std::vector<std::string>& errors) {
  TReader reader(fileName, errors);
  const std::vector<TBlock> blocks = reader.SplitBlocks(text);
  return reader.Read(blocks);
}

}  // namespace profiles::catalogue
