#include "html/html_markup.h"

#include <gumbo.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "html/parse_error.h"
#include "platform/platform.h"
#include "text/ascii.h"
#include "text/translation.h"
#include "text/utf8.h"

namespace quorvel {

namespace {

// ---- Leaving a parse the parser cannot finish -----------------------------------------------
//
// Debian builds gumbo with its assertions on, and a few malformed pages (SVG or a select inside
// a table, cells closed from foreign content) break them: gumbo calls abort(). That would end a
// whole batch, or the window, for one bad page. So gumbo parses as a guarded call, which such an
// abort ends instead of the program, and the parse fails like any other. This is sound because
// gumbo keeps no global state that a half-done parse could leave broken, and every block the
// parse allocated is in its document's Blocks, freed with it.

// What a parse that Blocks::allocate leaves returns.
constexpr int parse_out_of_memory = 2;
constexpr int parse_over_budget = 3;

struct Parse {
  const GumboOptions* options;
  const char* text;
  std::size_t length;
  GumboOutput* output;
};

// The guarded call: no C++ object lives in its frame, so that leaving it by a jump leaks nothing.
void run_parse(void* context) {
  Parse& parse = *static_cast<Parse*>(context);
  parse.output = gumbo_parse_with_options(parse.options, parse.text, parse.length);
}

}  // namespace

// Every block the parser allocates is linked into one list, so that the whole tree can be freed
// by walking that list. gumbo_destroy_output frees the tree by recursion, one stack frame per
// level of nesting: a page of a million nested spans (6 MB) overflows an 8 MB stack, and
// 100 000 overflow the 1 MB that Windows gives a program's main thread.
//
// The list's owner also keeps the parse's budget: the bytes it may still allocate. Hostile markup
// can make the parser copy an element's attributes each time it reopens or clones the element,
// and a page of a megabyte then took gigabytes and many seconds. Counting every allocation, not
// only what is held at once, bounds the parse's time along with its memory.
class HtmlDocument::Blocks {
 public:
  explicit Blocks(std::size_t budget) : budget_left_(budget) {}
  Blocks(const Blocks&) = delete;
  Blocks& operator=(const Blocks&) = delete;
  ~Blocks() {
    for (Header* block = head_.next; block != &head_;) {
      Header* next = block->next;
      std::free(block);
      block = next;
    }
  }

  static void* allocate(void* self, std::size_t size) {
    Blocks& blocks = *static_cast<Blocks*>(self);
    // The list's header counts too: on the many small blocks of a tree it is a good part.
    const std::size_t cost = sizeof(Header) + size;
    if (size > blocks.budget_left_ || cost > blocks.budget_left_) {
      platform::leave_guarded_call(parse_over_budget);
    }
    blocks.budget_left_ -= cost;
    Header* block = nullptr;
    if (size <= std::numeric_limits<std::size_t>::max() - sizeof(Header)) {
      const platform::UnguardedStretch allocator;
      block = static_cast<Header*>(std::malloc(sizeof(Header) + size));
    }
    // The parser cannot recover from a failed allocation, and an exception cannot travel
    // through its C frames; the parse is left as on an abort, and its blocks freed.
    if (block == nullptr) platform::leave_guarded_call(parse_out_of_memory);
    Header& head = blocks.head_;
    block->prev = &head;
    block->next = head.next;
    head.next->prev = block;
    head.next = block;
    return block + 1;
  }

  static void deallocate(void*, void* pointer) {
    if (pointer == nullptr) return;
    Header* block = static_cast<Header*>(pointer) - 1;
    block->prev->next = block->next;
    block->next->prev = block->prev;
    const platform::UnguardedStretch allocator;
    std::free(block);
  }

