/*
 * Tests prepare_html and script_hash: each page is parsed, style tags and scripts with a remote
 * src gain a nonce placeholder, and the text of every non-empty inline script is hashed after line
 * ends are normalised. The table test compares the rewritten page and the hash list. Scripts
 * inside noscript markup never count, whatever markup surrounds them. A replacement for the
 * library's parse entry point counts every parse, so the cost test can bound how many parses one
 * page takes however many noscript elements it holds.
 */
#include "common/html_rewrite.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <gumbo.h>

#include <atomic>

#include "support/case_name.hpp"

namespace {
// Incremented by the parse wrapper below; the cost test sets it to zero before each call it
// measures.
std::atomic<int> g_parses{0};
}  // namespace

// Counts the page parses of this test program.
extern "C" GumboOutput* gumbo_parse_with_options(const GumboOptions* options, const char* buffer,
                                                 size_t length) {
  using Real = GumboOutput* (*)(const GumboOptions*, const char*, size_t);
  // RTLD_NEXT skips this definition and finds the library's own, which would otherwise be this
  // same wrapper calling itself. As a function-local static it is looked up once, on the first
  // call.
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "gumbo_parse_with_options"));
  // Counted before forwarding, so every parse counts whatever it returns.
  ++g_parses;
  return real(options, buffer, length);
}

