// The one failure of reading a book page, shared by the extraction and the parsing under it.
#pragma once

#include <stdexcept>

#include "base/error.h"

namespace quorvel {

/// The page cannot give a record: no page, an empty page, markup too hostile or too broken to
/// parse, no title, a tag without a link, or a collapsed introduction without its full text.
class ParseError : public Error {
 public:
  using Error::Error;
};

}  // namespace quorvel
