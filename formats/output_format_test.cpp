/*
 * Checks that a format's name leads back to the format and that its record file has the expected
 * extension.
 */
#include "formats/output_format.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(OutputFormat, NamesAndExtensionsGoBothWays) {
  static const struct {
    OutputFormat format;
    std::string_view name;
    std::string_view extension;
  } cases[] = {
      {OutputFormat::ris, "ris", ".ris"},
      {OutputFormat::bibtex, "bibtex", ".bib"},
      {OutputFormat::csl_json, "csl-json", ".json"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(output_format_name(c.format), c.name);
    EXPECT_EQ(output_format_named(c.name), c.format);
    EXPECT_EQ(record_format(c.format).extension(), c.extension);
  }
  // Names are matched exactly: neither capitals nor the bare extension will do.
  EXPECT_EQ(output_format_named("RIS"), std::nullopt);
  EXPECT_EQ(output_format_named("json"), std::nullopt);
}

}  // namespace
}  // namespace quorvel
