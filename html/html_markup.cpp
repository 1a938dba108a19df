/*
 * Writes an element back as markup by following a walk of its tree and appending to one output
 * string. The root's own tags frame the walk, whose open and close steps write the tags of the
 * elements inside, with texts and comments between them. What gets escaped depends on the place:
 * attribute values, ordinary text and raw text each have their own rule. One scratch string serves
 * every name lookup, because each name is copied to the output before the next lookup can
 * overwrite it.
 */
#include "html/html_markup.h"

#include <gumbo.h>

#include <cstddef>
#include <cstring>

#include "html/gumbo_tree.h"
#include "html/html_walk.h"

namespace quorvel {

using gumbo_tree::element_name;
using gumbo_tree::is_element;

namespace {

bool is_void(const GumboElement& element) {
  // The same tag can occur in SVG or MathML, where it is not void: a source element inside svg is
  // written with both tags.
  if (element.tag_namespace != GUMBO_NAMESPACE_HTML) return false;
  switch (element.tag) {
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BASEFONT:
    case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_WBR:
      return true;
    default:
      return false;
  }
}

// Elements whose text the parser takes without markup or character references; escaping it
// would change what the source said.
bool holds_raw_text(const GumboNode* parent) {
  if (parent == nullptr || !is_element(*parent)) return false;
  const GumboElement& element = parent->v.element;
  if (element.tag_namespace != GUMBO_NAMESPACE_HTML) return false;
  switch (element.tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_PLAINTEXT:
      return true;
    default:
      return false;
  }
}

// Copies the stretches between hits unchanged and replaces each hit, so "a<b" with "&<>" goes out
// as "a", "&lt;", "b". The search runs over the input only, so the '&' of a replacement is never
// escaped again. A character in `specials` without a case below is copied as it is.
void append_escaped(std::string& out, std::string_view text, const char* specials) {
  std::size_t start = 0;
  for (std::size_t hit; (hit = text.find_first_of(specials, start)) != std::string_view::npos;
       start = hit + 1) {
    out.append(text, start, hit - start);
    switch (text[hit]) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += text[hit];
        break;
    }
  }
  // The rest after the last hit, or the whole text when there was none. After a hit on the last
  // character `start` equals the size, which substr accepts and answers with an empty view.
  out.append(text.substr(start));
}

void append_attribute(std::string& out, const GumboAttribute& attribute) {
  out += ' ';
  // Foreign attributes such as xlink:href reach us as local names with a namespace.
  switch (attribute.attr_namespace) {
    case GUMBO_ATTR_NAMESPACE_XLINK:
      out += "xlink:";
      break;
    case GUMBO_ATTR_NAMESPACE_XML:
      out += "xml:";
      break;
    case GUMBO_ATTR_NAMESPACE_XMLNS:
      // A plain xmlns attribute carries this namespace as well and would otherwise come out as
      // xmlns:xmlns. The attribute xmlns:xlink arrives as "xlink" and needs the prefix.
      if (std::strcmp(attribute.name, "xmlns") != 0) out += "xmlns:";
      break;
    case GUMBO_ATTR_NAMESPACE_NONE:
      break;
  }
  out += attribute.name;
  out += "=\"";
  // The value stands between double quotes, so only '"' could end it early; '<' and '>' may stay.
  append_escaped(out, attribute.value, "&\"");
  out += '"';
}

void append_start_tag(std::string& out, const GumboElement& element, std::string& scratch) {
  out += '<';
  out += element_name(element, scratch);
  for (unsigned i = 0; i < element.attributes.length; ++i) {
    append_attribute(out, *static_cast<const GumboAttribute*>(element.attributes.data[i]));
  }
  out += is_void(element) ? "/>" : ">";
}

void append_end_tag(std::string& out, const GumboElement& element, std::string& scratch) {
  // Has to use the same test as append_start_tag, which has already closed a void element with
  // "/>".
  if (is_void(element)) return;
  out += "</";
  out += element_name(element, scratch);
  out += '>';
}

void append_text(std::string& out, const GumboNode& node) {
  if (node.type == GUMBO_NODE_CDATA) {
    out += "<![CDATA[";
    out += node.v.text.text;
    out += "]]>";
  } else if (holds_raw_text(node.parent)) {
    out += node.v.text.text;
  } else {
    append_escaped(out, node.v.text.text, "&<>");
  }
}

}  // namespace

// `element` must be a non-null element: its v.element is read without a check.
std::string markup(HtmlElement element) {
  std::string out;
  std::string scratch;
  const GumboElement& root = element->v.element;
  append_start_tag(out, root, scratch);
  HtmlWalk walk(element);
  for (HtmlWalk::Step step; (step = walk.next()) != HtmlWalk::Step::end;) {
    const GumboNode& node = *walk.node();
    switch (step) {
      case HtmlWalk::Step::open:
        append_start_tag(out, node.v.element, scratch);
        break;
      case HtmlWalk::Step::close:
        append_end_tag(out, node.v.element, scratch);
        break;
      case HtmlWalk::Step::text:
        append_text(out, node);
        break;
      case HtmlWalk::Step::comment:
        out += "<!--";
        out += node.v.text.text;
        out += "-->";
        break;
      case HtmlWalk::Step::end:
        // Not reached, as the loop condition leaves on this step; the case completes the switch
        // over the steps.
        break;
    }
  }
  append_end_tag(out, root, scratch);
  return out;
}

}  // namespace quorvel
