// WHATWG URL parsing and serialisation for absolute URLs: non-special schemes and the web ones.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace common {
struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialised host; "" is an empty host, none is no host
  std::optional<uint16_t> port;     // none for no port and for the scheme's default port
  std::vector<std::string> path;    // segments, unless the URL has an opaque path
  std::optional<std::string> opaque_path;
  std::optional<std::string> query;     // without "?"; "" when the URL ends in "?"
  std::optional<std::string> fragment;  // without "#"; "" when the URL ends in "#"

  // Parses an absolute URL. Refused, as failures: "file" URLs, hosts of web schemes that are
  // not ASCII (or hold an "xn--" label) after percent-decoding.
  static Result<Url> parse(std::string_view input);

  bool special() const;
  std::string href() const;
  std::string protocol() const;  // scheme + ":"
  std::string hostname() const;
  std::string port_text() const;
  std::string pathname() const;
  std::string search() const;  // "" or "?" + a non-empty query
  std::string hash() const;    // "" or "#" + a non-empty fragment
};

// application/x-www-form-urlencoded parsing: pairs in order, invalid UTF-8 replaced by U+FFFD.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input);

// Decodes "%XX" escapes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view input);

// Replaces each maximal invalid UTF-8 subpart with U+FFFD.
std::string utf8_replace_invalid(std::string_view input);
}  // namespace common
