#include "html/html_document.h"

#include <gumbo.h>

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>

#include "html/gumbo_tree.h"
#include "html/parse_error.h"
#include "platform/platform.h"
#include "text/translation.h"

namespace quorvel {

using gumbo_tree::attribute_value;
using gumbo_tree::child;
using gumbo_tree::children_of;
using gumbo_tree::element_name;
using gumbo_tree::is_element;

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

HtmlNode HtmlDocument::document_node() const { return output_->document; }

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

}  // namespace quorvel