 private:
  // Aligned like malloc's own blocks, so that the memory after the header is too.
  struct alignas(std::max_align_t) Header {
    Header* prev;
    Header* next;
  };
  std::size_t budget_left_;  // the bytes the parse may still allocate
  Header head_{&head_, &head_};
  // Heap damage that malloc or free detects ends in abort() with malloc's lock held: that abort
  // must end the program, not the parse, so both run unguarded.
};

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

bool is_element(const GumboNode& node) {
  return node.type == GUMBO_NODE_ELEMENT || node.type == GUMBO_NODE_TEMPLATE;
}

const GumboVector& children_of(const GumboNode& node) {
  return node.type == GUMBO_NODE_DOCUMENT ? node.v.document.children : node.v.element.children;
}

const GumboNode& child(const GumboVector& children, unsigned index) {
  return *static_cast<const GumboNode*>(children.data[index]);
}

// ---- Element names --------------------------------------------------------------------------

// The tag name in the source text of a start tag ("<Name attr=...>"). Written here rather than
// taken from gumbo_tag_from_original_text, which asserts instead of checking its input.
std::string_view source_tag_name(const GumboStringPiece& start_tag) {
  const std::string_view text(start_tag.data == nullptr ? "" : start_tag.data, start_tag.length);
  if (text.size() < 2 || text[0] != '<') return {};
  std::size_t end = 1;
  while (end < text.size() && !is_ascii_blank(text[end]) && text[end] != '/' && text[end] != '>') {
    ++end;
  }
  return text.substr(1, end - 1);
}

// The name as the parser read it from the source: ASCII letters in lower case and a NUL as
// U+FFFD. Bytes that are not UTF-8 are dropped, as the fetch drops them, so that the markup
// text stays valid UTF-8.
void append_read_name(std::string& out, std::string_view source) {
  for (const char c : utf8_clean(source)) {
    if (c == '\0') {
      out += replacement_character;
    } else {
      out += ascii_lower(c);
    }
  }
}

// The element's name; `scratch` holds it when it is not one of gumbo's static names.
std::string_view element_name(const GumboElement& element, std::string& scratch) {
  std::string_view name;
  if (element.tag != GUMBO_TAG_UNKNOWN) {
    name = gumbo_normalized_tagname(element.tag);
  } else {
    // Only tags that appear in the source are unknown to gumbo, so the source holds the name.
    scratch.clear();
    append_read_name(scratch, source_tag_name(element.original_tag));
    name = scratch;
  }
  if (element.tag_namespace == GUMBO_NAMESPACE_SVG) {
    const GumboStringPiece piece{name.data(), name.size()};
    if (const char* svg_name = gumbo_normalize_svg_tagname(&piece)) name = svg_name;
  }
  return name;
}

// ---- Selection ------------------------------------------------------------------------------

struct SimpleSelector {
  enum class Kind { type, id, class_name };
  Kind kind;
  std::string name;
  GumboTag tag = GUMBO_TAG_UNKNOWN;  // for a type: gumbo's tag of that name, if it has one
};

using Compound = std::vector<SimpleSelector>;

bool is_name_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '_' || byte >= 0x80;
}

std::vector<Compound> parse_selector(std::string_view text) {
  const auto unsupported = [&] {
    return std::invalid_argument("unsupported selector \"" + std::string(text) +
                                 "\": only type, #id and .class parts joined by blanks");
  };
  std::vector<Compound> compounds;
  std::size_t i = 0;
  for (;;) {
    while (i < text.size() && is_ascii_blank(text[i])) ++i;
    if (i == text.size()) break;
    Compound compound;
    while (i < text.size() && !is_ascii_blank(text[i])) {
      auto kind = SimpleSelector::Kind::type;
      if (text[i] == '#') {
        kind = SimpleSelector::Kind::id;
        ++i;
      } else if (text[i] == '.') {
        kind = SimpleSelector::Kind::class_name;
        ++i;
      } else if (!compound.empty()) {
        throw unsupported();  // a type name stands first, and only once
      }
      const std::size_t start = i;
      while (i < text.size() && is_name_char(text[i])) ++i;
      if (i == start) throw unsupported();
      SimpleSelector simple{kind, std::string(text.substr(start, i - start))};
      if (kind == SimpleSelector::Kind::type) {
        const std::string lower = ascii_lowered(simple.name);
        simple.tag = gumbo_tagn_enum(lower.c_str(), static_cast<unsigned>(lower.size()));
      }
      compound.push_back(std::move(simple));
    }
    compounds.push_back(std::move(compound));
  }
  if (compounds.empty()) throw unsupported();
  return compounds;
}

bool has_class(std::string_view classes, std::string_view wanted) {
  std::size_t start = 0;
  while (start < classes.size()) {
    std::size_t end = start;
    while (end < classes.size() && !is_ascii_blank(classes[end])) ++end;
    if (classes.substr(start, end - start) == wanted) return true;
    start = end + 1;
  }
  return false;
}

// The parser has put attribute names in lower case already; gumbo_get_attribute compares them
// blind to case once more, which costs more than the rest of the selection together.
const char* attribute_value(const GumboElement& element, std::string_view name) {
  for (unsigned i = 0; i < element.attributes.length; ++i) {
    const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
    if (attribute->name == name) return attribute->value;
  }
  return nullptr;
}

bool has_type(const GumboElement& element, const SimpleSelector& type, std::string& scratch) {
  if (element.tag_namespace != GUMBO_NAMESPACE_HTML)
    return element_name(element, scratch) == type.name;
  if (element.tag != type.tag) return false;
  return type.tag != GUMBO_TAG_UNKNOWN ||
         equals_ignoring_ascii_case(element_name(element, scratch), type.name);
}

