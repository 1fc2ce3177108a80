// The build's catalogue tool: reads data/catalogue.txt, checks it, and writes
// the shipped tarvexformat.ini and tarvex.ini and the C++ source of the
// built-in profile list.
//
//   tarvex_make_catalogue CATALOGUE INI_FOLDER TABLE_SOURCE
//
// Any problem of the catalogue is printed with its line and fails the build.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "profiles/catalogue/CatalogueOutput.h"
#include "profiles/catalogue/CatalogueSource.h"

namespace {

namespace fs = std::filesystem;

bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

// Writes `text` unless the file holds it already, so that an unchanged output
// rebuilds nothing. Through a temporary file: a failed build leaves no half file.
bool WriteIfChanged(const fs::path& path, const std::string& text) {
  std::string current;
  if (ReadFile(path.string(), current) && current == text) return true;
  const fs::path temporary = path.string() + ".part";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file.flush()) {
      std::fprintf(stderr, "%s cannot be written\n", temporary.c_str());
      return false;
    }
  }
  std::error_code error;
  fs::rename(temporary, path, error);
  if (error) {
    std::fprintf(stderr, "%s cannot be written: %s\n", path.c_str(), error.message().c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s CATALOGUE INI_FOLDER TABLE_SOURCE\n", argv[0]);
    return 2;
  }
  const std::string source = argv[1];
  std::string text;
  if (!ReadFile(source, text)) {
    std::fprintf(stderr, "%s cannot be read\n", source.c_str());
    return 1;
  }
  std::vector<std::string> errors;
  const profiles::catalogue::TCatalogue catalogue =
      profiles::catalogue::ReadCatalogue(text, source, errors);
  for (const std::string& error : errors)
    std::fprintf(stderr, "%s\n", error.c_str());
  if (!errors.empty()) return 1;

  const fs::path folder = argv[2];
  std::error_code error;
  fs::create_directories(folder, error);
  const bool written =
      WriteIfChanged(folder / "tarvexformat.ini",
                     profiles::catalogue::CatalogueIniText(catalogue)) &&
      WriteIfChanged(folder / "tarvex.ini", profiles::catalogue::SettingsIniText(catalogue)) &&
      WriteIfChanged(argv[3], profiles::catalogue::CatalogueTableSource(
                                  catalogue, "data/" + fs::path(source).filename().string()));
  return written ? 0 : 1;
}
