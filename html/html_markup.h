// The markup of an element written back from the parsed tree, for messages that quote the page.
#pragma once

#include <string>

#include "html/html_document.h"

namespace quorvel {

/// The markup of `element` and everything inside it, written from the tree, for messages that
/// quote the page (the extraction itself reads the tree):
/// - a start tag holds the element's name and its attributes in source order, each as
///   name="value" (name="" when empty); an end tag follows the contents;
/// - a void HTML element (br, img, meta, ...) is written as "<br/>", with no end tag;
/// - text is written as parsed, character references decoded and line breaks normalised to
///   line feeds, with "&", "<" and ">" written back as "&amp;", "&lt;" and "&gt;"; in attribute
///   values "&" and '"' are written as "&amp;" and "&quot;";
/// - the text of script, style, xmp, iframe, noembed, noframes and plaintext elements, which the
///   parser reads without markup, is written as it stands;
/// - comments are written as "<!--...-->", CDATA sections (in SVG and MathML) as "<![CDATA[...]]>".
/// Names are those the parser read: HTML names in lower case, SVG names in their own case.
/// The text is valid UTF-8 whatever bytes the page held: text and attributes hold U+FFFD where
/// the page held bytes that are not UTF-8, and names of elements unknown to the parser lose them.
std::string markup(HtmlElement element);

}  // namespace quorvel
