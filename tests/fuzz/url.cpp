// URLs: every getter of a parsed URL answers, and its href parses again to itself.
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "common/url.hpp"
#include "common/utf8.hpp"

namespace {
// The getters' answers, compared as one value so that a reparse must reproduce every one of them.
struct Parts {
  std::string href, protocol, hostname, port, pathname, search, hash;
  bool operator==(const Parts&) const = default;
};

Parts parts(const common::Url& u) {
  return {u.href(), u.protocol(), u.hostname(), u.port_text(), u.pathname(), u.search(), u.hash()};
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // These are run on every input only to exercise them; nothing is checked of their results.
  common::percent_decode(input);
  common::parse_form_urlencoded(input);
  const auto url = common::Url::parse(input);
  if (!url) return 0;
  const Parts p = parts(*url);
  FUZZ_CHECK(common::utf8::valid(p.href));
  FUZZ_CHECK(p.protocol == url->scheme + ":");
  // A present search or hash keeps its sign plus at least one more character, so a lone "?" or "#"
  // must come out empty.
  FUZZ_CHECK(p.search.empty() || (p.search.starts_with('?') && p.search.size() > 1));
  FUZZ_CHECK(p.hash.empty() || (p.hash.starts_with('#') && p.hash.size() > 1));
  FUZZ_CHECK(url->special() == (url->scheme == "http" || url->scheme == "https" ||
                                url->scheme == "ws" || url->scheme == "wss" ||
                                url->scheme == "ftp" || url->scheme == "file"));
  // Parsing href again must give every part unchanged.
  const auto again = common::Url::parse(p.href);
  FUZZ_CHECK(again);
  FUZZ_CHECK(parts(*again) == p);
  return 0;
}
