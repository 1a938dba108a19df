/*
 * Names the file a record belongs in, hands the formatted record to append_record and turns what
 * that reports into warnings. ris_write formats the record as RIS and passes it to
 * write_formatted, which does the work for whatever format it is given. The path is built once
 * there, so that the append and the warnings mean the same file.
 */
#include "ris/ris_write.h"

#include <string_view>
#include <utility>

#include "platform/platform.h"
#include "text/translation.h"
#include "text/utf8.h"
#include "text/visible_controls.h"

namespace quorvel {
namespace {

// The cast keeps the bytes of a multi-byte UTF-8 character, negative where char is signed, from
// passing for control characters.
bool refused_in_file_name(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte == 0x7F) return true;
  return std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
}

}  // namespace

std::string torn_record_warning(const std::string& kept) {
  return message(
      "removed an unfinished record left by an interrupted capture; what was cut is kept in {0}",
      {kept});
}

std::string unfinished_text_warning(const std::string& path, std::size_t line) {
  return message(
      "{0} ends in text that is no whole record, from line {1} on; it was left as it is "
      "and the record written after it",
      {path, std::to_string(line)});
}

std::string ris_file_name(std::string_view title, std::string_view extension) {
  std::string name;
  name.reserve(title.size() + extension.size());
  // Each step takes one whole character: a hidden one goes with all its bytes, and of the others
  // only refused bytes are dropped.
  for (std::size_t at = 0; at < title.size();) {
    const std::size_t next = utf8_next(title, at);
    // A directional or zero-width character shows the name as another: "Invoice\u202Efdp.exe"
    // reads as an invoice in a PDF file.
    const bool hidden = static_cast<unsigned char>(title[at]) >= 0x80 &&
                        is_hidden_format_character(utf8_decode(title, at));
    if (!hidden) {
      for (const char c : title.substr(at, next - at)) {
        if (!refused_in_file_name(c)) name += c;
      }
    }
    at = next;
  }
  // Leaves room for the extension: ".ris" takes 4 of the 255 bytes, so a title of three-byte
  // characters keeps 83 of them, 249 bytes. The extension must not exceed 255 bytes, as the
  // difference is unsigned.
  name.resize(utf8_prefix(name, max_file_name_bytes - extension.size()).size());
  name.append(extension);
  return name;
}

std::string series_file_name(std::string_view name, std::string_view extension) {
  std::string file_name(name);
  file_name.append(extension);
  std::erase(file_name, '\n');
  return file_name;
}

std::string ris_path(const BookRecord& record, const std::string& folder_prefix,
                     const std::optional<std::string>& series, std::string_view extension) {
  // The prefix is joined as it stands: "out" and the title "Title" give "outTitle.ris", so a
  // folder needs its separator at the end.
  std::string path = folder_prefix;
  path += series ? series_file_name(*series, extension) : ris_file_name(record.title, extension);
  std::erase(path, '\n');
  return path;
}

RisWritten ris_write(const BookRecord& record, const std::string& folder_prefix,
                     const std::optional<std::string>& series, RecordFields fields,
                     std::string_view address, const Waiter& wait) {
  return write_formatted(record, ris_format(), ris_record(record, fields, address), folder_prefix,
                         series, wait);
}

RisWritten write_formatted(const BookRecord& record, const RecordFormat& format,
                           const FormattedRecord& formatted, const std::string& folder_prefix,
                           const std::optional<std::string>& series, const Waiter& wait) {
  const std::string path = ris_path(record, folder_prefix, series, format.extension());
  const std::filesystem::path file = platform::path_from_utf8(path);
  AppendedRecord appended = append_record(file, format, formatted, wait);
  // Only the bytes are moved out of `appended`; its other fields are still read below.
  RisWritten result{record.title, file, {}, appended.already_in_file, std::move(appended.bytes)};
  if (appended.torn_record_removed) {
    result.warnings.push_back(torn_record_warning(platform::utf8_of(appended.torn_record_kept)));
  }
  // Zero means that no such text was found, as lines count from 1.
  if (appended.unfinished_line != 0) {
    result.warnings.push_back(unfinished_text_warning(path, appended.unfinished_line));
  }
  if (appended.already_in_file) {
    result.warnings.push_back(message("already in {0}; appended again", {path}));
  }
  return result;
}

}  // namespace quorvel
