// An element's nodes walked in document order without recursion, however deeply a page nests,
// and read as the text a reader sees.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "html/html_document.h"

namespace quorvel {

/// The nodes inside an element, in document order, as its markup lists them: each element when
/// it opens and again when it closes, each text and comment once. The element itself is not
/// among them, nor is anything outside it. A template's contents are. Needs no recursion however
/// deeply the page nests.
class HtmlWalk {
 public:
  enum class Step { open, close, text, comment, end };

  explicit HtmlWalk(HtmlElement root);

  /// The next step; node() is then the element that opens or closes, the text or the comment.
  /// `end` after the last, and from then on.
  Step next();
  HtmlNode node() const { return node_; }

 private:
  struct Level {
    HtmlNode parent;
    unsigned next_child;
  };
  std::vector<Level> levels_;
  HtmlNode node_ = nullptr;
};

/// Text gathered as a reader sees it, from the steps of an HtmlWalk: runs of white space
/// (blanks, tabs, line feeds, no-break spaces) shrink to one blank, none at either end; blocks
/// (div, p, li, ...) and line breaks start a new line, or give a blank when everything is one
/// line; scripts, styles, noscript, titles, heads and templates show nothing; comments are
/// never given to it.
class SeenText {
 public:
  enum class Form { one_line, lines };

  explicit SeenText(Form form) : one_line_(form == Form::one_line) {}

  /// What the step just taken in `walk` shows: an element that opens or closes, or a text. An
  /// element that closes without having opened here (the walk began inside it) counts as any
  /// other.
  void add(const HtmlWalk& walk, HtmlWalk::Step step);
  /// A text inside the elements opened so far, or a text's characters after the caller's
  /// changes.
  void add(std::string_view text);
  /// The text gathered, lines joined by line feeds; the gathering starts anew.
  std::string take();

 private:
  void open(HtmlElement element);
  void close(HtmlElement element);
  void break_line();

  bool one_line_;
  bool blank_pending_ = false;
  bool line_pending_ = false;
  std::size_t hidden_ = 0;  // elements open that show nothing, the outermost of them included
  std::string out_;
};

/// The text a reader sees in `element`, on one line (see SeenText).
std::string element_text(HtmlElement element);

/// The text a reader sees in `element`, as lines: each paragraph gives a line, and so does each
/// other block (a div, a list item, ...) and each part of one split by a line break. Inside a
/// line white space is treated as in element_text(); lines are trimmed, empty lines dropped, and
/// the lines joined by line feeds, with none at the start or the end.
std::string element_lines(HtmlElement element);

/// Whether `text` occurs in a text, a comment, an attribute's name or an attribute's value of
/// `element` or of anything inside it, each searched on its own. Element names are not searched.
bool holds_anywhere(HtmlElement element, std::string_view text);

}  // namespace quorvel
