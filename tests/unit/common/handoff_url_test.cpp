/*
 * Drives auth::handoff_url with parsed links to pin the accepted shape. The scheme is
 * case-insensitive, the host must equal the given name exactly, and the path is empty or "/".
 * Userinfo, port and fragment are not allowed. The query must hold one state and one ticket in
 * either order, ignoring empty pairs. Each value is 43 characters from the URL-safe alphabet.
 */
#include "common/handoff_url.hpp"

#include <gtest/gtest.h>

namespace {
const std::string k43(43, 'a');
// 40 + 3 = 43 characters, ending in "-_9" so the accepted value uses both URL-safe symbols.
const std::string kState = "state=" + std::string(40, 'A') + "-_9";
const std::string kTicket = "ticket=" + k43;

TEST(HandoffUrl, AcceptsOnlyTheExactShape) {
  struct Case {
    std::string link;
    bool accepted;
  } cases[] = {
      {"pelmora://auth?" + kState + "&" + kTicket, true},
      {"pelmora://auth/?" + kTicket + "&" + kState, true},
      {"PELMORA://auth?" + kState + "&&" + kTicket + "&", true},
      {"pelmora://auth?state=%41" + std::string(42, 'b') + "&" + kTicket, true},
      {"pelmora://AUTH?" + kState + "&" + kTicket, false},
      {"pelmora://auth/x?" + kState + "&" + kTicket, false},
      {"pelmora://auth//?" + kState + "&" + kTicket, false},
      {"pelmora://u@auth?" + kState + "&" + kTicket, false},
      {"pelmora://:p@auth?" + kState + "&" + kTicket, false},
      {"pelmora://auth:1?" + kState + "&" + kTicket, false},
      {"pelmora://auth?" + kState + "&" + kTicket + "#", false},
      {"pelmora://auth?" + kState + "&" + kTicket + "&x=", false},
      {"pelmora://auth?" + kState + "&" + kState, false},
      {"pelmora://auth?" + kState, false},
      {"pelmora://auth", false},
      {"pelmora://auth?state=" + std::string(42, 'a') + "&" + kTicket, false},
      {"pelmora://auth?state=" + std::string(44, 'a') + "&" + kTicket, false},
      {"pelmora://auth?state=" + std::string(42, 'a') + "+&" + kTicket, false},
      {"pelmora://auth?state=" + std::string(42, 'a') + ".&" + kTicket, false},
      {"pelmora://auth?state=" + std::string(42, 'a') + "=&" + kTicket, false},
      {"pelmora://auth?State=" + k43 + "&" + kTicket, false},
      {"pelmora:auth?" + kState + "&" + kTicket, false},
      {"https://auth?" + kState + "&" + kTicket, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    auto url = common::Url::parse(c.link);
    // Every link must parse, so each rejection comes from handoff_url rather than the parser.
    // "%41" plus 42 more characters passes, so length is counted after percent-decoding.
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(auth::handoff_url(*url, "auth"), c.accepted);
    // The same links fail for another host name, so acceptance depends on the expected host
    // argument.
    EXPECT_FALSE(auth::handoff_url(*url, "discord"));
  }
}
}  // namespace
