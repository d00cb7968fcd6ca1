#include "update/staging.hpp"

#include <gtest/gtest.h>
#include <gumbo.h>

#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "common/html_rewrite.hpp"
#include "common/sha256.hpp"
#include "https_fixture.hpp"

namespace update {
namespace {
namespace fs = std::filesystem;
using update_test::read_bytes;
using update_test::TempDir;
using update_test::write_bytes;
using Entries = std::vector<bundle_zip::Entry>;

nlohmann::json csp(const fs::path& dir) {
  return nlohmann::json::parse(read_bytes(dir / kCspFile));
}

// What the web view hashes: the script text with CR LF and lone CR as LF.
std::string web_hash(std::string text) {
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
    if (e.tag == GUMBO_TAG_NOSCRIPT) return;
    if (e.tag == GUMBO_TAG_SCRIPT) {
      std::string text;
      for (unsigned i = 0; i < e.children.length; ++i) {
        auto* c = static_cast<const GumboNode*>(e.children.data[i]);
        if (c->type == GUMBO_NODE_TEXT || c->type == GUMBO_NODE_WHITESPACE ||
            c->type == GUMBO_NODE_CDATA)
          text += c->v.text.text;
      }
      if (!text.empty()) hashes.push_back(web_hash(text));
    }
    for (unsigned i = 0; i < e.children.length; ++i)
      walk(static_cast<const GumboNode*>(e.children.data[i]));
  };
  walk(out->root);
  gumbo_destroy_output(&kGumboDefaultOptions, out);
  return hashes;
}

class StagingTest : public ::testing::Test {
 protected:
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
  EXPECT_FALSE(fs::exists(bundles() / "1.2.tmp"));
  EXPECT_EQ(read_bytes(target() / "art/fish.png"), entries[2].data);
  EXPECT_EQ(read_bytes(target() / "notes.HTML"), entries[3].data);
  EXPECT_EQ(read_bytes(target() / "old.htm"), entries[4].data);
  EXPECT_EQ(read_bytes(target() / "dup.txt"), "second");
  EXPECT_EQ(csp(target()),
            nlohmann::json::parse(R"({"/index.html":[")" + web_hash("a()\nb()\nc()") +
                                  R"("],"/play/index.html":[]})"));
}

TEST_F(StagingTest, NoncePlaceholdersAndScriptRules) {
  const std::string page =
      "<html><head><style>p{}</style><style nonce=\"keep\">q{}</style>"
      "<script src=\"https://cdn.example/x.js\"></script><script src=\"/local.js\"></script>"
      "<script src=\"/with-body.js\">inline()</script></head><body></body></html>";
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
  PreparedHtml got = prepare_html(
      "<p>a\xff"
      "b</p>");
  EXPECT_NE(got.html.find("a\xef\xbf\xbd"
                          "b"),
            std::string::npos);
}

TEST_F(StagingTest, StagedPagesHashLikeTheWebView) {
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
    auto expected = hashes_of_served_page(read_bytes(target() / e.name));
    EXPECT_EQ(record.at("/" + e.name).get<std::vector<std::string>>(), expected);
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
    EXPECT_FALSE(st.error().starts_with("write ")) << st.error();
    EXPECT_TRUE(fs::exists(bundles() / "1.2.tmp"));
    EXPECT_FALSE(fs::exists(target()));
  }
  // A later staging starts from scratch.
  ASSERT_TRUE(stage_list({{"index.html", "ok"}}));
  EXPECT_FALSE(fs::exists(bundles() / "1.2.tmp"));
  EXPECT_EQ(read_bytes(target() / "index.html"), "ok");
}

TEST_F(StagingTest, LoadableTargetIsLeftAlone) {
  ASSERT_TRUE(stage_list({{"index.html", "one"}}));
  ASSERT_TRUE(stage_list({{"index.html", "two"}, {"../bad", ""}}));
  EXPECT_EQ(read_bytes(target() / "index.html"), "one");
}

TEST_F(StagingTest, TargetThatDoesNotLoadIsRebuilt) {
  write_bytes(target() / "index.html", "stale");
  write_bytes(target() / "junk", "x");
  ASSERT_TRUE(stage_list({{"index.html", "fresh"}}));
  EXPECT_EQ(read_bytes(target() / "index.html"), "fresh");
  EXPECT_FALSE(fs::exists(target() / "junk"));
}

TEST_F(StagingTest, ArchiveErrorsTouchNothing) {
  EXPECT_EQ(stage(bundles(), "1.2", "not a zip").error(), "zip has no end of central directory");
  EXPECT_FALSE(fs::exists(bundles()));
  ASSERT_TRUE(stage_list({{"index.html", "one"}}));
  EXPECT_FALSE(stage(bundles(), "1.2", "not a zip"));
}
}  // namespace
}  // namespace update
