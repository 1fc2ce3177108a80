// Fuzzes the INI reader on any file contents, and checks that a value
// written into such a file is read back and that every other line stays.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "profiles/IniFile.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzzsupport::OutputFolder() + "fuzz.ini";
  const std::string text(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  profiles::IniFile ini(path);
  // Names taken from the text itself reach the interesting lines.
  const std::size_t open = text.find('[');
  const std::size_t close = text.find(']', open == std::string::npos ? 0 : open);
  const std::string section = open != std::string::npos && close != std::string::npos
                                  ? text.substr(open + 1, close - open - 1)
                                  : "formatInfo101";
  const std::size_t equals = text.find('=', close == std::string::npos ? 0 : close);
  const std::size_t lineStart =
      equals == std::string::npos ? 0 : text.find_last_of("\r\n", equals) + 1;
  const std::string key = equals != std::string::npos && lineStart <= equals
                              ? text.substr(lineStart, equals - lineStart)
                              : "Name";
  (void)ini.ReadString(section, key, "default");
  (void)ini.ReadInteger(section, key, 7);
  (void)ini.ReadBool(section, key, true);
  (void)ini.SectionExists(section);
  (void)ini.ValueExists(section, key);

  // A written value reads back, unless the names cannot be written as such
  // (line breaks, brackets, "=" and blanks around them are the format's).
  // A NUL byte ends a name for the profile functions, as it does in C.
  const bool plain = section.find_first_of(std::string("[]\r\n\0", 5)) == std::string::npos &&
                     key.find_first_of(std::string("=[]\r\n;\0", 7)) == std::string::npos &&
                     profiles::TrimBlanks(key) == key && !key.empty() &&
                     profiles::TrimBlanks(section) == section;
  if (plain && ini.WriteString(section, key, "fuzz value") &&
      ini.ReadString(section, key, "") != "fuzz value")
    fuzzsupport::Fail("a written value is not read back: [" + section + "] " + key);
  // Another section's key leaves every existing byte in place.
  const std::string before = contents(path);
  if (ini.WriteString("Fuzz Section Added", "Key", "1")) {
    const std::string after = contents(path);
    if (after.compare(0, before.size(), before) != 0 && after.find(before) == std::string::npos)
      fuzzsupport::Fail("writing a new section changed the existing lines");
  }
  return 0;
}
