/*
 * Tests staging of update bundles: stage_entries, stage and stage_file write a bundle's files into
 * bundles/<version> by way of a <version>.tmp directory, pass HTML pages through prepare_html and
 * write a record (kCspFile) mapping each page path to the hashes of its inline scripts. The
 * helpers recompute those hashes independently, normalising line ends as the web view does and
 * re-parsing staged pages with gumbo, so the record is checked against what is actually served.
 * Failure tests check what is left on disk, and staging from a file must match staging from memory
 * in result and resulting files.
 */
#include "update/staging.hpp"

#include <gtest/gtest.h>
#include <gumbo.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>

#include "common/base64.hpp"
#include "common/html_rewrite.hpp"
#include "common/sha256.hpp"
#include "https_fixture.hpp"
#include "support/zip_builder.hpp"

namespace update {
namespace {
namespace fs = std::filesystem;
using test_support::TempDir;
using update_test::read_bytes;
using update_test::write_bytes;
using Entries = std::vector<bundle_zip::Entry>;

// Parses the staged hash record; nlohmann throws if the text is not JSON.
nlohmann::json csp(const fs::path& dir) {
  return nlohmann::json::parse(read_bytes(dir / kCspFile));
}

// What the web view hashes: the script text with CR LF and lone CR as LF.
std::string web_hash(std::string text) {
  // For "a()\r\nb()\rc()" this gives "a()\nb()\nc()": after a CR the following LF is skipped so
  // the pair becomes one LF, and the lone CR also becomes LF.
  std::string lf;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      lf += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      lf += text[i];
    }
  }
  auto d = common::sha256(lf);
  // The result is a CSP source: 'sha256-' plus base64 of the 32-byte digest, in single quotes.
  return "'sha256-" +
         common::base64::encode(std::string_view(reinterpret_cast<const char*>(d.data()), 32)) +
         "'";
}

// Re-parses a staged page and hashes every script with content, in document order.
std::vector<std::string> hashes_of_served_page(const std::string& html) {
  GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
  std::vector<std::string> hashes;
  std::function<void(const GumboNode*)> walk = [&](const GumboNode* n) {
    // Scripts in template content run with the same hash once the template is used.
    if (n->type != GUMBO_NODE_ELEMENT && n->type != GUMBO_NODE_TEMPLATE) return;
    const GumboElement& e = n->v.element;
    // Noscript content is skipped whole, including any script inside it.
    if (e.tag == GUMBO_TAG_NOSCRIPT) return;
    if (e.tag == GUMBO_TAG_SCRIPT) {
      std::string text;
      for (unsigned i = 0; i < e.children.length; ++i) {
        auto* c = static_cast<const GumboNode*>(e.children.data[i]);
        // Text, whitespace and CDATA children are joined; an empty result, as from
        // <script></script>, adds no hash.
        if (c->type == GUMBO_NODE_TEXT || c->type == GUMBO_NODE_WHITESPACE ||
            c->type == GUMBO_NODE_CDATA)
          text += c->v.text.text;
      }
      if (!text.empty()) hashes.push_back(web_hash(text));
    }
    // Children are walked for every element, so scripts nested inside svg are found too.
    for (unsigned i = 0; i < e.children.length; ++i)
      walk(static_cast<const GumboNode*>(e.children.data[i]));
  };
  walk(out->root);
  gumbo_destroy_output(&kGumboDefaultOptions, out);
  return hashes;
}

class StagingTest : public ::testing::Test {
 protected:
  // Each test gets its own temporary directory, and version "1.2" stages into bundles/1.2.
  fs::path bundles() const { return dir_.path() / "bundles"; }
  fs::path target() const { return bundles() / "1.2"; }
  common::Status stage_list(const Entries& entries) {
    return stage_entries(bundles(), "1.2", entries);
  }
  TempDir dir_;
};

