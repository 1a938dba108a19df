// The one failure of reading a book page, shared by the extraction and the parsing under it.
#pragma once

#include <stdexcept>

namespace quorvel {

/// The page cannot give a record: no page, an empty page, markup too hostile or too broken to
/// parse, no title, a tag without a link, or a collapsed introduction without its full text.
class ParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quorvel
