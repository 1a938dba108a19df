/*
 * Turns a parsed Gumbo tree into a flat sequence of steps and reads text from them. HtmlWalk keeps
 * its own stack of open parents, so deep nesting costs heap memory and not call stack. SeenText
 * takes those steps one by one and holds back blanks and line breaks until a visible character
 * follows. element_text() and element_lines() feed a whole walk to a SeenText and then take its
 * result; holds_anywhere() uses the walk alone, so it also finds text that SeenText would hide.
 */
#include "html/html_walk.h"

#include <gumbo.h>

#include <cstddef>
#include <utility>

#include "html/gumbo_tree.h"
#include "text/ascii.h"

namespace quorvel {

using gumbo_tree::child;
using gumbo_tree::children_of;
using gumbo_tree::is_element;

namespace {

// Elements that stand on lines of their own; text around them is not part of their lines.
bool is_block(const GumboElement& element) {
  // Elements of SVG and MathML share tag values with HTML ones, so the namespace is tested before
  // the tag.
  if (element.tag_namespace != GUMBO_NAMESPACE_HTML) return false;
  switch (element.tag) {
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_P:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_UL:
      return true;
    // A br also ends here: SeenText::open() breaks the line for it, and its close needs nothing.
    default:
      return false;
  }
}

// Elements whose content no reader sees as text.
bool is_unseen(const GumboElement& element) {
  // An SVG title has the tag value of an HTML title; this test keeps its text among what is seen.
  if (element.tag_namespace != GUMBO_NAMESPACE_HTML) return false;
  switch (element.tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_HEAD:
      return true;
    default:
      return false;
  }
}

}  // namespace

// An empty `text` is found in the first attribute, text or comment met, so it gives false only
// where there is none of these.
bool holds_anywhere(HtmlElement element, std::string_view text) {
  const auto attributes_hold = [text](HtmlNode node) {
    const GumboVector& attributes = node->v.element.attributes;
    for (unsigned i = 0; i < attributes.length; ++i) {
      const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[i]);
      if (std::string_view(attribute->name).find(text) != std::string_view::npos ||
          std::string_view(attribute->value).find(text) != std::string_view::npos) {
        return true;
      }
    }
    return false;
  };
  // The attributes lie in a union member that only elements fill, so other nodes are turned away
  // before it is read.
  if (element == nullptr || !is_element(*element)) return false;
  // The walk does not list its root, so the root's own attributes are searched here.
  if (attributes_hold(element)) return true;
  HtmlWalk walk(element);
  for (HtmlWalk::Step step; (step = walk.next()) != HtmlWalk::Step::end;) {
    if (step == HtmlWalk::Step::open) {
      if (attributes_hold(walk.node())) return true;
    } else if (step != HtmlWalk::Step::close &&
               node_text(walk.node()).find(text) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

HtmlWalk::HtmlWalk(HtmlElement root) {
  // For a null root or a text node levels_ stays empty, and the first next() gives `end`.
  if (root != nullptr && (is_element(*root) || root->type == GUMBO_NODE_DOCUMENT)) {
    levels_.push_back({root, 0});
  }
}

// Walking the div of <div>1<b>2</b></div> gives text, open, text, close, end, with 1, 2, 2, 1 and
// 0 levels left after each call.
HtmlWalk::Step HtmlWalk::next() {
  if (levels_.empty()) {
    node_ = nullptr;
    return Step::end;
  }
  Level& level = levels_.back();
  const GumboVector& children = children_of(*level.parent);
  if (level.next_child == children.length) {
    // Read before the pop, which destroys `level`.
    node_ = level.parent;
    levels_.pop_back();
    // The root's own end is no step: the walk lists what is inside it.
    if (levels_.empty()) return next();
    return Step::close;
  }
  // The position moves on before a child is pushed, so the parent resumes at the next sibling once
  // that child is done.
  const GumboNode& node = child(children, level.next_child++);
  node_ = &node;
  switch (node.type) {
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
      levels_.push_back({&node, 0});  // `level` is not used after this
      return Step::open;
    case GUMBO_NODE_COMMENT:
      return Step::comment;
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
    case GUMBO_NODE_DOCUMENT:
      break;
  }
  return Step::text;
}

void SeenText::add(const HtmlWalk& walk, HtmlWalk::Step step) {
  switch (step) {
    case HtmlWalk::Step::open:
      open(walk.node());
      break;
    case HtmlWalk::Step::close:
      close(walk.node());
      break;
    case HtmlWalk::Step::text:
      add(node_text(walk.node()));
      break;
    case HtmlWalk::Step::comment:
    case HtmlWalk::Step::end:
      break;
  }
}

void SeenText::open(HtmlElement element) {
  // While anything is hidden each element opened is counted, so its close can be matched:
  // <noscript><b>x</b></noscript> takes hidden_ through 1, 2, 1, 0.
  if (hidden_ > 0 || element->type == GUMBO_NODE_TEMPLATE || is_unseen(element->v.element)) {
    ++hidden_;
    return;
  }
  if (element->v.element.tag == GUMBO_TAG_BR || is_block(element->v.element)) break_line();
}

void SeenText::close(HtmlElement element) {
  if (hidden_ > 0) {
    --hidden_;
    return;
  }
  if (is_element(*element) && is_block(element->v.element)) break_line();
}

// Blanks are only noted here and written before the next visible character, even one from a later
// call. So none is written at the start or the end, and "a" followed by "b" from a neighbouring
// node joins to "ab".
void SeenText::add(std::string_view text) {
  if (hidden_ > 0) return;
  // The UTF-8 bytes of U+00A0.
  static constexpr std::string_view no_break_space = "\xC2\xA0";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_ascii_blank(text[i])) {
      blank_pending_ = true;
    } else if (text.substr(i).starts_with(no_break_space)) {
      // What "&nbsp;" gives: a blank to the reader, and to every importer.
      blank_pending_ = true;
      // Skips the first of the two bytes; the loop's own step skips the second.
      i += no_break_space.size() - 1;
    } else {
      // A line break wins over a blank, so no line begins or ends with one. out_ needs no test
      // here, because break_line() sets the flag only once there is text.
      if (line_pending_) {
        out_ += '\n';
      } else if (blank_pending_ && !out_.empty()) {
        out_ += ' ';
      }
      line_pending_ = blank_pending_ = false;
      out_ += text[i];
    }
  }
}

// Breaks in a row set the same flag, so they give one line feed and no empty lines.
void SeenText::break_line() {
  if (one_line_) {
    blank_pending_ = true;
  } else if (!out_.empty()) {
    line_pending_ = true;
    blank_pending_ = false;
  }
}

std::string SeenText::take() {
  // A blank or break still pending has nothing after it and is dropped.
  blank_pending_ = line_pending_ = false;
  hidden_ = 0;
  return std::move(out_);
}

namespace {

// The root is not a step, so it is never tested for being hidden: given a script element itself,
// this returns the script's text. A null element gives an empty string.
std::string seen_text(HtmlElement element, SeenText::Form form) {
  SeenText seen(form);
  HtmlWalk walk(element);
  for (HtmlWalk::Step step; (step = walk.next()) != HtmlWalk::Step::end;) seen.add(walk, step);
  return seen.take();
}

}  // namespace

// <p>a</p><p>b</p> inside `element` gives "a b" here and "a\nb" from element_lines().
std::string element_text(HtmlElement element) {
  return seen_text(element, SeenText::Form::one_line);
}

std::string element_lines(HtmlElement element) { return seen_text(element, SeenText::Form::lines); }

}  // namespace quorvel
