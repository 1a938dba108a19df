// Arbitrary titles as file names: the name never holds a separator, never leads out of the
// folder, always ends in ".ris", fits in 255 bytes, stays UTF-8 when the title is, and then
// holds no directional or zero-width character.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "book/book_record.h"
#include "fuzz/fuzz_check.h"
#include "platform/platform.h"
#include "ris/ris_write.h"
#include "text/utf8.h"
#include "text/visible_controls.h"

namespace {

using quorvel::fuzz::check;
using quorvel::fuzz::is_utf8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string title(reinterpret_cast<const char*>(data), size);
  const std::string name = quorvel::ris_file_name(title);

  check(name.ends_with(".ris"), "the name ends in .ris");
  check(name.size() <= 255, "the name fits in 255 bytes");
  check(name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos,
        "the name holds no separator and no NUL");
  check(!is_utf8(title) || is_utf8(name), "a UTF-8 title gives a UTF-8 name");
  if (is_utf8(title)) {
    for (std::size_t at = 0; at < name.size(); at = quorvel::utf8_next(name, at)) {
      check(!quorvel::is_hidden_format_character(quorvel::utf8_decode(name, at)),
            "the name holds no directional or zero-width character");
    }
  }

  quorvel::BookRecord record;
  record.title = title;
  const std::filesystem::path folder = "/quorvel/records";
  const std::filesystem::path path =
      quorvel::platform::path_from_utf8(
          quorvel::ris_path(record, quorvel::platform::utf8_of(folder) + "/", std::nullopt))
          .lexically_normal();
  check(path.parent_path() == folder, "the file stays in the folder");
  check(quorvel::platform::utf8_of(path.filename()) == name, "the file is named after the title");
  return 0;
}