bool matches(const GumboElement& element, const Compound& compound, std::string& scratch) {
  for (const SimpleSelector& simple : compound) {
    switch (simple.kind) {
      case SimpleSelector::Kind::type:
        if (!has_type(element, simple, scratch)) return false;
        break;
      case SimpleSelector::Kind::id: {
        const char* id = attribute_value(element, "id");
        if (id == nullptr || id != simple.name) return false;
        break;
      }
      case SimpleSelector::Kind::class_name: {
        const char* classes = attribute_value(element, "class");
        if (classes == nullptr || !has_class(classes, simple.name)) return false;
        break;
      }
    }
  }
  return true;
}

// ---- Markup ---------------------------------------------------------------------------------

bool is_void(const GumboElement& element) {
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
      if (std::strcmp(attribute.name, "xmlns") != 0) out += "xmlns:";
      break;
    case GUMBO_ATTR_NAMESPACE_NONE:
      break;
  }
  out += attribute.name;
  out += "=\"";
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

// ---- Text -----------------------------------------------------------------------------------

// Elements that stand on lines of their own; text around them is not part of their lines.
bool is_block(const GumboElement& element) {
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
    default:
      return false;
  }
}

// Elements whose content no reader sees as text.
bool is_unseen(const GumboElement& element) {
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

std::size_t parse_allocation_budget(std::size_t text_size) {
  constexpr std::size_t base = std::size_t{64} << 20;
  constexpr std::size_t per_byte = 16;
  if (text_size > (std::numeric_limits<std::size_t>::max() - base) / per_byte) {
    return std::numeric_limits<std::size_t>::max();
  }
  return base + per_byte * text_size;
}

HtmlDocument::HtmlDocument(std::string_view text)
    : blocks_(std::make_unique<Blocks>(parse_allocation_budget(text.size()))) {
  if (text.size() > std::numeric_limits<unsigned int>::max()) {
    throw ParseError(translated("the page is too large to parse (4 GiB or more)"));
  }
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &Blocks::allocate;
  options.deallocator = &Blocks::deallocate;
  options.userdata = blocks_.get();
  // Nothing reads the parse errors. Each one records the stack of open elements, so on deeply
  // nested markup keeping them costs time and memory that grow with the square of the depth.
  options.max_errors = 0;
  Parse parse{&options, text.empty() ? "" : text.data(), text.size(), nullptr};
  switch (platform::call_guarded(&run_parse, &parse)) {
    case platform::call_aborted:
      throw ParseError(translated(
          "the page's markup is malformed in a way the HTML parser cannot handle; nothing was "
          "written"));
    case parse_out_of_memory:
      throw std::bad_alloc();
    case parse_over_budget:
      throw ParseError(translated(
          "the page needs more memory to parse than any book page; nothing was written"));
    default:
      output_ = parse.output;
      break;
  }
}

// The blocks go with blocks_; gumbo_destroy_output is never called (see Blocks).
HtmlDocument::~HtmlDocument() = default;

std::vector<HtmlElement> HtmlDocument::select(std::string_view selector) const {
  const std::vector<Compound> compounds = parse_selector(selector);
  const std::size_t last = compounds.size() - 1;
  std::vector<HtmlElement> found;
  std::string scratch;
  // `matched`: how many leading compounds the ancestors match, taken greedily from the top,
  // which finds the chain whenever there is one, as every combinator is the descendant one.
  struct Level {
    const GumboVector* children;
    unsigned next_child;
    std::size_t matched;
  };
  std::vector<Level> levels{{&output_->document->v.document.children, 0, 0}};
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next_child == level.children->length) {
      levels.pop_back();
      continue;
    }
    const GumboNode& node = child(*level.children, level.next_child++);
    if (!is_element(node)) continue;
    const GumboElement& element = node.v.element;
    const std::size_t matched = level.matched;
    if (matched == last && matches(element, compounds[last], scratch)) found.push_back(&node);
    if (node.type == GUMBO_NODE_TEMPLATE || element.children.length == 0) continue;
    const bool advances = matched < last && matches(element, compounds[matched], scratch);
    levels.push_back({&element.children, 0, advances ? matched + 1 : matched});
  }
  return found;
}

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
        break;
    }
  }
  append_end_tag(out, root, scratch);
  return out;
}

std::vector<HtmlElement> HtmlDocument::head_elements(std::string_view type) const {
  std::vector<HtmlElement> found;
  const GumboNode* html = output_->root;
  if (html == nullptr || html->type != GUMBO_NODE_ELEMENT) return found;
  const GumboVector& sections = html->v.element.children;
  for (unsigned i = 0; i < sections.length; ++i) {
    const GumboNode& head = child(sections, i);
    if (head.type != GUMBO_NODE_ELEMENT || head.v.element.tag != GUMBO_TAG_HEAD) continue;
    const GumboVector& children = head.v.element.children;
    for (unsigned j = 0; j < children.length; ++j) {
      const GumboNode& node = child(children, j);
      if (node.type == GUMBO_NODE_ELEMENT && node.v.element.tag_namespace == GUMBO_NAMESPACE_HTML &&
          equals_ignoring_ascii_case(gumbo_normalized_tagname(node.v.element.tag), type)) {
        found.push_back(&node);
      }
    }
  }
  return found;
}

