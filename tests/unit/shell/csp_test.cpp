#include "shell/csp.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "common/html_rewrite.hpp"
#include "shell/content_type.hpp"

namespace {
using shell::ScriptHash;
using Directives = std::map<std::string, std::vector<std::string>>;

// The header as directive -> sources; directive order carries no meaning.
Directives parse(const std::string& header) {
  Directives out;
  size_t pos = 0;
  while (pos <= header.size()) {
    size_t end = header.find("; ", pos);
    if (end == std::string::npos) end = header.size();
    std::istringstream words(header.substr(pos, end - pos));
    std::string name, source;
    words >> name;
    auto& sources = out[name];
    while (words >> source) sources.push_back(source);
    pos = end + 2;
  }
  return out;
}

TEST(CandidateKeys, FollowTheResolutionOrder) {
  const struct {
    const char* path;
    std::vector<std::string> keys;
  } cases[] = {
      {"/launcher", {"/launcher", "/launcher.html", "/launcher/index.html", "/index.html"}},
      {"/launcher/", {"/launcher", "/launcher.html", "/launcher/index.html", "/index.html"}},
      {"/", {"/index.html", "/index.html.html", "/index.html/index.html", "/index.html"}},
      {"", {"/index.html", "/index.html.html", "/index.html/index.html", "/index.html"}},
      {"/play/index.html",
       {"/play/index.html", "/play/index.html.html", "/play/index.html/index.html", "/index.html"}},
      {"/a%20b%2Fc", {"/a b/c", "/a b/c.html", "/a b/c/index.html", "/index.html"}},
      {"/%FF", {"/\xEF\xBF\xBD", "/\xEF\xBF\xBD.html", "/\xEF\xBF\xBD/index.html", "/index.html"}},
      {"/100%", {"/100%", "/100%.html", "/100%/index.html", "/index.html"}},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::candidate_keys(c.path), c.keys) << c.path;
}

class MapAssets final : public shell::AssetProvider {
 public:
  std::map<std::string, std::string> files;
  std::vector<ScriptHash> hashes;
  void setup(shell::App&) override {}
  std::optional<std::string> get(std::string_view key) const override {
    auto it = files.find(shell::normalise_key(key));
    if (it == files.end()) return std::nullopt;
    return it->second;
  }
  std::vector<std::pair<std::string, std::string_view>> entries() const override { return {}; }
  std::vector<ScriptHash> policy_hashes(std::string_view) const override { return hashes; }
};

shell::NonceSource counter() {
  return [n = uint64_t{0}]() mutable { return ++n; };
}

const shell::ContentSecurityPolicy kPolicy{{"default-src", "'self'"},
                                           {"script-src", "'self' 'wasm-unsafe-eval'"},
                                           {"object-src", "'none'"}};

TEST(ServeAsset, ServesTheFirstCandidateAndPoliciesOnlyPages) {
  MapAssets assets;
  assets.files = {{"/index.html", "home"},
                  {"/launcher/index.html", "launcher"},
                  {"/launcher.js", "js"},
                  {"/404.html", "missing"}};
  assets.hashes = {{ScriptHash::Kind::Script, "'sha256-A'"}};
  const struct {
    const char* path;
    const char* key;
    bool policy;
  } cases[] = {
      {"/launcher", "/launcher/index.html", true},
      {"/launcher.js", "/launcher.js", false},
      {"/404", "/404.html", true},
      {"/", "/index.html", true},
      {"/no/such/thing", "/index.html", true},
  };
  for (const auto& c : cases) {
    const auto served = shell::serve_asset(assets, kPolicy, c.path, counter());
    ASSERT_TRUE(served) << c.path;
    EXPECT_EQ(served->key, c.key);
    EXPECT_EQ(served->policy.has_value(), c.policy) << c.path;
  }
  EXPECT_FALSE(shell::serve_asset(assets, {}, "/launcher", counter())->policy);
  assets.files.erase("/index.html");
  EXPECT_FALSE(shell::serve_asset(assets, kPolicy, "/nothing", counter()));
}

std::string style(std::string_view nonce) {
  return "<style nonce=\"" + std::string(nonce) + "\">p{}</style>";
}

TEST(ApplyPolicy, ExtendsScriptAndStyleSources) {
  const std::string_view kStyle = common::html::kStyleNoncePlaceholder;
  const std::string_view kScript = common::html::kScriptNoncePlaceholder;
  const ScriptHash h1{ScriptHash::Kind::Script, "'sha256-1'"};
  const ScriptHash h2{ScriptHash::Kind::Script, "'sha256-2'"};
  const ScriptHash s1{ScriptHash::Kind::Style, "'sha256-s'"};
  const struct {
    const char* name;
    shell::ContentSecurityPolicy policy;
    std::string page;
    std::vector<ScriptHash> hashes;
    std::string page_out;
    Directives expected;
  } cases[] = {
      {"hashes follow the configured sources",
       kPolicy,
       "<p>",
       {h1, h2},
       "<p>",
       {{"default-src", {"'self'"}},
        {"script-src", {"'self'", "'wasm-unsafe-eval'", "'sha256-1'", "'sha256-2'"}},
        {"object-src", {"'none'"}}}},
      {"nothing to add leaves the policy",
       kPolicy,
       "<p>",
       {},
       "<p>",
       {{"default-src", {"'self'"}},
        {"script-src", {"'self'", "'wasm-unsafe-eval'"}},
        {"object-src", {"'none'"}}}},
      {"style nonces in page order in a created directive",
       kPolicy,
       style(kStyle) + style(kStyle),
       {h1},
       style("1") + style("2"),
       {{"default-src", {"'self'"}},
        {"script-src", {"'self'", "'wasm-unsafe-eval'", "'sha256-1'"}},
        {"style-src", {"'self'", "'nonce-1'", "'nonce-2'"}},
        {"object-src", {"'none'"}}}},
      {"self added once, script nonces before style nonces",
       {{"script-src", "'none'"}, {"style-src", "'self' 'unsafe-inline'"}},
       "<script nonce=\"" + std::string(kScript) + "\"></script>" + style(kStyle),
       {s1},
       "<script nonce=\"1\"></script>" + style("2"),
       {{"script-src", {"'none'", "'self'", "'nonce-1'"}},
        {"style-src", {"'self'", "'unsafe-inline'", "'nonce-2'", "'sha256-s'"}}}},
  };
  for (const auto& c : cases) {
    const auto out = shell::apply_policy(c.policy, c.page, c.hashes, counter());
    EXPECT_EQ(out.page, c.page_out) << c.name;
    EXPECT_EQ(parse(out.header), c.expected) << c.name;
  }
}

TEST(ApplyPolicy, EveryResponseGetsFreshNonces) {
  const std::string page = style(common::html::kStyleNoncePlaceholder);
  const auto a = shell::apply_policy(kPolicy, page, {}, shell::random_nonce);
  const auto b = shell::apply_policy(kPolicy, page, {}, shell::random_nonce);
  EXPECT_NE(a.page, b.page);
  EXPECT_NE(a.header, b.header);
  const auto sources = parse(a.header).at("style-src");
  ASSERT_EQ(sources.size(), 2u);
  const std::string number = sources[1].substr(7, sources[1].size() - 8);  // 'nonce-N'
  EXPECT_EQ(a.page, style(number));
}

TEST(ContentType, ByEnding) {
  const struct {
    const char* key;
    const char* type;
  } cases[] = {
      {"/launcher/index.html", "text/html; charset=utf-8"},
      {"/_next/static/chunks/0.js", "text/javascript"},
      {"/game/engine.wasm", "application/wasm"},
      {"/game-assets.json", "application/json"},
      {"/a.css", "text/css"},
      {"/flags/se.svg", "image/svg+xml"},
      {"/a.PNG", "image/png"},
      {"/a.jpg", "image/jpeg"},
      {"/a.webp", "image/webp"},
      {"/a.gif", "image/gif"},
      {"/favicon.ico", "image/x-icon"},
      {"/f.woff", "font/woff"},
      {"/f.woff2", "font/woff2"},
      {"/f.ttf", "font/ttf"},
      {"/f.otf", "font/otf"},
      {"/s.mp3", "audio/mpeg"},
      {"/s.ogg", "audio/ogg"},
      {"/s.wav", "audio/wav"},
      {"/s.m4a", "audio/mp4"},
      {"/v.mp4", "video/mp4"},
      {"/v.webm", "video/webm"},
      {"/m.glb", "model/gltf-binary"},
      {"/m.gltf", "model/gltf+json"},
      {"/robots.txt", "text/plain; charset=utf-8"},
      {"/.well-known/security", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},
      {"/model.bin", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::content_type_for(c.key), c.type) << c.key;
}
}  // namespace
