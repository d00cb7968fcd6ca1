// Prepares a web page for serving under the content security policy: nonce placeholders
// on styles and remote scripts, and the hashes of the inline scripts the web view will run.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace common::html {
// Replaced by a fresh number on every response of a page (the asset protocol does it).
inline constexpr std::string_view kScriptNoncePlaceholder = "__PELMORA_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__PELMORA_STYLE_NONCE__";

// "'sha256-<base64>'" over the script text after every CR LF and lone CR became LF,
// which is the text the web view hashes.
std::string script_hash(std::string_view script_text);

struct PreparedPage {
  // The page as valid UTF-8 with only the nonce attributes added: every other byte is kept,
  // so the scripts' text stays exactly what was hashed.
  std::string html;
  // One hash per script element with content, in document order.
  std::vector<std::string> script_hashes;
};

// Every style element without "nonce" gets the style placeholder, every script whose src
// begins with "http" and has no "nonce" gets the script placeholder. Content of <noscript>
// is text to a web view that runs scripts, so nothing inside it is changed or hashed.
// Cannot fail: invalid UTF-8 becomes U+FFFD first.
PreparedPage prepare_html(std::string_view page);
}  // namespace common::html
