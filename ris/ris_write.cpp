#include "ris/ris_write.h"

#include <string_view>
#include <utility>

#include "platform/platform.h"
#include "text/translation.h"
#include "text/utf8.h"

namespace quorvel {
namespace {

bool refused_in_file_name(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte == 0x7F) return true;
  return std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
}

}  // namespace

std::string unfinished_text_warning(const std::string& path, std::size_t line) {
  return message(
      "{0} ends in text that is no whole record, from line {1} on; it was left as it is "
      "and the record written after it",
      {path, std::to_string(line)});
}

std::string ris_file_name(std::string_view title, std::string_view extension) {
  std::string name;
  name.reserve(title.size() + extension.size());
  for (char c : title) {
    if (!refused_in_file_name(c)) name += c;
  }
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
  RisWritten result{record.title, file, {}, appended.already_in_file, std::move(appended.bytes)};
  if (appended.torn_record_removed) result.warnings.emplace_back(translated(torn_record_warning));
  if (appended.unfinished_line != 0) {
    result.warnings.push_back(unfinished_text_warning(path, appended.unfinished_line));
  }
  if (appended.already_in_file) {
    result.warnings.push_back(message("already in {0}; appended again", {path}));
  }
  return result;
}

}  // namespace quorvel