namespace {
using common::html::prepare_html;

// Expected hashes computed once with: printf '<text>' | openssl dgst -sha256 -binary | base64
constexpr const char* kOneTwoThree = "'sha256-+BbBtvsYW3tJhJ7YBoPazwAUHiXbxudT7v/YYeq6b7o='";
constexpr const char* kInlineWithSrc = "'sha256-w/Jfg9NkhbHRd2K9hADTkYxKmrwg++NUxSBkMjq8RGM='";
constexpr const char* kCafe = "'sha256-ssFg9ybK7YVp1rZD8Eth9DhlPWepFOL4shfgagVeedw='";  // "café();"
constexpr const char* kReplaced =
    "'sha256-sfz0clm4KBkQC7zkd81O2NBfEbLbrQNJ4b497sin6Fg='";  // x("\uFFFD");
constexpr const char* kNulReplaced =
    "'sha256-BQh4Ezku/Bb+j/RIkgxjKOU6+GXfOUGUNmWdn/2pD3s='";  // a\uFFFDb

using test_support::PrintTo;

// One page, its expected rewrite and its expected hash list; name becomes the test's name.
struct Case {
  const char* name;
  std::string page;
  std::string html;  // expected page; empty: unchanged
  // In the order the scripts appear in the page, each in quoted CSP source form.
  std::vector<std::string> hashes;
};

class PrepareHtml : public testing::TestWithParam<Case> {};

TEST_P(PrepareHtml, RewritesAndHashes) {
  const Case& c = GetParam();
  const auto out = prepare_html(c.page);
  // An empty expected html stands for "no rewrite", so the page must come back byte for byte.
  EXPECT_EQ(out.html, c.html.empty() ? c.page : c.html);
  EXPECT_EQ(out.script_hashes, c.hashes);
}

// In the NUL case the std::string is built with length 20, so the embedded NUL byte stays in the
// page rather than ending it. The "</>" and "<p></></>" markup is dropped by the parser, so a
// placeholder must still land inside the next real tag.
INSTANTIATE_TEST_SUITE_P(
    Pages, PrepareHtml,
    testing::Values(
        Case{"CrLfAndLoneCrHashAsLf",
             "<script>one();\r\ntwo();\rthree();</script>",
             "",
             {kOneTwoThree}},
        Case{"ScriptWithSrcAndContentIsHashedEmptyIsNot",
             "<script src=\"/a.js\">inline_with_src();</script><script></script>"
             "<script src=\"/b.js\"></script>",
             "",
             {kInlineWithSrc}},
        Case{"NonAsciiHashedAsUtf8", "<script>caf\xC3\xA9();</script>", "", {kCafe}},
        Case{"InvalidUtf8BecomesReplacementCharacter",
             "<script>x(\"\xFF\");</script>",
             "<script>x(\"\xEF\xBF\xBD\");</script>",
             {kReplaced}},
        Case{"NulInScriptHashedAsTheParserReadsIt",
             std::string("<script>a\0b</script>", 20),
             "",
             {kNulReplaced}},
        Case{"StyleAndRemoteScriptGetPlaceholders",
             "<STYLE media=all>p{}</STYLE><script src=\"https://cdn.example/x.js\"></script>"
             "<script src=\"/local.js\"></script>",
             "<STYLE nonce=\"__PELMORA_STYLE_NONCE__\" media=all>p{}</STYLE>"
             "<script nonce=\"__PELMORA_SCRIPT_NONCE__\" src=\"https://cdn.example/x.js\"></script>"
             "<script src=\"/local.js\"></script>",
             {}},
        Case{"PlaceholderGoesIntoTheTagAfterDroppedMarkup",
             "<p></></><style>p{}</style>",
             "<p></></><style nonce=\"__PELMORA_STYLE_NONCE__\">p{}</style>",
             {}},
        Case{"ExistingNonceKept",
             "<style nonce=\"mine\">p{}</style><script src=\"http://x\" nonce=\"n\"></script>",
             "",
             {}},
        Case{"NoscriptInHeadIsTextNotScript",
             "<html><head><noscript><script>one();\ntwo();\nthree();</script><style>p{}</style>"
             "</noscript><script>caf\xC3\xA9();</script></head></html>",
             "",
             {kCafe}},
        Case{"NoscriptInBodyIsTextNotScript",
             "<body><noscript><p><script>x()</script></noscript><script>caf\xC3\xA9();</script>",
             "",
             {kCafe}},
        Case{"ScriptAfterNoscriptEndInsideItsMarkupStillCounts",
             "<body><noscript><script></noscript><script>caf\xC3\xA9();</script>",
             "",
             {kCafe}},
        Case{"NoscriptMarkupThatWouldHideTheNextOne",
             "<body><noscript><textarea></noscript><noscript><script>a()</script></noscript>"
             "<script>caf\xC3\xA9();</script>",
             "",
             {kCafe}},
        Case{"NoscriptCommentThatWouldHideAScript",
             "<head><noscript><!--</noscript><script>caf\xC3\xA9();</script>-->",
             "",
             {kCafe}},
        Case{"NoscriptIgnoredInSelectKeepsItsScript",
             "<select><noscript><script>caf\xC3\xA9();</script></noscript></select>",
             "",
             {kCafe}},
        Case{"NoscriptInAnyCaseAndAfterIgnoredMarkup",
             "</><NOSCRIPT a='>'/><script>a()</script></NoScript ><script>caf\xC3\xA9();</script>",
             "",
             {kCafe}}),
    test_support::CaseName());

// The page holds 500 empty noscript elements, one in head and one wrapping a script. At most two
// parses shows that noscript handling does not reparse the page once per element.
TEST(PrepareHtmlCost, ParsesDoNotGrowWithTheNumberOfNoscriptElements) {
  std::string page = "<!doctype html><html><head><noscript><link rel=x></noscript></head><body>";
  for (int i = 0; i < 500; ++i) page += "<noscript></noscript>";
  page += "<noscript><p><script>x()</script></noscript><script>caf\xC3\xA9();</script>";
  g_parses = 0;
  const auto out = prepare_html(page);
  // Two is the bound with noscript present; a page without any takes one.
  EXPECT_LE(g_parses, 2);
  EXPECT_EQ(out.script_hashes, std::vector<std::string>{kCafe});
  // The page has no style and no remote script, so it must come back unchanged.
  EXPECT_EQ(out.html, page);

  g_parses = 0;
  prepare_html("<p>no noscript here</p><script>x()</script>");
  EXPECT_EQ(g_parses, 1);
}

// Both forms give the hash the table test expects for its CR LF page, so CR LF, a lone CR and LF
// all hash alike.
TEST(ScriptHash, NormalisesLineEnds) {
  EXPECT_EQ(common::html::script_hash("one();\r\ntwo();\rthree();"), kOneTwoThree);
  EXPECT_EQ(common::html::script_hash("one();\ntwo();\nthree();"), kOneTwoThree);
}
}  // namespace
