/*
 * Tests AssetCatalog over generated fixture tables and over one-file tables built in the test. get
 * answers exact keys with or without a leading slash and returns pages already rewritten.
 * policy_hashes gives the global script hashes and then the page's own. entries lists brotli
 * streams, with equal files sharing one. open streams large files and must end a damaged stream in
 * an error, never as a complete read. OneFileCatalog points CatalogTables into its own members, so
 * the tables are taken only once the object is in its final place.
 */
#include "context/asset_catalog.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <random>

#include "common/atomic_file.hpp"

namespace context::generated {
// Declared but not defined here; every fixture-based test reads these tables.
const CatalogTables& fixture();  // tests/fixtures/catalog_web, built by catalog_gen
}

namespace {
using context::AssetCatalog;
using context::CatalogTables;
using context::Displacement;
using context::FileEntry;
using context::StreamRef;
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

// value() throws if the file cannot be read, which fails the calling test.
std::string fixture_file(const std::string& name) {
  return common::read_file(std::string(PELMORA_FIXTURES_DIR) + "/catalog_web/" + name).value();
}

class FixtureCatalog : public testing::Test {
 protected:
  // A fresh catalog over the same tables for each test.
  AssetCatalog catalog{context::generated::fixture()};
};

TEST_F(FixtureCatalog, GetFindsExactKeysInEitherForm) {
  const auto page = catalog.get("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(catalog.get("index.html"), page);
  EXPECT_EQ(catalog.get("/play/index.html"), page);
  EXPECT_EQ(catalog.get("/mod.wasm"), fixture_file("mod.wasm"));
  EXPECT_EQ(catalog.get("types.ts"), fixture_file("types.ts"));
  // Keys are case-sensitive and exact: no trailing slash, bare directory or empty key finds a
  // file.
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
  // A page with nothing to rewrite is stored byte for byte.
  EXPECT_EQ(catalog.get("/plain.html"), fixture_file("plain.html"));
}

// Pages get the global list followed by their own hashes; non-pages, unknown keys and keys in the
// wrong case get the global list alone.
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
  // Eleven keys, including the two that share the index page's content.
  EXPECT_EQ(entries.size(), 11u);
  std::string_view index, play;
  for (const auto& [key, data] : entries) {
    if (key == "/index.html") index = data;
    if (key == "/play/index.html") play = data;
    EXPECT_EQ(context::brotli_decompress(data), catalog.get(key)) << key;
  }
  // The index page and /play/index.html share one stream, so their data pointers are equal.
  EXPECT_EQ(index.data(), play.data());
  // Stored data is compressed, so it differs from what get returns.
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
  // Cut short, with a trailing byte, or empty: each must fail rather than return partial output.
  EXPECT_FALSE(context::brotli_decompress(stream.substr(0, stream.size() - 1)));
  EXPECT_FALSE(context::brotli_decompress(std::string(stream) + "x"));
  EXPECT_FALSE(context::brotli_decompress(""));
}
// A one-file catalog over a stream of our own; with one slot every hash key finds it.
struct OneFileCatalog {
  std::string stream;
  StreamRef ref;
  // With a single slot and zero displacement, every key hashes to file 0, so the file's name must
  // still be compared.
  Displacement pair{0, 0};
  // Names stream 0, the only entry in streams.
  FileEntry file{"/big.bin", 0};
  OneFileCatalog(std::string compressed, uint64_t size)
      : stream(std::move(compressed)), ref{0, stream.size(), size} {}
  // Points into this object: take it from the object in its final place.
  CatalogTables tables() const {
    CatalogTables t;
    // The blob is the stream's own bytes, so this object must outlive any catalog built from the
    // tables.
    t.blob = reinterpret_cast<const unsigned char*>(stream.data());
    t.streams = {&ref, 1};
    t.file_pairs = {&pair, 1};
    t.files = {&file, 1};
    return t;
  }
};

// Text and random runs, so the stream has compressed and stored parts.
std::string mixed_bytes(size_t size) {
  // A fixed seed makes the bytes the same on every run.
  std::mt19937 random(3);
  std::string out;
  while (out.size() < size) {
    // The size in units of 8192 chooses the run: even gives 1024 random bytes, odd gives a text
    // line. So 0 to 8191 is random, then text lines until 16384, and so on.
    if (out.size() / 8192 % 2) {
      out += "frame " + std::to_string(out.size()) + "\n";
    } else {
      for (int i = 0; i < 1024; ++i) out += char(random());
    }
  }
  // The last run can overshoot, so the result is cut to exactly size bytes.
  out.resize(size);
  return out;
}

std::string compress(const std::string& data) {
  // Sized for the worst case and shrunk to the real length afterwards; quality 5, window 22.
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, data.size(),
                                    reinterpret_cast<const uint8_t*>(data.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// Reads to the end; the error when the stream turned out broken.
common::Result<std::string> read_all(shell::AssetStream& stream, size_t piece) {
  std::string out;
  std::string buffer(piece, '\0');
  for (;;) {
    auto n = stream.read(buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    out.append(buffer.data(), *n);
  }
}

TEST(CatalogStream, LargeFilesStreamExactlyWhatGetGives) {
  // 3,145,745 bytes, enough to span many reads at either piece size.
  const std::string data = mixed_bytes(3 * 1024 * 1024 + 17);
  const OneFileCatalog one(compress(data), data.size());
  const CatalogTables tables = one.tables();
  AssetCatalog catalog(tables);
  for (size_t piece : {size_t(4096), size_t(256 * 1024)}) {
    // A fresh stream for each piece size; "big.bin" without a slash finds "/big.bin".
    auto stream = catalog.open("big.bin");
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->size(), data.size());
    auto read = read_all(*stream, piece);
    ASSERT_TRUE(read) << read.error();
    // Compared with == so that a failure does not print two multi-megabyte strings.
    EXPECT_TRUE(*read == data) << piece;
  }
  // Even with one slot, a different name is refused.
  EXPECT_FALSE(catalog.open("/other.bin"));
  // Small files are read whole, with get's rules.
  AssetCatalog fixture(context::generated::fixture());
  auto small = fixture.open("/index.html");
  ASSERT_TRUE(small);
  // A small file opened as a stream gives the same bytes get returns, rewriting included.
  EXPECT_EQ(read_all(*small, 4096).value(), fixture.get("/index.html").value());
}

TEST(CatalogStream, ABrokenStreamEndsInAnErrorNeverAsComplete) {
  const std::string data = mixed_bytes(1024 * 1024);
  const std::string good = compress(data);
  // Truncation, extra bytes, a recorded size off by one either way, and bytes that are not brotli
  // at all.
  const std::pair<const char*, OneFileCatalog> cases[] = {
      {"cut short", OneFileCatalog(good.substr(0, good.size() - 1), data.size())},
      {"cut in half", OneFileCatalog(good.substr(0, good.size() / 2), data.size())},
      {"trailing byte", OneFileCatalog(good + "x", data.size())},
      {"longer than recorded", OneFileCatalog(good, data.size() - 1)},
      {"shorter than recorded", OneFileCatalog(good, data.size() + 1)},
      {"not brotli", OneFileCatalog(std::string(400 * 1024, '\xff'), 400 * 1024)},
  };
  for (const auto& [what, one] : cases) {
    const CatalogTables tables = one.tables();
    AssetCatalog catalog(tables);
    auto stream = catalog.open("/big.bin");
    ASSERT_TRUE(stream) << what;  // the key exists: the fault shows only while reading
    EXPECT_FALSE(read_all(*stream, 64 * 1024)) << what;
  }
}
}  // namespace
