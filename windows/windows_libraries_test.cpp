// Checks, under Wine or on Windows, that the libraries the Windows build makes itself
// (windows/third_party) work as the programs will use them, and that a program runs in the UTF-8
// code page its manifest (windows/utf8.manifest) asks for.
#include <gtest/gtest.h>
#include <gumbo.h>
#include <iconv.h>
#include <windows.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/test_text.h"

namespace quorvel {
namespace {

using testing::hex;

// The whole of `bytes` in `encoding`, as UTF-8; errno's value when libiconv stops short.
std::string to_utf8(const char* encoding, std::string_view bytes, int* error) {
  const iconv_t cd = iconv_open("UTF-8", encoding);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    *error = errno;
    return {};
  }
  std::string out(bytes.size() * 4 + 4, '\0');
  const char* in = bytes.data();
  std::size_t in_left = bytes.size();
  char* next = out.data();
  std::size_t out_left = out.size();
  *error = iconv(cd, &in, &in_left, &next, &out_left) == static_cast<std::size_t>(-1) ? errno : 0;
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return out;
}

TEST(Libiconv, ConvertsThePagesEncodingsToUtf8) {
  static const struct {
    const char* encoding;
    std::string bytes;
    std::string utf8;
  } cases[] = {
      {"GBK", "\xD6\xD0\xCE\xC4 ISBN", "中文 ISBN"},
      {"GB2312", "\xCA\xE9\xC3\xFB", "书名"},
      {"GB18030", "\x81\x30\x81\x30\xD6\xD0", "\xC2\x80中"},  // a four-byte sequence, then GBK's
      {"BIG5", "\xA4\xA4\xA4\xE5", "中文"},
      {"UTF-8", "中文", "中文"},
  };
  for (const auto& c : cases) {
    int error = -1;
    EXPECT_EQ(hex(to_utf8(c.encoding, c.bytes, &error)), hex(c.utf8)) << c.encoding;
    EXPECT_EQ(error, 0) << c.encoding;
  }
}

TEST(Libiconv, StopsAtABrokenSequenceAndRefusesAnUnknownEncoding) {
  int error = 0;
  EXPECT_EQ(to_utf8("GBK", "\xD6\xD0\xFF\xFF", &error), "中");
  EXPECT_EQ(error, EILSEQ);
  to_utf8("NO-SUCH-ENCODING", "x", &error);
  EXPECT_EQ(error, EINVAL);
}

TEST(Zlib, InflatesWhatItGzipped) {
  const std::string text = testing::repeated("作者: 某人\n", 1000);
  std::string packed(compressBound(static_cast<uLong>(text.size())) + 32, '\0');
  z_stream deflater{};
  // 15 + 16: a gzip wrapper, as an HTTP answer's Content-Encoding has it.
  ASSERT_EQ(deflateInit2(&deflater, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY),
            Z_OK);
  deflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  deflater.avail_in = static_cast<uInt>(text.size());
  deflater.next_out = reinterpret_cast<Bytef*>(packed.data());
  deflater.avail_out = static_cast<uInt>(packed.size());
  ASSERT_EQ(deflate(&deflater, Z_FINISH), Z_STREAM_END);
  packed.resize(deflater.total_out);
  deflateEnd(&deflater);
  EXPECT_LT(packed.size(), text.size() / 10);

  std::string unpacked(text.size(), '\0');
  z_stream inflater{};
  ASSERT_EQ(inflateInit2(&inflater, 15 + 16), Z_OK);
  inflater.next_in = reinterpret_cast<Bytef*>(packed.data());
  inflater.avail_in = static_cast<uInt>(packed.size());
  inflater.next_out = reinterpret_cast<Bytef*>(unpacked.data());
  inflater.avail_out = static_cast<uInt>(unpacked.size());
  EXPECT_EQ(inflate(&inflater, Z_FINISH), Z_STREAM_END);
  inflateEnd(&inflater);
  EXPECT_EQ(unpacked, text);
}

// The text of an element's first child, or "" when it has none that is text.
std::string first_text(const GumboNode* node) {
  if (node->v.element.children.length == 0) return {};
  const auto* child = static_cast<const GumboNode*>(node->v.element.children.data[0]);
  return child->type == GUMBO_NODE_TEXT ? child->v.text.text : "";
}

// The first element named `tag` under `node`, in document order, or nullptr.
const GumboNode* find_element(const GumboNode* node, GumboTag tag) {
  if (node->type != GUMBO_NODE_ELEMENT) return nullptr;
  if (node->v.element.tag == tag) return node;
  const GumboVector& children = node->v.element.children;
  for (unsigned int i = 0; i < children.length; ++i) {
    if (const GumboNode* found = find_element(static_cast<const GumboNode*>(children.data[i]), tag))
      return found;
  }
  return nullptr;
}

int allocations = 0;

void* counting_allocate(void* /*userdata*/, std::size_t size) {
  ++allocations;
  return std::malloc(size);
}

void counting_free(void* /*userdata*/, void* pointer) { std::free(pointer); }

TEST(Gumbo, ParsesAPageThroughTheCallersAllocator) {
  const std::string page =
      "<html><head><title>书名 (Quorvel)</title></head>"
      "<body><div id=info><span class=pl>作者:</span> <a href=/a>某人</a><br></div></body>";
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = counting_allocate;
  options.deallocator = counting_free;
  allocations = 0;
  GumboOutput* output = gumbo_parse_with_options(&options, page.data(), page.size());
  ASSERT_NE(output, nullptr);
  const GumboNode* title = find_element(output->root, GUMBO_TAG_TITLE);
  const GumboNode* link = find_element(output->root, GUMBO_TAG_A);
  ASSERT_NE(title, nullptr);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(first_text(title), "书名 (Quorvel)");
  EXPECT_EQ(first_text(link), "某人");
  EXPECT_GT(allocations, 0);
  gumbo_destroy_output(&options, output);
}

TEST(Utf8CodePage, IsTheProgramsActiveCodePage) { EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8)); }

// UTF-8 text as a path. libstdc++ reads a path made of plain chars in the C library's "C"
// locale, one byte to one character, and path::string() writes it back out as UTF-8, so that
// neither way is right for UTF-8 text: the programs convert with char8_t strings, as here.
std::filesystem::path utf8_path(std::string_view utf8) {
  return std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size());
}

std::string utf8_text(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(reinterpret_cast<const char*>(utf8.data()), utf8.size());
}

TEST(Utf8CodePage, NarrowFileNamesReachTheSystemAsUtf8) {
  // The C library's narrow calls, which the core's file reads use, name the same file as the
  // system's wide calls.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("quorvel2ris-test-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path wide = folder / L"\u4E66\u76EE \u300A\u4E09\u4F53\u300B.ris";
  const std::string narrow = utf8_text(folder / utf8_path("书目 《三体》.ris"));
  EXPECT_EQ(utf8_path(narrow), wide);
  std::FILE* file = std::fopen(narrow.c_str(), "wb");
  ASSERT_NE(file, nullptr) << std::strerror(errno);
  std::fputs("TY  - BOOK\n", file);
  std::fclose(file);
  EXPECT_TRUE(std::filesystem::exists(wide));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quorvel
