/*
 * Resolves a request path to an asset. For HTML pages, when a policy is configured, it also
 * rewrites the page and builds its Content-Security-Policy header. `open_asset` tries the
 * `candidate_keys` in order. A page with a policy is read whole with `get` and passed through
 * `apply_policy`, which swaps each nonce placeholder for a number from the nonce source and adds
 * matching sources to script-src and style-src. Any other file, and any page when the policy is
 * empty, comes from the provider's `open`.
 */
#include "shell/bridge/csp.hpp"

#include <openssl/rand.h>

#include "common/html_rewrite.hpp"
#include "common/url.hpp"
#include "common/utf8.hpp"
#include "shell/fatal.hpp"

namespace shell {
namespace {
// "%XX" becomes the byte; anything else, a stray "%" included, stays as it is.
std::string percent_decode(std::string_view s) {
  return common::utf8::lossy(common::percent_decode(s));
}

// Matches whole space-separated tokens, so "'self'" is found in "'self' data:" but not in
// "'selfish'".
bool has_source(std::string_view sources, std::string_view wanted) {
  size_t pos = 0;
  while (pos < sources.size()) {
    size_t end = sources.find(' ', pos);
    if (end == std::string_view::npos) end = sources.size();
    if (sources.substr(pos, end - pos) == wanted) return true;
    pos = end + 1;
  }
  return false;
}

void add_source(std::string& sources, std::string_view source) {
  if (!sources.empty()) sources += ' ';
  sources += source;
}

// Replaces every placeholder with a fresh nonce; gives the nonces in page order.
std::vector<std::string> fill_nonces(std::string& page, std::string_view placeholder,
                                     const NonceSource& nonce) {
  std::vector<std::string> nonces;
  std::string out;
  size_t copied = 0;
  // Each search starts after the previous placeholder, so matches never overlap. Two placeholders
  // give two nonces, in page order.
  for (size_t at = page.find(placeholder); at != std::string::npos;
       at = page.find(placeholder, at + placeholder.size())) {
    nonces.push_back(std::to_string(nonce()));
    out.append(page, copied, at - copied);
    out += nonces.back();
    copied = at + placeholder.size();
  }
  // When there is no placeholder, the page is left as it is and no copy is made.
  if (nonces.empty()) return nonces;
  out.append(page, copied);
  page = std::move(out);
  return nonces;
}
}  // namespace

std::vector<std::string> candidate_keys(std::string_view request_path) {
  std::string_view raw = request_path;
  // A single trailing slash is dropped before decoding. So "/docs/" gives the same candidates as
  // "/docs": "/docs", "/docs.html", "/docs/index.html", "/index.html". A bare "/" yields
  // "/index.html" first.
  if (raw.ends_with('/')) raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  if (path.empty())
    path = "index.html";
  else if (path.front() == '/')
    path.erase(0, 1);
  return {normalise_key(path), normalise_key(path + ".html"), normalise_key(path + "/index.html"),
          normalise_key("index.html")};
}

uint64_t random_nonce() {
  uint64_t n = 0;
  // Ends the program through `fatal` when RAND_bytes does not return 1, so no value is returned in
  // that case.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&n), sizeof n) != 1)
    fatal("the random source failed");
  return n;
}

PolicyPage apply_policy(const ContentSecurityPolicy& policy, std::string_view page,
                        std::span<const ScriptHash> hashes, const NonceSource& nonce) {
  // Invalid UTF-8 in the page is replaced first. Only the copy of the policy is extended, so the
  // configured policy stays the same for later requests.
  PolicyPage out{common::utf8::lossy(page), {}};
  ContentSecurityPolicy directives = policy;
  const struct {
    ScriptHash::Kind kind;
    const char* directive;
    std::string_view placeholder;
  } parts[] = {
      {ScriptHash::Kind::Script, "script-src", common::html::kScriptNoncePlaceholder},
      {ScriptHash::Kind::Style, "style-src", common::html::kStyleNoncePlaceholder},
  };
  for (const auto& part : parts) {
    const auto nonces = fill_nonces(out.page, part.placeholder, nonce);
    std::vector<std::string_view> own;
    for (const ScriptHash& h : hashes)
      if (h.kind == part.kind) own.push_back(h.hash);
    // A directive is touched only when the page has nonces or hashes of its kind, and `operator[]`
    // creates it if the policy lacked it. For example, a page with one script placeholder gets
    // script-src extended with 'self' and 'nonce-<n>', while style-src keeps its configured
    // sources.
    if (nonces.empty() && own.empty()) continue;
    std::string& sources = directives[part.directive];
    if (!has_source(sources, "'self'")) add_source(sources, "'self'");
    for (const auto& n : nonces) add_source(sources, "'nonce-" + n + "'");
    for (auto h : own) add_source(sources, h);
  }
  // Directives are joined in the container's iteration order as "name sources; name sources". A
  // directive with empty sources is written as its bare name.
  for (const auto& [name, sources] : directives) {
    if (!out.header.empty()) out.header += "; ";
    out.header += name;
    if (!sources.empty()) out.header += " " + sources;
  }
  return out;
}

std::optional<OpenedAsset> open_asset(const AssetProvider& assets,
                                      const ContentSecurityPolicy& policy,
                                      std::string_view request_path, const NonceSource& nonce) {
  for (std::string& key : candidate_keys(request_path)) {
    if (key.ends_with(".html") && !policy.empty()) {
      auto body = assets.get(key);
      // A page the provider lacks falls through to the next candidate, as does any file that
      // `open` cannot supply.
      if (!body) continue;
      const auto hashes = assets.policy_hashes(key);
      PolicyPage page = apply_policy(policy, *body, hashes, nonce);
      return OpenedAsset{std::move(key), std::make_unique<WholeAssetStream>(std::move(page.page)),
                         std::move(page.header)};
    }
    auto body = assets.open(key);
    if (!body) continue;
    return OpenedAsset{std::move(key), std::move(body), std::nullopt};
  }
  return std::nullopt;
}
}  // namespace shell