TEST_F(StagingTest, StagesFilesPagesAndHashRecord) {
  Entries entries = {
      {"index.html", "<html><head><script>a()\r\nb()\rc()</script></head><body></body></html>"},
      {"play/index.html", "<p>no scripts</p>"},
      {"art/fish.png", std::string("\x89PNG\0\x01", 6)},
      {"notes.HTML", "<script>x()</script>"},
      {"old.htm", "<script>y()</script>"},
      {"pelmora-csp.json", "{\"/evil.html\":[\"'sha256-x'\"]}"},
      {"dup.txt", "first"},
      {"dup.txt", "second"},
  };
  ASSERT_TRUE(stage_list(entries));
  // A successful staging leaves no 1.2.tmp behind.
  EXPECT_FALSE(fs::exists(bundles() / "1.2.tmp"));
  // Non-HTML bytes, including a NUL, and files named .HTML or .htm are written unchanged.
  EXPECT_EQ(read_bytes(target() / "art/fish.png"), entries[2].data);
  EXPECT_EQ(read_bytes(target() / "notes.HTML"), entries[3].data);
  EXPECT_EQ(read_bytes(target() / "old.htm"), entries[4].data);
  // Of two entries with the same name, the later one's bytes end up on disk.
  EXPECT_EQ(read_bytes(target() / "dup.txt"), "second");
  // Only index.html and play/index.html appear in the record, the page without scripts as an empty
  // list; the bundle's own pelmora-csp.json entry leaves no /evil.html key.
  EXPECT_EQ(csp(target()),
            nlohmann::json::parse(R"({"/index.html":[")" + web_hash("a()\nb()\nc()") +
                                  R"("],"/play/index.html":[]})"));
}

TEST_F(StagingTest, NoncePlaceholdersAndScriptRules) {
  const std::string page =
      "<html><head><style>p{}</style><style nonce=\"keep\">q{}</style>"
      "<script src=\"https://cdn.example/x.js\"></script><script src=\"/local.js\"></script>"
      "<script src=\"/with-body.js\">inline()</script></head><body></body></html>";
  // The plain style gets the style nonce placeholder, the existing nonce is kept, a script nonce
  // placeholder appears, /local.js is not followed by a nonce, and the only hash is the inline
  // body of the script that also has a src.
  PreparedHtml got = prepare_html(page);
  EXPECT_NE(got.html.find(std::string("nonce=\"") +
                          std::string(common::html::kStyleNoncePlaceholder) + "\""),
            std::string::npos);
  EXPECT_NE(got.html.find("nonce=\"keep\""), std::string::npos);
  EXPECT_NE(got.html.find(std::string(common::html::kScriptNoncePlaceholder)), std::string::npos);
  EXPECT_EQ(got.html.find("/local.js\" nonce"), std::string::npos);
  EXPECT_EQ(got.hashes, std::vector<std::string>{web_hash("inline()")});
}

TEST_F(StagingTest, InvalidUtf8BecomesReplacementCharacter) {
  // 0xff is not valid UTF-8 and comes out as U+FFFD, the bytes EF BF BD.
  PreparedHtml got = prepare_html(
      "<p>a\xff"
      "b</p>");
  EXPECT_NE(got.html.find("a\xef\xbf\xbd"
                          "b"),
            std::string::npos);
}