const char* attribute(HtmlElement element, std::string_view name) {
  if (element == nullptr || !is_element(*element)) return nullptr;
  return attribute_value(element->v.element, name);
}

std::size_t attribute_count(HtmlElement element) {
  if (element == nullptr || !is_element(*element)) return 0;
  return element->v.element.attributes.length;
}

bool is_html_element(HtmlNode node, std::string_view name) {
  if (node == nullptr || node->type != GUMBO_NODE_ELEMENT) return false;
  const GumboElement& element = node->v.element;
  return element.tag_namespace == GUMBO_NAMESPACE_HTML && element.tag != GUMBO_TAG_UNKNOWN &&
         gumbo_normalized_tagname(element.tag) == name;
}

bool is_element_named(HtmlNode node, std::string_view name) {
  if (node == nullptr || node->type != GUMBO_NODE_ELEMENT) return false;
  std::string scratch;
  return element_name(node->v.element, scratch) == name;
}

bool is_text(HtmlNode node) {
  return node != nullptr && (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
                             node->type == GUMBO_NODE_CDATA);
}

std::string_view node_text(HtmlNode node) {
  if (node == nullptr || is_element(*node) || node->type == GUMBO_NODE_DOCUMENT) return {};
  return node->v.text.text;
}

HtmlNode next_sibling(HtmlNode node) {
  const GumboNode* parent = node == nullptr ? nullptr : node->parent;
  if (parent == nullptr) return nullptr;
  const GumboVector& siblings = children_of(*parent);
  const unsigned next = static_cast<unsigned>(node->index_within_parent) + 1;
  return next < siblings.length ? &child(siblings, next) : nullptr;
}

HtmlNode parent_node(HtmlNode node) { return node == nullptr ? nullptr : node->parent; }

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
  if (element == nullptr || !is_element(*element)) return false;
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
  if (root != nullptr && (is_element(*root) || root->type == GUMBO_NODE_DOCUMENT)) {
    levels_.push_back({root, 0});
  }
}

HtmlWalk::Step HtmlWalk::next() {
  if (levels_.empty()) {
    node_ = nullptr;
    return Step::end;
  }
  Level& level = levels_.back();
  const GumboVector& children = children_of(*level.parent);
  if (level.next_child == children.length) {
    node_ = level.parent;
    levels_.pop_back();
    // The root's own end is no step: the walk lists what is inside it.
    if (levels_.empty()) return next();
    return Step::close;
  }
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

void SeenText::add(std::string_view text) {
  if (hidden_ > 0) return;
  static constexpr std::string_view no_break_space = "\xC2\xA0";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_ascii_blank(text[i])) {
      blank_pending_ = true;
    } else if (text.substr(i).starts_with(no_break_space)) {
      // What "&nbsp;" gives: a blank to the reader, and to every importer.
      blank_pending_ = true;
      i += no_break_space.size() - 1;
    } else {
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

void SeenText::break_line() {
  if (one_line_) {
    blank_pending_ = true;
  } else if (!out_.empty()) {
    line_pending_ = true;
    blank_pending_ = false;
  }
}

std::string SeenText::take() {
  blank_pending_ = line_pending_ = false;
  hidden_ = 0;
  return std::move(out_);
}

namespace {

std::string seen_text(HtmlElement element, SeenText::Form form) {
  SeenText seen(form);
  HtmlWalk walk(element);
  for (HtmlWalk::Step step; (step = walk.next()) != HtmlWalk::Step::end;) seen.add(walk, step);
  return seen.take();
}

}  // namespace

std::string element_text(HtmlElement element) {
  return seen_text(element, SeenText::Form::one_line);
}

std::string raw_text(HtmlElement element) {
  std::string text;
  if (element == nullptr || !is_element(*element)) return text;
  const GumboVector& children = children_of(*element);
  for (unsigned i = 0; i < children.length; ++i) {
    const GumboNode& node = child(children, i);
    if (node.type == GUMBO_NODE_TEXT || node.type == GUMBO_NODE_WHITESPACE ||
        node.type == GUMBO_NODE_CDATA) {
      text.append(node.v.text.text);
    }
  }
  return text;
}

std::string element_lines(HtmlElement element) { return seen_text(element, SeenText::Form::lines); }

}  // namespace quorvel
