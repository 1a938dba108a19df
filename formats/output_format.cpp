/*
 * Leads from a chosen output format to its name, its record file's rules and the function that
 * writes it. The switches name each format without a default, so a compiler can warn when a new
 * one is not handled, and RIS is what they fall back to.
 */
#include "formats/output_format.h"

#include "formats/bibtex_format.h"
#include "formats/csl_json_format.h"

namespace quorvel {

std::string_view output_format_name(OutputFormat format) {
  switch (format) {
    case OutputFormat::bibtex:
      return "bibtex";
    case OutputFormat::csl_json:
      return "csl-json";
    case OutputFormat::ris:
      break;
  }
  return "ris";
}

// Compares with the names output_format_name gives, so a name is spelled in one place. The match
// is exact: "RIS" finds nothing.
std::optional<OutputFormat> output_format_named(std::string_view name) {
  for (const OutputFormat format : output_formats) {
    if (output_format_name(format) == name) return format;
  }
  return std::nullopt;
}

const RecordFormat& record_format(OutputFormat format) {
  switch (format) {
    case OutputFormat::bibtex:
      return bibtex_format();
    case OutputFormat::csl_json:
      return csl_json_format();
    case OutputFormat::ris:
      break;
  }
  return ris_format();
}

// Only the RIS branch passes `fields` on.
RisWritten write_record(OutputFormat format, const BookRecord& record,
                        const std::string& folder_prefix, const std::optional<std::string>& series,
                        RecordFields fields, std::string_view address, const Waiter& wait) {
  switch (format) {
    case OutputFormat::bibtex:
      return write_formatted(record, bibtex_format(), bibtex_record(record, address), folder_prefix,
                             series, wait);
    case OutputFormat::csl_json:
      return write_formatted(record, csl_json_format(), csl_json_record(record, address),
                             folder_prefix, series, wait);
    case OutputFormat::ris:
      break;
  }
  return ris_write(record, folder_prefix, series, fields, address, wait);
}

}  // namespace quorvel
