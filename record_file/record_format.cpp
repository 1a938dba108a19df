#include "record_file/record_format.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace quorvel {

std::string FileText::read(std::size_t from, std::size_t count) const {
  std::string bytes;
  append(bytes, from, count);
  return bytes;
}

std::size_t FileText::find(std::string_view needle, std::size_t from) const {
  const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
  std::string text;  // the end of the piece before, where a match may begin, then the piece
  text.reserve(piece + needle.size());
  for (std::size_t at = from; at < size_; at += piece) {
    const std::size_t carried = text.size();
    append(text, at, piece);
    const auto hit = std::search(text.begin(), text.end(), searcher);
    if (hit != text.end()) return at - carried + static_cast<std::size_t>(hit - text.begin());
    text.erase(0, text.size() - std::min(text.size(), needle.size() - 1));
  }
  return std::string::npos;
}

std::size_t FileText::find_first_not_of(std::string_view bytes, std::size_t from) const {
  for (std::size_t at = from; at < size_; at += piece) {
    const std::size_t hit = read(at, piece).find_first_not_of(bytes);
    if (hit != std::string::npos) return at + hit;
  }
  return std::string::npos;
}

std::size_t FileText::rfind(std::string_view needle) const {
  std::string carry;  // the start of the piece after, where a match may end
  for (std::size_t end = size_; end > 0;) {
    const std::size_t start = end > piece ? end - piece : 0;
    const std::string text = read(start, end - start) + carry;
    if (const std::size_t hit = text.rfind(needle); hit != std::string::npos) return start + hit;
    carry = text.substr(0, std::min(text.size(), needle.size() - 1));
    end = start;
  }
  return std::string::npos;
}

bool FileText::holds_line(std::string_view line) const {
  // Between the line feed that ends the line before and its own, so that it matches whole
  // lines only; the file's first line has none before it.
  std::string whole_line = "\n";
  whole_line.append(line);
  whole_line += '\n';
  const std::string_view first_line = std::string_view(whole_line).substr(1);
  return read(0, first_line.size()) == first_line || find(whole_line) != std::string::npos;
}

std::size_t FileText::line_feeds_before(std::size_t end) const {
  std::size_t count = 0;
  for (std::size_t at = 0; at < end; at += piece) {
    const std::string text = read(at, std::min(piece, end - at));
    count += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }
  return count;
}

bool FileText::each_piece(std::size_t from,
                          const std::function<bool(std::string_view)>& take) const {
  for (std::size_t at = from; at < size_; at += piece) {
    if (!take(read(at, piece))) return false;
  }
  return true;
}

void FileText::append(std::string& bytes, std::size_t from, std::size_t count) const {
  count = from < size_ ? std::min(count, size_ - from) : 0;
  const std::size_t old_size = bytes.size();
  bytes.resize(old_size + count);
  bytes.resize(old_size + read_at_(bytes.data() + old_size, count, from));
}

void RecordFormat::fit_to_file(const FileText& /*file*/, FormattedRecord& /*record*/) const {}

// Only a form that says it rewrites its file is asked for these.
RewrittenFile RecordFormat::with_record(const FileText& /*file*/,
                                        const FormattedRecord& /*record*/) const {
  throw std::logic_error("with_record of a form that appends");
}

std::optional<std::string> RecordFormat::without_record(const FileText& /*file*/,
                                                        std::string_view /*record*/) const {
  throw std::logic_error("without_record of a form that appends");
}

}  // namespace quorvel