TEST_F(StagingTest, StagedPagesHashLikeTheWebView) {
  // Hashing edge cases: a string holding "</scr", CR LF and lone CR, a module script, scripts in
  // noscript, template and svg, an entity in script text, uppercase tags, an empty script and
  // multi-byte UTF-8.
  Entries entries = {
      {"index.html",
       "<!doctype html><html><head><script>let a = '</scr' + 'ipt>';\r\n</script>"
       "<script type=\"module\">import('./m.js')</script></head><body>"
       "<noscript><script>never()</script></noscript><template><script>t()</script></template>"
       "<script>\n  window.x = 1 &amp;&amp; 2;\r</script><svg><script>s()</script></svg>"
       "</body></html>"},
      {"a/b.html", "<SCRIPT>CAPS()</SCRIPT><script></script><script>\xe2\x82\xac</script>"},
  };
  ASSERT_TRUE(stage_list(entries));
  auto record = csp(target());
  for (const auto& e : entries) {
    SCOPED_TRACE(e.name);
    // Hashes are recomputed from the staged output, so any rewriting during staging must leave
    // script text hashing the same as the record says.
    auto expected = hashes_of_served_page(read_bytes(target() / e.name));
    EXPECT_EQ(record.at("/" + e.name).get<std::vector<std::string>>(), expected);
    // A non-empty list keeps the comparison from passing trivially.
    EXPECT_FALSE(expected.empty());
  }
}

