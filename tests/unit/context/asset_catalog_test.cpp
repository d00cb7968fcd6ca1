#include "context/asset_catalog.hpp"

#include <gtest/gtest.h>

#include "common/atomic_file.hpp"

namespace context::generated {
const CatalogTables& fixture();  // tests/fixtures/catalog_web, built by catalog_gen
}

namespace {
using context::AssetCatalog;
using shell::ScriptHash;

// Expected hashes computed once with: printf '<text>' | openssl dgst -sha256 -binary | base64
const ScriptHash kA{ScriptHash::Kind::Script,
                    "'sha256-+T/Sj1RGjcSdl+JooujvA2K0LmkdDptFT16a+n97JZM='"};
const ScriptHash kB{ScriptHash::Kind::Script,
                    "'sha256-U7RWnh7VzH/2Lm2syO8Pg8hIHXuNqHmMmk2abBNoS9M='"};
const ScriptHash kCrLf{ScriptHash::Kind::Script,
                       "'sha256-+BbBtvsYW3tJhJ7YBoPazwAUHiXbxudT7v/YYeq6b7o='"};
const ScriptHash kWithSrc{ScriptHash::Kind::Script,
                          "'sha256-w/Jfg9NkhbHRd2K9hADTkYxKmrwg++NUxSBkMjq8RGM='"};
const ScriptHash kReady{ScriptHash::Kind::Script,
                        "'sha256-A+vRf32Sv3IV0N/uv9MaDhtTsOb0uzojpDm/8yNYC4g='"};

std::string fixture_file(const std::string& name) {
  return common::read_file(std::string(PELMORA_FIXTURES_DIR) + "/catalog_web/" + name).value();
}

class FixtureCatalog : public testing::Test {
 protected:
  AssetCatalog catalog{context::generated::fixture()};
};

TEST_F(FixtureCatalog, GetFindsExactKeysInEitherForm) {
  const auto page = catalog.get("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(catalog.get("index.html"), page);
  EXPECT_EQ(catalog.get("/play/index.html"), page);
  EXPECT_EQ(catalog.get("/mod.wasm"), fixture_file("mod.wasm"));
  EXPECT_EQ(catalog.get("types.ts"), fixture_file("types.ts"));
  EXPECT_EQ(catalog.get("/.well-known/security.txt"), fixture_file(".well-known/security.txt"));
  for (const char* miss : {"/Index.html", "/index.html/", "", "/", "play", "/play", "/nope.js"})
    EXPECT_FALSE(catalog.get(miss)) << miss;
}

TEST_F(FixtureCatalog, PagesAreStoredRewritten) {
  const std::string page = *catalog.get("/index.html");
  EXPECT_NE(page.find("<style nonce=\"__PELMORA_STYLE_NONCE__\">body{color:red}</style>"),
            std::string::npos);
  EXPECT_NE(
      page.find("<script nonce=\"__PELMORA_SCRIPT_NONCE__\" src=\"https://cdn.example/lib.js\">"),
      std::string::npos);
  EXPECT_NE(page.find("<script src=\"http://cdn.example/keep.js\" nonce=\"kept\">"),
            std::string::npos);
  // Everything else is the original bytes, CR LF included.
  EXPECT_NE(page.find("one();\r\ntwo();\rthree();"), std::string::npos);
  EXPECT_EQ(catalog.get("/plain.html"), fixture_file("plain.html"));
}

TEST_F(FixtureCatalog, PolicyHashesAreTheGlobalListThenThePage) {
  const std::vector<ScriptHash> global{kA, kA, kB};  // two equal script files stay adjacent
  const auto with = [&](std::vector<ScriptHash> own) {
    auto all = global;
    all.insert(all.end(), own.begin(), own.end());
    return all;
  };
  const struct {
    const char* key;
    std::vector<ScriptHash> expected;
  } cases[] = {
      {"/index.html", with({kCrLf, kWithSrc})},
      {"index.html", with({kCrLf, kWithSrc})},
      {"/play/index.html", with({kCrLf, kWithSrc})},
      {"/other.html", with({kReady})},
      {"/plain.html", global},
      {"/__pelmora_no_such_page__.html", global},
      {"/data.json", global},
      {"/Index.html", global},
  };
  for (const auto& c : cases) EXPECT_EQ(catalog.policy_hashes(c.key), c.expected) << c.key;
}

TEST_F(FixtureCatalog, EntriesAreCompressedAndEqualFilesShareAStream) {
  const auto entries = catalog.entries();
  EXPECT_EQ(entries.size(), 11u);
  std::string_view index, play;
  for (const auto& [key, data] : entries) {
    if (key == "/index.html") index = data;
    if (key == "/play/index.html") play = data;
    EXPECT_EQ(context::brotli_decompress(data), catalog.get(key)) << key;
  }
  EXPECT_EQ(index.data(), play.data());
  EXPECT_NE(index, *catalog.get("/index.html"));
}

TEST(EmptyCatalog, AnswersNothing) {
  const context::CatalogTables empty{};
  AssetCatalog catalog(empty);
  EXPECT_FALSE(catalog.get("/index.html"));
  EXPECT_TRUE(catalog.entries().empty());
  EXPECT_TRUE(catalog.policy_hashes("/index.html").empty());
}

TEST(BrotliDecompress, RefusesBrokenStreams) {
  const auto entries = AssetCatalog(context::generated::fixture()).entries();
  const std::string_view stream = entries.front().second;
  EXPECT_FALSE(context::brotli_decompress(stream.substr(0, stream.size() - 1)));
  EXPECT_FALSE(context::brotli_decompress(std::string(stream) + "x"));
  EXPECT_FALSE(context::brotli_decompress(""));
}
}  // namespace
