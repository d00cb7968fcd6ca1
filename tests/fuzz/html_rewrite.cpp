// Page preparation: the page comes out as valid UTF-8 that differs from the repaired input
// only by whole nonce attributes, with one well-formed hash per inline script at most, and
// preparing it again changes nothing.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "check.hpp"
#include "common/html_rewrite.hpp"
#include "common/utf8.hpp"

namespace {
using common::html::kScriptNoncePlaceholder;
using common::html::kStyleNoncePlaceholder;

const std::string kScriptNonce = " nonce=\"" + std::string(kScriptNoncePlaceholder) + "\"";
const std::string kStyleNonce = " nonce=\"" + std::string(kStyleNoncePlaceholder) + "\"";

// Whether `out` from `i` is `in` from `j` with nonce attributes inserted; `failed` remembers
// the pairs already tried where an attribute could start.
bool only_insertions(std::string_view out, size_t i, std::string_view in, size_t j,
                     std::set<std::pair<size_t, size_t>>& failed) {
  for (;;) {
    if (i == out.size()) return j == in.size();
    for (const std::string& nonce : {kScriptNonce, kStyleNonce}) {
      if (out.substr(i).starts_with(nonce) && !failed.contains({i, j})) {
        if (only_insertions(out, i + nonce.size(), in, j, failed)) return true;
        failed.insert({i, j});
      }
    }
    if (j == in.size() || out[i] != in[j]) return false;
    ++i;
    ++j;
  }
}

size_t count_tags(std::string_view text, std::string_view lower_name) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  size_t count = 0;
  const std::string tag = "<" + std::string(lower_name);
  for (size_t at = lower.find(tag); at != std::string::npos; at = lower.find(tag, at + 1)) ++count;
  return count;
}

bool is_hash_text(std::string_view h) {
  if (h.size() != 53 || !h.starts_with("'sha256-") || !h.ends_with("='")) return false;
  return h.substr(8, 43).find_first_not_of(
             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/") ==
         std::string_view::npos;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view page(reinterpret_cast<const char*>(data), size);
  const auto out = common::html::prepare_html(page);
  FUZZ_CHECK(common::utf8::valid(out.html));
  const std::string repaired = common::utf8::lossy(page);
  std::set<std::pair<size_t, size_t>> failed;
  FUZZ_CHECK(only_insertions(out.html, 0, repaired, 0, failed));
  const size_t scripts = count_tags(repaired, "script");
  FUZZ_CHECK(out.html.size() - repaired.size() <=
             kScriptNonce.size() * scripts + kStyleNonce.size() * count_tags(repaired, "style"));
  FUZZ_CHECK(out.script_hashes.size() <= scripts);
  for (const std::string& h : out.script_hashes) FUZZ_CHECK(is_hash_text(h));

  const auto again = common::html::prepare_html(out.html);
  FUZZ_CHECK(again.html == out.html);
  FUZZ_CHECK(again.script_hashes == out.script_hashes);
  return 0;
}
