#include "fetch/text_decode.h"

#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <stdexcept>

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

class IconvHandle {
 public:
  explicit IconvHandle(const std::string& from) : cd_(iconv_open("UTF-8", from.c_str())) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::invalid_argument("unknown text encoding \"" + from + "\"");
    }
  }
  ~IconvHandle() { iconv_close(cd_); }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace

std::string decode_text(std::string_view bytes, const std::string& encoding) {
  if (names_utf8(encoding)) return utf8_clean(bytes);

  IconvHandle converter(encoding);
  std::string text;
  text.reserve(bytes.size());
  std::string buffer(std::size_t{64} << 10, '\0');
  // iconv's interface is not const-correct; it never writes through the input pointer.
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  for (;;) {
    // With the input used up, one more call lets a stateful encoding return to its initial state.
    const bool flushing = in_left == 0;
    char* out = buffer.data();
    std::size_t out_left = buffer.size();
    const std::size_t converted = flushing
                                      ? iconv(converter.get(), nullptr, nullptr, &out, &out_left)
                                      : iconv(converter.get(), &in, &in_left, &out, &out_left);
    const int error = converted == static_cast<std::size_t>(-1) ? errno : 0;
    text.append(buffer.data(), buffer.size() - out_left);

    if (error == E2BIG) continue;
    if (flushing) break;
    if (error == EILSEQ) {
      // Skip one byte and try again from the next, so that good text after a bad byte survives.
      ++in;
      --in_left;
    } else if (error == EINVAL) {
      in_left = 0;  // the input ends inside a sequence, which is dropped like any bad one
    } else if (error != 0) {
      throw std::runtime_error("cannot decode text from \"" + encoding + "\"");
    }
  }
  return text;
}

}  // namespace quorvel
