/*
 * Checks common::Url against a JSON corpus of expected results. Every case must succeed or fail as
 * recorded, and on success match each component, the query's form pairs and the href, whose
 * serialisation must parse back to itself. Further tests cover the corpus's refused list, the
 * difference between an empty query or fragment and an absent one, and UTF-8 repair by maximal
 * subparts.
 */
#include "common/url.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace {
// The fixture directory is a string-literal macro joined at compile time. nlohmann::json::parse
// throws on a missing or malformed file, which fails the test that called it.
nlohmann::json corpus() {
  std::ifstream in(PELMORA_FIXTURES_DIR "/url_corpus.json");
  return nlohmann::json::parse(in);
}

// Every input parses (or fails) exactly as Node's WHATWG URL does.
TEST(Url, MatchesTheReferenceCorpus) {
  const auto all = corpus();
  for (const auto& c : all["cases"]) {
    const std::string input = c["input"];
    SCOPED_TRACE(input);
    auto url = common::Url::parse(input);
    // The corpus's ok flag says whether parsing should succeed; the components are compared only
    // when it does.
    ASSERT_EQ(url.has_value(), c["ok"].get<bool>());
    if (!url) continue;
    EXPECT_EQ(url->protocol(), c["protocol"]);
    EXPECT_EQ(url->username, c["username"]);
    EXPECT_EQ(url->password, c["password"]);
    EXPECT_EQ(url->hostname(), c["hostname"]);
    EXPECT_EQ(url->port_text(), c["port"]);
    EXPECT_EQ(url->pathname(), c["pathname"]);
    EXPECT_EQ(url->search(), c["search"]);
    EXPECT_EQ(url->hash(), c["hash"]);
    EXPECT_EQ(url->href(), c["href"]);
    // An absent query parses as the empty string and so gives no pairs, matching an empty
    // searchParams list.
    auto pairs = common::parse_form_urlencoded(url->query.value_or(""));
    std::vector<std::pair<std::string, std::string>> expected;
    for (const auto& p : c["searchParams"]) expected.emplace_back(p[0], p[1]);
    EXPECT_EQ(pairs, expected);
    // The serialisation parses back to itself.
    auto again = common::Url::parse(url->href());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->href(), url->href());
  }
}

// Every entry of the corpus's refused list must fail to parse.
TEST(Url, RefusesInternationalHostsAndFileUrls) {
  const auto all = corpus();
  for (const auto& input : all["refused"]) {
    SCOPED_TRACE(input.get<std::string>());
    EXPECT_FALSE(common::Url::parse(input.get<std::string>()).has_value());
  }
}

// "?#" leaves a query and a fragment that are present but empty; without them both are nullopt.
TEST(Url, KeepsEmptyQueryAndFragmentApartFromAbsentOnes) {
  auto with = common::Url::parse("pelmora://h?#");
  auto without = common::Url::parse("pelmora://h");
  ASSERT_TRUE(with && without);
  EXPECT_EQ(with->query, "");
  EXPECT_EQ(with->fragment, "");
  EXPECT_FALSE(without->query.has_value());
  EXPECT_FALSE(without->fragment.has_value());
}

TEST(Url, ReplacesInvalidUtf8ByMaximalSubparts) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\xFF"
       "b",
       "a\uFFFD"
       "b"},
      {"\xE2\x82", "\uFFFD"},
      {"\xE2\x82"
       "x",
       "\uFFFD"
       "x"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"\xC0\xAF", "\uFFFD\uFFFD"},
  };
  // A truncated prefix such as E2 82 is one maximal subpart and gives one replacement. The
  // surrogate ED A0 80 and the overlong C0 AF are invalid from their first byte on, so each byte
  // gives its own replacement.
  for (const auto& c : cases) EXPECT_EQ(common::utf8_replace_invalid(c.in), c.out);
}
}  // namespace
