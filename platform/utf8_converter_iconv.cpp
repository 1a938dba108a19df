// platform.h's Utf8Converter over iconv, for every system: glibc's on Linux, GNU libiconv
// (libiconv-2.dll) on Windows, so that a page decodes alike on both. (Windows' own code pages
// would not do: Wine, where the Windows build is tested, has no GB18030.)
#include <iconv.h>

#include <cerrno>
#include <stdexcept>

#include "platform/platform.h"

namespace quorvel::platform {

Utf8Converter::Utf8Converter(const std::string& encoding)
    : converter_(iconv_open("UTF-8", encoding.c_str())) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's failure value is (iconv_t)-1
  if (converter_ == reinterpret_cast<iconv_t>(-1)) {
    throw std::invalid_argument("unknown text encoding \"" + encoding + "\"");
  }
}

Utf8Converter::~Utf8Converter() { iconv_close(static_cast<iconv_t>(converter_)); }

namespace {

// What a call of iconv that returned `converted` stopped at.
Utf8Converter::Stop stop_of(std::size_t converted) {
  using Stop = Utf8Converter::Stop;
  if (converted != static_cast<std::size_t>(-1)) return Stop::input_used_up;
  switch (errno) {
    case E2BIG:
      return Stop::output_full;
    case EILSEQ:
      return Stop::invalid_input;
    case EINVAL:
      return Stop::incomplete_input;
    default:
      return Stop::failed;
  }
}

// glibc declares iconv's input as char**, GNU libiconv as built for Windows as const char**;
// neither writes through it.
template <typename Input>
std::size_t convert_with(std::size_t (*convert)(iconv_t, Input**, std::size_t*, char**,
                                                std::size_t*),
                         iconv_t converter, const char*& in, std::size_t& in_left, char*& out,
                         std::size_t& out_left) {
  auto* input = const_cast<Input*>(in);
  const std::size_t converted = convert(converter, &input, &in_left, &out, &out_left);
  in = input;
  return converted;
}

}  // namespace

Utf8Converter::Stop Utf8Converter::convert(const char*& in, std::size_t& in_left, char*& out,
                                           std::size_t& out_left) {
  return stop_of(
      convert_with(&iconv, static_cast<iconv_t>(converter_), in, in_left, out, out_left));
}

Utf8Converter::Stop Utf8Converter::finish(char*& out, std::size_t& out_left) {
  return stop_of(iconv(static_cast<iconv_t>(converter_), nullptr, nullptr, &out, &out_left));
}

}  // namespace quorvel::platform
