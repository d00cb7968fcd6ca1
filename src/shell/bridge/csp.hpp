// What the asset protocol answers for a request path: page resolution, and for pages the
// content security policy with the page's hashes and fresh nonces.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "shell/assets.hpp"

namespace shell {
// The keys tried for a request path, in order: the path, + ".html", + "/index.html",
// then "index.html"; each in key form.
std::vector<std::string> candidate_keys(std::string_view request_path);

// A fresh nonce per call from the system's cryptographic random source.
uint64_t random_nonce();
using NonceSource = std::function<uint64_t()>;

struct PolicyPage {
  std::string page;    // placeholders replaced by the nonces
  std::string header;  // "Content-Security-Policy" value
};

// Replaces each nonce placeholder by a fresh number and extends "script-src" and "style-src"
// with "'self'" (once), the nonces in page order and the hashes in the order given.
PolicyPage apply_policy(const ContentSecurityPolicy& policy, std::string_view page,
                        std::span<const ScriptHash> hashes, const NonceSource& nonce);

struct OpenedAsset {
  std::string key;
  std::unique_ptr<AssetStream> body;
  std::optional<std::string> policy;  // set for pages when a policy is configured
};

// The first candidate key the provider has, with the file as a stream; none means not found.
// A page that gets a policy is read whole; any other file comes from the provider's `open`, so
// a large one streams.
std::optional<OpenedAsset> open_asset(const AssetProvider& assets,
                                      const ContentSecurityPolicy& policy,
                                      std::string_view request_path,
                                      const NonceSource& nonce = random_nonce);
}  // namespace shell
