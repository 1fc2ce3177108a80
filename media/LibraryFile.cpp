/*
 * Lists the direct dependencies of a shared library by reading the whole file into memory and
 * walking its ELF64 section headers. For each SHT_DYNAMIC section, the DT_NEEDED entries are
 * resolved through the string table that the section links to. Every read goes through readAt,
 * which checks bounds against the file size, so a truncated or malformed file gives an empty list
 * instead of a read past the end.
 */
#include "media/LibraryFile.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace media {
namespace {

template <typename T>
bool readAt(const std::string& bytes, std::size_t offset, T& value) {
  // The first test keeps bytes.size() - offset from wrapping round when offset is past the end.
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return true;
}

}  // namespace

std::vector<std::string> NeededLibraries(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

  Elf64_Ehdr header{};
  // Only 64-bit files with standard-sized section headers pass; a 32-bit library gives an empty
  // list.
  if (!readAt(bytes, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr))
    return {};

  std::vector<std::string> needed;
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr section{};
    if (!readAt(bytes, header.e_shoff + i * sizeof(Elf64_Shdr), section)) return {};
    if (section.sh_type != SHT_DYNAMIC) continue;
    Elf64_Shdr strings{};
    if (!readAt(bytes, header.e_shoff + section.sh_link * sizeof(Elf64_Shdr), strings)) return {};
    for (std::size_t at = 0; at + sizeof(Elf64_Dyn) <= section.sh_size; at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry{};
      // DT_NULL marks the end of the dynamic array, even when sh_size would allow more entries.
      if (!readAt(bytes, section.sh_offset + at, entry) || entry.d_tag == DT_NULL) break;
      if (entry.d_tag != DT_NEEDED) continue;
      const std::size_t nameAt = strings.sh_offset + entry.d_un.d_val;
      if (nameAt >= bytes.size()) return {};
      // c_str puts a zero after the last byte, so a name that runs to the end of the file still
      // stops.
      needed.emplace_back(bytes.c_str() + nameAt);
    }
  }
  return needed;
}

}  // namespace media
