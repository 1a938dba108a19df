/*
 * Builds a .mo file in memory: a header of seven words, a table for the originals, a table for the
 * translations, then the texts themselves. The tables and the texts are filled side by side, which
 * works because the size of all that precedes the texts follows from the number of entries.
 */
#include "tests/support/catalogue_file.h"

#include <algorithm>
#include <cstdint>

#include "tests/support/temp_files.h"

namespace quorvel::testing {

std::string catalogue_bytes(std::vector<CatalogueEntry> entries) {
  // Looked up by binary search, so in byte order.
  std::sort(entries.begin(), entries.end());
  std::string strings;
  // Appends the lowest byte first, whatever the machine's own order: 0x950412de becomes de 12 04
  // 95.
  const auto word = [](std::string& to, std::uint32_t value) {
    for (int byte = 0; byte < 4; ++byte) to += static_cast<char>((value >> (8 * byte)) & 0xff);
  };
  const auto count = static_cast<std::uint32_t>(entries.size());
  const std::uint32_t header_size = 7 * 4;
  // Each table takes 8 bytes per entry, so with 2 entries the texts begin at 28 + 32 = 60.
  const std::uint32_t strings_start = header_size + 2 * 8 * count;
  std::string originals;
  std::string translations;
  for (const bool translated : {false, true}) {
    std::string& table = translated ? translations : originals;
    for (const auto& [original, translation] : entries) {
      const std::string& text = translated ? translation : original;
      // The length leaves out the closing NUL but counts those between plural forms.
      word(table, static_cast<std::uint32_t>(text.size()));
      word(table, strings_start + static_cast<std::uint32_t>(strings.size()));
      strings += text;
      strings += '\0';
    }
  }
  std::string mo;
  word(mo, 0x950412de);  // the magic number
  word(mo, 0);           // the format's revision
  word(mo, count);
  word(mo, header_size);
  word(mo, header_size + 8 * count);
  word(mo, 0);  // no hash table
  word(mo, strings_start);
  return mo + originals + translations + strings;
}

void write_catalogue(const std::filesystem::path& file, std::vector<CatalogueEntry> entries) {
  std::filesystem::create_directories(file.parent_path());
  write_file(file, catalogue_bytes(std::move(entries)));
}

}  // namespace quorvel::testing
