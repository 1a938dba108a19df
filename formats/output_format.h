// The three forms a record can be written in (RIS, BibTeX, CSL-JSON), by the names the options
// give them, and the writing of a record in the chosen one.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "book/book_record.h"
#include "platform/wait.h"
#include "record_file/record_format.h"
#include "ris/ris_format.h"
#include "ris/ris_write.h"

namespace quorvel {

enum class OutputFormat { ris, bibtex, csl_json };

/// Every form, in the order the options list them.
inline constexpr std::array<OutputFormat, 3> output_formats = {
    OutputFormat::ris, OutputFormat::bibtex, OutputFormat::csl_json};

/// The form's name on the command line and in the settings: "ris", "bibtex", "csl-json".
std::string_view output_format_name(OutputFormat format);
/// The form a name gives; nothing for a name of no form.
std::optional<OutputFormat> output_format_named(std::string_view name);

/// The form's record file: its extension, its records' ends, its keys.
const RecordFormat& record_format(OutputFormat format);

/// Writes `record` in `format` to its file as ris_write does (the file named after the title or
/// the series, with the form's extension; the same warnings). `fields` says which of the
/// book's fields RIS writes; BibTeX and CSL-JSON, which have a field for each, write them all.
RisWritten write_record(OutputFormat format, const BookRecord& record,
                        const std::string& folder_prefix, const std::optional<std::string>& series,
                        RecordFields fields, std::string_view address, const Waiter& wait = {});

}  // namespace quorvel
