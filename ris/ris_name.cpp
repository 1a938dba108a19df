/*
 * Turns a name into "Family, Given" by splitting it at blanks and looking its words up in three
 * fixed tables. ris_name first lets through what it must not change, then takes the two-word
 * pinyin case, then sets a suffix aside and widens the family name leftwards over particles. The
 * words are views into the caller's string, so they hold only as long as that string does.
 */
#include "ris/ris_name.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "text/cjk.h"

namespace quorvel {

namespace {

// Chinese names romanised in pinyin are often written family name first; these surnames are
// common enough, and rare enough as given names, to be read that way in a name of two words.
constexpr std::string_view pinyin_surnames[] = {
    "Wang",  "Li",    "Zhang",  "Liu",  "Chen",  "Yang",      "Huang", "Zhao",  "Wu",   "Zhou",
    "Xu",    "Sun",   "Ma",     "Zhu",  "Hu",    "Guo",       "He",    "Gao",   "Lin",  "Luo",
    "Zheng", "Liang", "Xie",    "Song", "Tang",  "Han",       "Feng",  "Deng",  "Cao",  "Peng",
    "Zeng",  "Xiao",  "Tian",   "Dong", "Yuan",  "Pan",       "Yu",    "Jiang", "Cai",  "Du",
    "Ye",    "Cheng", "Su",     "Wei",  "Lu",    "Lv",        "Ding",  "Ren",   "Shen", "Yao",
    "Cui",   "Zhong", "Tan",    "Fan",  "Jin",   "Shi",       "Liao",  "Jia",   "Xia",  "Fu",
    "Fang",  "Bai",   "Zou",    "Meng", "Xiong", "Qin",       "Qiu",   "Yin",   "Xue",  "Yan",
    "Duan",  "Lei",   "Hou",    "Long", "Tao",   "Gu",        "Mao",   "Hao",   "Gong", "Shao",
    "Wan",   "Qian",  "Dai",    "Mo",   "Kong",  "Xiang",     "Chang", "Kang",  "Niu",  "Wen",
    "Yi",    "Qi",    "Ouyang", "Sima", "Zhuge", "Shangguan",
};

// Lower-case words that belong to the family name they stand before.
constexpr std::string_view family_particles[] = {
    "van", "von", "de", "da",  "di",  "du",  "del", "della", "der",
    "den", "la",  "le", "ten", "ter", "dos", "das", "do",
};

constexpr std::string_view suffixes[] = {"Jr.", "Jr", "Sr.", "Sr", "II", "III", "IV"};

// Takes the table by reference so that its length is deduced. The match is exact and case counts:
// "van" is a particle, "Van" is not.
template <std::size_t N>
bool is_one_of(std::string_view word, const std::string_view (&words)[N]) {
  return std::find(std::begin(words), std::end(words), word) != std::end(words);
}

std::vector<std::string_view> words_of(std::string_view name) {
  std::vector<std::string_view> words;
  while (!name.empty()) {
    const std::size_t blank = name.find(' ');
    // A blank at the very front ends no word, so runs of blanks add nothing. With no blank left,
    // `blank` is npos and substr takes the rest.
    if (blank != 0) words.push_back(name.substr(0, blank));
    if (blank == std::string_view::npos) break;
    name.remove_prefix(blank + 1);
  }
  return words;
}

std::string joined(const std::vector<std::string_view>& words, std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) text += ' ';
    text.append(words[i]);
  }
  return text;
}

}  // namespace

std::string ris_name(std::string_view name) {
  std::vector<std::string_view> words = words_of(name);
  if (words.size() < 2 || name.find(',') != std::string_view::npos ||
      holds_character(name, is_cjk)) {
    return std::string(name);
  }
  if (words.size() == 2 && is_one_of(words[0], pinyin_surnames)) {
    return std::string(words[0]) + ", " + std::string(words[1]);
  }
  std::string_view suffix;
  // Three words are needed so that two remain once the suffix is taken off, one for the family
  // name and one for the given name.
  if (words.size() >= 3 && is_one_of(words.back(), suffixes)) {
    suffix = words.back();
    words.pop_back();
  }
  // The walk stops at 1 to leave a given name: for "Vincent van der Berg" the start moves from 3
  // to 2 to 1, giving "van der Berg".
  std::size_t family_start = words.size() - 1;
  while (family_start > 1 && is_one_of(words[family_start - 1], family_particles)) --family_start;
  std::string written =
      joined(words, family_start, words.size()) + ", " + joined(words, 0, family_start);
  if (!suffix.empty()) written.append(", ").append(suffix);
  return written;
}

}  // namespace quorvel
