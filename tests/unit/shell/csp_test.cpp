/*
 * Tests the bridge's content-security-policy layer: which keys a request path resolves to, how
 * open_asset picks the first key that exists and attaches a policy only to pages, and how
 * apply_policy fills nonce placeholders and extends the header. A map-backed asset provider logs
 * which keys went through open, so tests can tell which responses were streamed. A counter nonce
 * source makes nonces predictable (1, 2, …). parse turns a header into a directive map, so
 * comparisons ignore directive order but keep source order within each directive.
 */
#include "shell/bridge/csp.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "common/html_rewrite.hpp"

namespace {
using shell::ScriptHash;
using Directives = std::map<std::string, std::vector<std::string>>;

// The header as directive -> sources; directive order carries no meaning.
Directives parse(const std::string& header) {
  Directives out;
  size_t pos = 0;
  // Runs while pos <= size, so an empty header still yields one entry with an empty name and no
  // sources.
  while (pos <= header.size()) {
    // Directives are split only on the two-character "; "; a bare ";" would stay inside one
    // directive's words.
    size_t end = header.find("; ", pos);
    if (end == std::string::npos) end = header.size();
    std::istringstream words(header.substr(pos, end - pos));
    std::string name, source;
    words >> name;
    // operator[] creates the entry even when no sources follow, so a bare directive shows up with
    // an empty list; a repeated name merges its sources into one list.
    auto& sources = out[name];
    while (words >> source) sources.push_back(source);
    // Skips the separator; after the last directive this moves pos past the end and ends the loop,
    // e.g. "a b; c d" stops with pos 10 after end 8.
    pos = end + 2;
  }
  return out;
}

// Each path gives four keys in order: the decoded path, the path plus .html, the path as a
// directory holding index.html, then the root /index.html fallback. "/" and "" both count as
// /index.html, and a trailing slash is dropped. %2F decodes into a real separator, an undecodable
// byte becomes the replacement sequence shown, and a lone % without two hex digits stays literal.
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

// Asset provider over a plain map; lookups go through normalise_key, so keys are found under the
// same normal form the shell uses for lookups.
class MapAssets final : public shell::AssetProvider {
 public:
  std::map<std::string, std::string> files;
  std::vector<ScriptHash> hashes;
  mutable std::vector<std::string> opened;  // keys that `open` found
  void setup(shell::App&) override {}
  std::optional<std::string> get(std::string_view key) const override {
    auto it = files.find(shell::normalise_key(key));
    if (it == files.end()) return std::nullopt;
    return it->second;
  }
  // Lists nothing; these tests only look keys up by name.
  std::vector<std::pair<std::string, std::string_view>> entries() const override { return {}; }
  // Gives the same hashes whatever page is asked for, so every page that gets a policy should
  // carry them.
  std::vector<ScriptHash> policy_hashes(std::string_view) const override { return hashes; }
  std::unique_ptr<shell::AssetStream> open(std::string_view key) const override {
    auto stream = AssetProvider::open(key);
    // Only opens that returned a stream are logged; the test compares this list to see which
    // responses were streamed.
    if (stream) opened.emplace_back(key);
    return stream;
  }
};

// Drains a stream through a three-byte buffer, so any body longer than three bytes has to be
// stitched together across several reads.
std::string read_all(shell::AssetStream& stream) {
  std::string out;
  char buffer[3];
  for (;;) {
    auto n = stream.read(buffer);
    // An empty optional (a failed read) and a zero count (end of stream) both end the loop,
    // returning what was read so far.
    if (!n || *n == 0) return out;
    out.append(buffer, *n);
  }
}

// Each call to counter() starts a fresh sequence 1, 2, 3, …, so every open_asset or apply_policy
// call below numbers its nonces from 1.
shell::NonceSource counter() {
  return [n = uint64_t{0}]() mutable { return ++n; };
}

// Base policy for most cases; added hashes must land after its script-src sources.
const shell::ContentSecurityPolicy kPolicy{{"default-src", "'self'"},
                                           {"script-src", "'self' 'wasm-unsafe-eval'"},
                                           {"object-src", "'none'"}};

// /launcher has no /launcher or /launcher.html file, so it lands on /launcher/index.html; /404
// finds /404.html; an unknown path falls back to /index.html. Only the .html results get a policy
// carrying the provider's hash, and the .js file gets none.
TEST(OpenAsset, OpensTheFirstCandidateAndPoliciesOnlyPages) {
  MapAssets assets;
  assets.files = {{"/index.html", "home"},
                  {"/launcher/index.html", "launcher"},
                  {"/launcher.js", "js"},
                  {"/404.html", "missing"}};
  assets.hashes = {{ScriptHash::Kind::Script, "'sha256-A'"}};
  const struct {
    const char* path;
    const char* key;
    const char* body;
    bool policy;
  } cases[] = {
      {"/launcher", "/launcher/index.html", "launcher", true},
      {"/launcher.js", "/launcher.js", "js", false},
      {"/404", "/404.html", "missing", true},
      {"/", "/index.html", "home", true},
      {"/no/such/thing", "/index.html", "home", true},
  };
  for (const auto& c : cases) {
    const auto opened = shell::open_asset(assets, kPolicy, c.path, counter());
    ASSERT_TRUE(opened) << c.path;
    EXPECT_EQ(opened->key, c.key);
    EXPECT_EQ(read_all(*opened->body), c.body) << c.path;
    ASSERT_EQ(opened->policy.has_value(), c.policy) << c.path;
    if (c.policy) {
      EXPECT_THAT(*opened->policy, testing::HasSubstr("'sha256-A'")) << c.path;
    }
  }
  // Pages that get a policy are read whole; every other file comes from `open`.
  EXPECT_EQ(assets.opened, std::vector<std::string>{"/launcher.js"});
  assets.opened.clear();
  // With an empty policy no header is made, and the page is then served through open like any
  // other file.
  EXPECT_FALSE(shell::open_asset(assets, {}, "/launcher", counter())->policy);
  EXPECT_EQ(assets.opened, std::vector<std::string>{"/launcher/index.html"});

  // Without the root fallback an unknown path has no candidate left, so open_asset returns
  // nothing.
  assets.files.erase("/index.html");
  EXPECT_FALSE(shell::open_asset(assets, kPolicy, "/nothing", counter()));
}

// Minimal style element with a given nonce attribute, used both for placeholder input and for
// expected output.
std::string style(std::string_view nonce) {
  return "<style nonce=\"" + std::string(nonce) + "\">p{}</style>";
}

// Script hashes follow the configured script-src sources. Placeholders are replaced by counter
// nonces in page order, so the script element gets 1 and the style 2. A style-src that is missing
// is created starting with 'self'. A directive that already lists 'self' does not get a second
// one, and style hashes come after the nonces. With no nonces and no hashes the policy comes back
// unchanged.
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

// Uses the real random_nonce: two responses for the same page must differ in both body and header.
TEST(ApplyPolicy, EveryResponseGetsFreshNonces) {
  const std::string page = style(common::html::kStyleNoncePlaceholder);
  const auto a = shell::apply_policy(kPolicy, page, {}, shell::random_nonce);
  const auto b = shell::apply_policy(kPolicy, page, {}, shell::random_nonce);
  EXPECT_NE(a.page, b.page);
  EXPECT_NE(a.header, b.header);
  // Holds 'self' plus exactly one nonce, since no style hashes were given.
  const auto sources = parse(a.header).at("style-src");
  ASSERT_EQ(sources.size(), 2u);
  // Strips the seven-character 'nonce- prefix and the closing quote, e.g. 'nonce-42' has size 10
  // and gives substr(7, 2) = 42.
  const std::string number = sources[1].substr(7, sources[1].size() - 8);  // 'nonce-N'
  // The page must carry exactly the nonce the header announces.
  EXPECT_EQ(a.page, style(number));
}
}  // namespace
