#include "common/html_rewrite.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include <gumbo.h>
#include <openssl/evp.h>

#include "common/utf8_repair.hpp"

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

// The parser runs as if scripts were off, so <noscript> content would be parsed as markup.
// Blank it (keeping offsets) one element at a time, in source order, and parse again.
std::string mask_noscript(std::string_view text) {
  std::string masked(text);
  size_t cursor = 0;
  for (;;) {
    std::optional<std::pair<size_t, size_t>> first;  // content start, content end
    {
      Parsed parsed(masked);
      each_element(parsed.root(), [&](const GumboNode* n) {
        const GumboElement& e = n->v.element;
        if (e.tag != GUMBO_TAG_NOSCRIPT || e.tag_namespace != GUMBO_NAMESPACE_HTML) return;
        const auto at = tag_offset(e, masked);
        if (!at || *at < cursor || (first && *at >= first->first)) return;
        first = std::pair{*at + e.original_tag.length, size_t{0}};
      });
    }
    if (!first) return masked;
    const size_t end = raw_text_end(masked, first->first);
    std::fill(masked.begin() + static_cast<std::ptrdiff_t>(first->first),
              masked.begin() + static_cast<std::ptrdiff_t>(end), ' ');
    cursor = end;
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

// Just after the tag name of the start tag at `at`.
size_t after_tag_name(std::string_view text, size_t at) {
  size_t i = at + 1;
  while (i < text.size() && !is_tag_end(text[i])) ++i;
  return i;
}

Scan scan(std::string_view text, std::string_view masked) {
  Scan out;
  Parsed parsed(masked);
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
  const std::string text = repair_utf8(page);
  const std::string masked = mask_noscript(text);
  Scan found = scan(text, masked);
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
