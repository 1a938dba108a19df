/*
 * Checks both ways of finding a page's character set, each with a table of input and expected
 * label, where std::nullopt stands for no declaration. The inputs are short fragments, so that
 * each one singles out a form of declaration, a place where one must be ignored, or a point where
 * the text breaks off.
 */
#include "fetch/page_charset.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvel {
namespace {

TEST(MetaCharset, FindsTheFirstDeclarationBeforeTheBody) {
  // Two cases guard where things end: the near miss "</scrip" must not close the script, and the
  // ">" in href="a>b" must not close the link tag. With two declarations the first wins, so gbk is
  // expected and not big5. The last few inputs break off inside a tag or before one, where the
  // scan must stop at the end of the text.
  static const struct {
    std::string html;
    std::optional<std::string> charset;
  } cases[] = {
      {R"(<meta charset="GBK"><title>x</title>)", "gbk"},
      {R"(<META CHARSET=utf-8>)", "utf-8"},
      {R"(<meta charset='big5' >)", "big5"},
      {R"(<meta charset=" gbk ">)", "gbk"},
      {R"(<meta/charset=gbk />)", "gbk"},
      {R"(<meta http-equiv="Content-Type" content="text/html; charset=gb2312">)", "gb2312"},
      {R"(<meta content="text/html;charset=Big5" http-equiv="content-type">)", "big5"},
      {R"(<meta http-equiv=content-type content='text/html; charset="shift_jis"'>)", "shift_jis"},
      {R"(<meta charset="gbk"><meta charset="big5">)", "gbk"},
      {R"(<meta name="x"><meta charset="euc-kr">)", "euc-kr"},
      {R"(<html lang="zh"><head><link rel="x" href="a>b"><meta charset="gbk">)", "gbk"},
      {R"(<meta charset="">)", std::nullopt},
      {R"(<meta name="description" content="charset=gbk">)", std::nullopt},
      {R"(<meta http-equiv="refresh" content="0; charset=gbk">)", std::nullopt},
      {R"(<script>"<meta charset=gbk>"</script><p>)", std::nullopt},
      {R"(<SCRIPT>"</scrip><meta charset=gbk>"</SCRIPT>)", std::nullopt},
      {R"(<style>p{} /* <meta charset=gbk> */</style>)", std::nullopt},
      {R"(<title><meta charset=gbk></title>)", std::nullopt},
      {R"(<script>"<meta charset=gbk>")", std::nullopt},
      {R"(<!-- <meta charset=gbk> --><title>x</title>)", std::nullopt},
      {R"(<!-- unclosed <meta charset=gbk>)", std::nullopt},
      {R"(<!DOCTYPE html><?xml x?><meta charset=gbk>)", "gbk"},
      {"<title>no declaration</title>", std::nullopt},
      {R"(<body><p>quoted: <meta charset="gbk"></p>)", std::nullopt},
      {R"(<meta charset="gbk)", std::nullopt},
      {"", std::nullopt},
      {"<", std::nullopt},
      {"<meta", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(meta_charset(c.html), c.charset) << c.html;
  }
}

TEST(ContentTypeCharset, ReadsTheCharsetParameter) {
  // An empty value counts as no charset, the same as a missing parameter, and a parameter that
  // follows, as in "gb2312; foo=bar", is cut off at the semicolon.
  static const struct {
    std::string value;
    std::optional<std::string> charset;
  } cases[] = {
      {"text/html; charset=GBK", "gbk"},
      {"text/html;charset=utf-8", "utf-8"},
      {R"(text/html; charset="big5")", "big5"},
      {"text/html; charset=gb2312; foo=bar", "gb2312"},
      {"text/html", std::nullopt},
      {"text/html; charset=", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(content_type_charset(c.value), c.charset) << c.value;
  }
}

}  // namespace
}  // namespace quorvel