TEST_F(StagingTest, Failures) {
  struct Case {
    const char* name;
    Entries entries;
    std::string error;  // prefix when it ends in ": "
  } cases[] = {
      {"unsafe name", {{"index.html", "x"}, {"../x", "y"}}, "unsafe file name \"../x\""},
      {"backslash", {{"a\\b", "y"}}, "unsafe file name \"a\\\\b\""},
      {"no index", {{"play/index.html", "x"}}, "bundle has no index.html"},
      {"parent is a file", {{"index.html", "x"}, {"index.html/y", "z"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = stage_list(c.entries);
    ASSERT_FALSE(st);
    if (!c.error.empty()) {
      EXPECT_EQ(st.error(), c.error);
    }
    // The error must not come from a write step.
    EXPECT_FALSE(st.error().starts_with("write ")) << st.error();
    // A failure leaves the partly built 1.2.tmp and does not create 1.2.
    EXPECT_TRUE(fs::exists(bundles() / "1.2.tmp"));
    EXPECT_FALSE(fs::exists(target()));
  }
  // A later staging starts from scratch.
  ASSERT_TRUE(stage_list({{"index.html", "ok"}}));
  // The next staging clears the leftover .tmp and succeeds.
  EXPECT_FALSE(fs::exists(bundles() / "1.2.tmp"));
  EXPECT_EQ(read_bytes(target() / "index.html"), "ok");
}

TEST_F(StagingTest, LoadableTargetIsLeftAlone) {
  ASSERT_TRUE(stage_list({{"index.html", "one"}}));
  // Succeeds although ../bad is an unsafe name: with a target that already loads, the old
  // index.html stays.
  ASSERT_TRUE(stage_list({{"index.html", "two"}, {"../bad", ""}}));
  EXPECT_EQ(read_bytes(target() / "index.html"), "one");
}

TEST_F(StagingTest, TargetThatDoesNotLoadIsRebuilt) {
  // Files written straight into 1.2, not by staging, do not count as a loadable version.
  write_bytes(target() / "index.html", "stale");
  write_bytes(target() / "junk", "x");
  ASSERT_TRUE(stage_list({{"index.html", "fresh"}}));
  EXPECT_EQ(read_bytes(target() / "index.html"), "fresh");
  // Rebuilding replaces the directory whole, so the stray file is gone.
  EXPECT_FALSE(fs::exists(target() / "junk"));
}

TEST_F(StagingTest, ArchiveErrorsTouchNothing) {
  // A bad archive fails before the bundles directory is even created.
  EXPECT_EQ(stage(bundles(), "1.2", "not a zip").error(), "zip has no end of central directory");
  EXPECT_FALSE(fs::exists(bundles()));
  ASSERT_TRUE(stage_list({{"index.html", "one"}}));
  // The archive is still refused when 1.2 already loads, unlike the entry list in
  // LoadableTargetIsLeftAlone.
  EXPECT_FALSE(stage(bundles(), "1.2", "not a zip"));
}
// Every file under `dir` with its bytes; directories end in "/".
std::map<std::string, std::string> listing(const fs::path& dir) {
  // Keys are paths relative to dir; an iteration error ends the listing, so a missing directory
  // gives an empty map.
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const std::string name = fs::relative(it->path(), dir).string();
    out[it->is_directory() ? name + "/" : name] = it->is_directory() ? "" : read_bytes(it->path());
  }
  return out;
}

TEST(StagingFromAFile, GivesWhatStagingFromMemoryGives) {
  using test_support::ZipArchive;
  using test_support::ZipFile;
  // 3 << 20 is 3,145,728 bytes.
  const std::string big = update_test::pattern(3 << 20, 5);  // more than one read of the file
  auto zip = [](std::vector<ZipFile> files) {
    ZipArchive a;
    a.files = std::move(files);
    return a.build();
  };
  // Mixes a deflated large entry, the same data stored with method 0, and a directory entry.
  const std::string good = zip({{.name = "index.html", .data = "<script>x()</script>"},
                                {.name = "art/big.bin", .data = big},
                                {.name = "raw.bin", .data = big, .method = 0},
                                {.name = "art/", .data = ""}});
  std::string cut = good;
  // Removing 1000 bytes from offset 100 damages the middle of the archive.
  cut.erase(100, 1000);
  // The cases cover success, empty and damaged archives, CRC and size mismatches, an unknown
  // method, duplicate names, a missing index.html, failures while writing, and existing version
  // directories set up by before.
  const struct Case {
    const char* name;
    std::string archive;
    std::function<void(const fs::path& bundles)> before;
  } cases[] = {
      {"good", good, nullptr},
      {"empty", zip({}), nullptr},
      {"no end record", "not a zip", nullptr},
      {"cut", cut, nullptr},
      {"second entry fails its CRC, third is unsafe",
       zip({{.name = "index.html", .data = "x"},
            {.name = "a.bin", .data = big, .crc = 7},
            {.name = "../b", .data = "y"}}),
       nullptr},
      {"deflate lies about its size",
       zip({{.name = "index.html", .data = "x"}, {.name = "a.bin", .data = big, .size = 10}}),
       nullptr},
      {"method 12", zip({{.name = "index.html", .data = "x"}, {.name = "a", .method = 12}}),
       nullptr},
      {"duplicate names",
       zip({{.name = "index.html", .data = "1"}, {.name = "index.html", .data = "2"}}), nullptr},
      {"no index.html", zip({{.name = "play/index.html", .data = "x"}}), nullptr},
      {"staging fails, the archive later too",
       zip({{.name = "index.html", .data = "x"},
            {.name = "index.html/y", .data = "z"},
            {.name = "c.bin", .data = "c", .crc = 1}}),
       nullptr},
      {"staging fails, the archive is good",
       zip({{.name = "index.html", .data = "x"}, {.name = "index.html/y", .data = "z"}}), nullptr},
      {"a version directory that does not load", good,
       [](const fs::path& b) { write_bytes(b / "1.2/junk", "x"); }},
      {"a damaged archive over a loading version", "not a zip",
       [](const fs::path& b) {
         ASSERT_TRUE(stage_entries(b, "1.2", Entries{{"index.html", "one"}}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir memory, file;
    // before runs on both trees so memory and file staging start from the same state.
    if (c.before) {
      c.before(memory.path() / "bundles");
      c.before(file.path() / "bundles");
    }
    write_bytes(file.path() / "archive.zip", c.archive);
    const auto from_memory = stage(memory.path() / "bundles", "1.2", c.archive);
    const auto from_file = stage_file(file.path() / "bundles", "1.2", file.path() / "archive.zip");
    // Both must agree on success, on the error text, and on every file and directory left under
    // bundles, including a leftover .tmp.
    EXPECT_EQ(from_file.has_value(), from_memory.has_value());
    if (!from_memory && !from_file) {
      EXPECT_EQ(from_file.error(), from_memory.error());
    }
    EXPECT_EQ(listing(file.path() / "bundles"), listing(memory.path() / "bundles"));
  }
}
}  // namespace
}  // namespace update
