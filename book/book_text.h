// What every form of a record says alike about a book beyond its entries: the title with its
// subtitle, the language its script tells, and the year of its date.
#pragma once

#include <string>
#include <string_view>

#include "book/book_record.h"

namespace quorvel {

/// The title with its subtitle, as a catalogue shows them, each on one line: "黄金时代：时代三部曲"
/// (a full-width colon next to Chinese or Japanese), "Wang in Love and Bondage: Three Novellas".
std::string full_title(const BookRecord& record);

/// The book's language where the script of its title, subtitle or publisher tells it: "ja" for
/// kana, else "zh" for Han characters; empty where it does not. Styles choose their words by it
/// (Chinese styles write "等" where others write "et al.").
std::string_view language_code(const BookRecord& record);

/// The first `count` characters of `text`, never cutting one.
std::string_view first_characters(std::string_view text, std::size_t count);

}  // namespace quorvel
