#include "book/ris_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "fetch/text_decode.h"

namespace quorvel {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim_leading_blanks(std::string_view line) {
  while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
  return line;
}

// Importers trim a line before they look for a tag, so "  ER  - " ends a record as surely as
// "ER  - " does. A tag is two capitals (or a capital and a digit), one or two blanks, a hyphen,
// then a blank or the end of the line.
bool reads_as_tag_line(std::string_view line) {
  line = trim_leading_blanks(line);
  if (line.size() < 4 || !is_upper(line[0]) || !(is_upper(line[1]) || is_digit(line[1]))) {
    return false;
  }
  std::size_t pos = 2;
  std::size_t blanks = 0;
  while (pos < line.size() && line[pos] == ' ' && blanks < 2) {
    ++pos;
    ++blanks;
  }
  if (blanks == 0 || pos >= line.size() || line[pos] != '-') return false;
  ++pos;
  return pos == line.size() || line[pos] == ' ';
}

bool is_empty_line(std::string_view line) { return trim_leading_blanks(line).empty(); }

// Writes a value raw, except that a continuation line which would read as a tag line is joined
// to the text before it: the line feeds between them, empty lines included, become one blank.
void append_value(std::string& out, std::string_view value) {
  std::size_t end = value.find('\n');
  out.append(value.substr(0, end));
  std::vector<std::string_view> held_empty_lines;
  while (end != std::string_view::npos) {
    const std::size_t start = end + 1;
    end = value.find('\n', start);
    const std::string_view line =
        value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (reads_as_tag_line(line)) {
      held_empty_lines.clear();
      out += ' ';
      out.append(line);
    } else if (is_empty_line(line)) {
      held_empty_lines.push_back(line);
    } else {
      for (std::string_view empty : held_empty_lines) {
        out += '\n';
        out.append(empty);
      }
      held_empty_lines.clear();
      out += '\n';
      out.append(line);
    }
  }
  for (std::string_view empty : held_empty_lines) {
    out += '\n';
    out.append(empty);
  }
}

void append_line(std::string& out, std::string_view tag, std::string_view value) {
  out.append(tag);
  out.append("  - ");
  append_value(out, value);
  out += '\n';
}

// The year is the first four characters, not bytes: a date written in Chinese keeps whole characters.
std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t seen = 0; pos < text.size() && seen < count; ++seen) pos = utf8_next(text, pos);
  return text.substr(0, pos);
}

bool refused_in_file_name(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte == 0x7F) return true;
  return std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
}

constexpr std::string_view ris_extension = ".ris";
constexpr std::size_t max_file_name_bytes = 255;

std::filesystem::path path_from_utf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string system_error_text(int error) { return std::strerror(error); }

// Owns an open descriptor so that it is closed on every path out of ris_write.
class AppendFile {
 public:
  explicit AppendFile(const std::string& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666)) {}
  ~AppendFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string format_ris_record(const book_info_dict& record, const std::optional<MoreFields>& more) {
  std::string out;
  out.reserve(256 + record.abstract.size() + record.title.size() + record.tags.size());
  out.append("TY  - BOOK\n");
  for (const std::string& name : record.translators) append_line(out, "A4", name);
  append_line(out, "AB", record.abstract);
  for (const std::string& name : record.authors) append_line(out, "AU", name);
  append_line(out, "DA", record.date);
  append_line(out, "PY", first_characters(record.date, 4));
  append_line(out, "KW", record.tags);
  append_line(out, "PB", record.publisher);
  append_line(out, "SN", record.isbn);
  append_line(out, "T2", record.series);
  append_line(out, "TI", record.title);
  if (more) {
    if (!record.pages.empty()) append_line(out, "SP", record.pages);
    if (!record.original_title.empty()) append_line(out, "OP", record.original_title);
    if (!more->address.empty()) append_line(out, "UR", more->address);
    append_line(out, "DP", "Quorvel");
  }
  out.append("ER  - \n\n");
  return out;
}

std::string ris_file_name(std::string_view title) {
  std::string name;
  name.reserve(title.size() + ris_extension.size());
  for (char c : title) {
    if (!refused_in_file_name(c)) name += c;
  }
  name.resize(utf8_prefix(name, max_file_name_bytes - ris_extension.size()).size());
  name.append(ris_extension);
  return name;
}

std::string ris_path(const book_info_dict& record, const std::string& ris_dir,
                     const std::optional<std::string>& series) {
  std::string path = ris_dir;
  if (series) {
    path += *series;
    path.append(ris_extension);
  } else {
    path += ris_file_name(record.title);
  }
  std::erase(path, '\n');
  return path;
}

RisWritten ris_write(const book_info_dict& record, const std::string& ris_dir,
                     const std::optional<std::string>& series, const std::optional<MoreFields>& more) {
  const std::string path = ris_path(record, ris_dir, series);
  const std::string text = format_ris_record(record, more);

  AppendFile file(path);
  if (file.fd() < 0) {
    throw RisWriteError("cannot open " + path + " for appending: " + system_error_text(errno));
  }
  struct stat before {};
  if (::fstat(file.fd(), &before) != 0) {
    throw RisWriteError("cannot examine " + path + ": " + system_error_text(errno));
  }

  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(file.fd(), text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      // Cut back to the old length so a failed write never leaves half a record for the
      // next import to stumble over.
      if (::ftruncate(file.fd(), before.st_size) != 0) {
        throw RisWriteError("cannot write " + path + ": " + system_error_text(error) +
                            "; the partly written record could not be removed: " +
                            system_error_text(errno));
      }
      throw RisWriteError("cannot write " + path + ": " + system_error_text(error));
    }
    written += static_cast<std::size_t>(n);
  }
  return {record.title, path_from_utf8(path)};
}

}  // namespace quorvel
