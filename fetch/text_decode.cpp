#include "fetch/text_decode.h"

#include <cstddef>
#include <stdexcept>

#include "platform/platform.h"
#include "text/ascii.h"
#include "text/utf8.h"

namespace quorvel {

namespace {

bool names_utf8(const std::string& encoding) {
  std::string folded;
  for (const char c : encoding) {
    if (c == '-' || c == '_') continue;
    folded += ascii_lower(c);
  }
  return folded == "utf8";
}

}  // namespace

std::string decode_text(std::string_view bytes, const std::string& encoding) {
  if (names_utf8(encoding)) return utf8_clean(bytes);

  platform::Utf8Converter converter(encoding);
  std::string text;
  text.reserve(bytes.size());
  std::string buffer(std::size_t{64} << 10, '\0');
  const char* in = bytes.data();
  std::size_t in_left = bytes.size();
  for (;;) {
    // With the input used up, one more call lets a stateful encoding return to its initial state.
    const bool flushing = in_left == 0;
    char* out = buffer.data();
    std::size_t out_left = buffer.size();
    const auto stop = flushing ? converter.finish(out, out_left)
                               : converter.convert(in, in_left, out, out_left);
    text.append(buffer.data(), buffer.size() - out_left);

    using Stop = platform::Utf8Converter::Stop;
    if (stop == Stop::output_full) continue;
    if (flushing) break;
    if (stop == Stop::invalid_input) {
      // Skip one byte and try again from the next, so that good text after a bad byte survives.
      ++in;
      --in_left;
    } else if (stop == Stop::incomplete_input) {
      in_left = 0;  // the input ends inside a sequence, which is dropped like any bad one
    } else if (stop == Stop::failed) {
      throw std::runtime_error("cannot decode text from \"" + encoding + "\"");
    }
  }
  return text;
}

}  // namespace quorvel
