#include "common/html_rewrite.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include <gumbo.h>
#include <openssl/evp.h>

#include "common/utf8.hpp"

namespace common::html {
namespace {
struct Insertion {
  size_t offset;
  std::string_view placeholder;
};

struct Scan {
  std::vector<Insertion> insertions;
  std::vector<std::string> hashes;
};

class Parsed {
 public:
  // libgumbo 0.10.1 leaks 7 bytes per parse of a DOCTYPE inside a <noscript> in the head.
  explicit Parsed(std::string_view text)
      : output_(gumbo_parse_with_options(&kGumboDefaultOptions, text.data(), text.size())) {}
  ~Parsed() { gumbo_destroy_output(&kGumboDefaultOptions, output_); }
  Parsed(const Parsed&) = delete;
  Parsed& operator=(const Parsed&) = delete;
  const GumboNode* root() const { return output_->document; }

 private:
  GumboOutput* output_;
};

bool is_element(const GumboNode* n) {
  return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE;
}

template <typename F>
void each_element(const GumboNode* node, F&& visit) {
  const GumboVector* children = nullptr;
  if (node->type == GUMBO_NODE_DOCUMENT) children = &node->v.document.children;
  if (is_element(node)) {
    visit(node);
    children = &node->v.element.children;
  }
  if (!children) return;
  for (unsigned i = 0; i < children->length; ++i)
    each_element(static_cast<const GumboNode*>(children->data[i]), visit);
}

// Offset of the element's start tag in `text`, when the tag came from the source.
std::optional<size_t> tag_offset(const GumboElement& e, std::string_view text) {
  if (e.original_tag.length == 0 || e.original_tag.data < text.data() ||
      e.original_tag.data >= text.data() + text.size())
    return std::nullopt;
  return static_cast<size_t>(e.original_tag.data - text.data());
}

bool is_tag_end(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '/' || c == '>';
}

// Where raw text opened at `from` ends: the first "</noscript" followed by a tag-name end.
size_t raw_text_end(std::string_view text, size_t from) {
  constexpr std::string_view kClose = "</noscript";
  for (size_t i = text.find("</", from); i != std::string_view::npos; i = text.find("</", i + 1)) {
    if (i + kClose.size() >= text.size()) break;
    bool same = true;
    for (size_t k = 0; k < kClose.size() && same; ++k) {
      char c = text[i + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == kClose[k];
    }
    if (same && is_tag_end(text[i + kClose.size()])) return i;
  }
  return text.size();
}

bool starts_with_tag_name(std::string_view text, size_t at, std::string_view lower_name) {
  if (text.size() - at <= lower_name.size()) return false;
  for (size_t k = 0; k < lower_name.size(); ++k) {
    char c = text[at + k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_name[k]) return false;
  }
  return is_tag_end(text[at + lower_name.size()]);
}

// "<noscript" and "</noscript" as tags, in any letter case, renamed "noframes": the parser
// reads <noframes> as raw text, the way a web view that runs scripts reads <noscript>, and
// the length stays. Nothing when the text has no such tag.
std::optional<std::string> renamed_noscript(std::string_view text) {
  std::optional<std::string> out;
  for (size_t i = text.find('<'); i != std::string_view::npos; i = text.find('<', i + 1)) {
    const size_t name = i + 1 + (i + 1 < text.size() && text[i + 1] == '/');
    if (!starts_with_tag_name(text, name, "noscript")) continue;
    if (!out) out.emplace(text);
    out->replace(name, 8, "noframes");
  }
  return out;
}

struct Noscript {
  size_t tag;      // offset of the start tag
  size_t content;  // just after it
};

// HTML elements named `tag` with start tags from `parsed_text`, in source order. With
// `original`, only those whose start tag differs there: the renamed ones.
std::vector<Noscript> noscripts_in(const Parsed& parsed, std::string_view parsed_text, GumboTag tag,
                                   std::string_view original = {}) {
  std::vector<Noscript> out;
  each_element(parsed.root(), [&](const GumboNode* n) {
    const GumboElement& e = n->v.element;
    if (e.tag != tag || e.tag_namespace != GUMBO_NAMESPACE_HTML) return;
    const auto at = tag_offset(e, parsed_text);
    if (!at) return;
    // The parser's tag text may begin with markup it ignored just before the tag.
    const size_t length = e.original_tag.length;
    if (!original.empty() && original.substr(*at, length) == parsed_text.substr(*at, length))
      return;
    out.push_back({*at, *at + length});
  });
  std::ranges::sort(out, {}, &Noscript::tag);
  return out;
}

struct Blank {
  size_t tag;
  size_t content;
  size_t end;  // the content is blank up to here
};

// Blanks the content of each element in turn that starts at or after `from` and after the
// content blanked before it.
std::vector<Blank> blank_in_order(std::span<const Noscript> found, size_t from,
                                  std::string& masked) {
  std::vector<Blank> out;
  for (const Noscript& n : found) {
    if (n.tag < from) continue;
    const size_t end = raw_text_end(masked, n.content);
    std::fill(masked.begin() + static_cast<std::ptrdiff_t>(n.content),
              masked.begin() + static_cast<std::ptrdiff_t>(end), ' ');
    out.push_back({n.tag, n.content, end});
    from = end;
  }
  return out;
}

// The parser runs as if scripts were off, so <noscript> content would be parsed as markup.
// Blank it (keeping offsets) and give the parse of the result, which has no <noscript>
// with content left. Blanking one element can change how the rest parses, so the elements
// are settled in source order: the blanks guessed from one parse of the renamed page are
// kept as far as the parse of the blanked page still finds the same elements, and the rest
// is worked out again. The guess holds for ordinary pages, which so take two parses whatever
// the number of elements.
std::unique_ptr<Parsed> mask_noscript(std::string_view text, std::string& masked) {
  masked.assign(text);
  std::vector<Blank> guessed;
  if (const auto renamed = renamed_noscript(text)) {
    const Parsed guess(*renamed);
    guessed = blank_in_order(noscripts_in(guess, *renamed, GUMBO_TAG_NOFRAMES, text), 0, masked);
  }
  size_t settled = 0;  // everything before it is as the element-by-element order leaves it
  for (;;) {
    auto parsed = std::make_unique<Parsed>(masked);
    const auto found = noscripts_in(*parsed, masked, GUMBO_TAG_NOSCRIPT);
    auto next = std::ranges::lower_bound(found, settled, {}, &Noscript::tag);
    size_t kept = 0;
    for (; kept < guessed.size() && next != found.end() && next->tag == guessed[kept].tag; ++kept) {
      settled = guessed[kept].end;
      next = std::ranges::lower_bound(next + 1, found.end(), settled, {}, &Noscript::tag);
    }
    if (kept == guessed.size() && next == found.end()) return parsed;
    // From the first wrong guess on, the rest depends on it and is worked out again.
    const bool next_comes_first =
        next != found.end() && (kept == guessed.size() || next->tag < guessed[kept].tag);
    for (size_t i = kept; i < guessed.size(); ++i)
      std::copy(text.begin() + static_cast<std::ptrdiff_t>(guessed[i].content),
                text.begin() + static_cast<std::ptrdiff_t>(guessed[i].end),
                masked.begin() + static_cast<std::ptrdiff_t>(guessed[i].content));
    guessed.clear();
    // An element that this parse finds before the first wrong guess is settled as it stands,
    // as the one-element-per-parse order would; the ones after it are a new guess.
    if (next_comes_first) {
      guessed = blank_in_order(std::span(next, found.end()), settled, masked);
      settled = guessed.front().end;
      guessed.erase(guessed.begin());
    }
  }
}

bool has_attribute(const GumboElement& e, const char* name) {
  return gumbo_get_attribute(&e.attributes, name) != nullptr;
}

// The text the web view runs: the element's own text children.
std::string child_text(const GumboElement& e) {
  std::string out;
  for (unsigned i = 0; i < e.children.length; ++i) {
    const auto* c = static_cast<const GumboNode*>(e.children.data[i]);
    if (c->type == GUMBO_NODE_TEXT || c->type == GUMBO_NODE_WHITESPACE ||
        c->type == GUMBO_NODE_CDATA)
      out += c->v.text.text;
  }
  return out;
}

// Just after the tag name of the start tag at `at`. The parser counts a "</>" that it
// dropped just before a tag as part of the tag's text.
size_t after_tag_name(std::string_view text, size_t at) {
  while (text.substr(at).starts_with("</>")) at += 3;
  size_t i = at + 1;
  while (i < text.size() && !is_tag_end(text[i])) ++i;
  return i;
}

Scan scan(std::string_view text, std::string_view masked, const Parsed& parsed) {
  Scan out;
  each_element(parsed.root(), [&](const GumboNode* n) {
    const GumboElement& e = n->v.element;
    const auto at = tag_offset(e, masked);
    if (e.tag == GUMBO_TAG_STYLE) {
      if (at && !has_attribute(e, "nonce"))
        out.insertions.push_back({after_tag_name(text, *at), kStyleNoncePlaceholder});
    } else if (e.tag == GUMBO_TAG_SCRIPT) {
      const GumboAttribute* src = gumbo_get_attribute(&e.attributes, "src");
      if (at && src && std::string_view(src->value).starts_with("http") &&
          !has_attribute(e, "nonce"))
        out.insertions.push_back({after_tag_name(text, *at), kScriptNoncePlaceholder});
      const std::string content = child_text(e);
      if (!content.empty()) out.hashes.push_back(script_hash(content));
    }
  });
  return out;
}
}  // namespace

std::string script_hash(std::string_view script_text) {
  std::string normalised;
  normalised.reserve(script_text.size());
  for (size_t i = 0; i < script_text.size(); ++i) {
    if (script_text[i] == '\r') {
      normalised += '\n';
      if (i + 1 < script_text.size() && script_text[i + 1] == '\n') ++i;
    } else {
      normalised += script_text[i];
    }
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_len = 0;
  EVP_Digest(normalised.data(), normalised.size(), digest, &digest_len, EVP_sha256(), nullptr);
  unsigned char b64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int b64_len = EVP_EncodeBlock(b64, digest, static_cast<int>(digest_len));
  return "'sha256-" + std::string(reinterpret_cast<const char*>(b64), b64_len) + "'";
}

PreparedPage prepare_html(std::string_view page) {
  const std::string text = utf8::lossy(page);
  std::string masked;
  const auto parsed = mask_noscript(text, masked);
  Scan found = scan(text, masked, *parsed);
  std::stable_sort(found.insertions.begin(), found.insertions.end(),
                   [](const Insertion& a, const Insertion& b) { return a.offset < b.offset; });
  PreparedPage out;
  out.html.reserve(text.size() + found.insertions.size() * 40);
  size_t copied = 0;
  for (const Insertion& ins : found.insertions) {
    out.html.append(text, copied, ins.offset - copied);
    out.html += " nonce=\"";
    out.html += ins.placeholder;
    out.html += '"';
    copied = ins.offset;
  }
  out.html.append(text, copied);
  out.script_hashes = std::move(found.hashes);
  return out;
}
}  // namespace common::html
