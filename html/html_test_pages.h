// Pages and readings that the html module's tests share.
#pragma once

#include <string>
#include <string_view>

#include "html/html_document.h"
#include "html/html_markup.h"
#include "html/html_select.h"

namespace quorvel::testing {

// The markups of what `selector` selects in `html`, as "[first, second]".
inline std::string selected(std::string_view html, std::string_view selector) {
  const HtmlDocument document(html);
  std::string text = "[";
  for (const HtmlElement element : select(document, selector)) {
    if (text.size() > 1) text += ", ";
    text += markup(element);
  }
  return text + "]";
}

// Deep enough that anything recursing once per level would overflow an 8 MB stack.
inline constexpr int nesting_depth = 200'000;

// A div with id "deep" holding `text` inside nesting_depth spans, all left open.
inline std::string deeply_nested(std::string_view text) {
  std::string html = "<div id=deep>";
  for (int i = 0; i < nesting_depth; ++i) html += "<span>";
  html += text;
  return html;
}

}  // namespace quorvel::testing
