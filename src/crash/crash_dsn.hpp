// The crash-report address: "https://<public key>@<host>[:port]/<project number>".
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace crash {
struct Dsn {
  std::string address;     // as given; reports name it in their header line
  std::string public_key;  // 32 lower-case hex digits
  std::string host;
  std::optional<uint16_t> port;
  std::string project;  // decimal digits

  // "https://<host>[:port]/api/<project>/envelope/".
  std::string envelope_url() const;
};

// The error is a short text that follows "invalid value for DSN: ".
common::Result<Dsn> parse_dsn(std::string_view address);
}  // namespace crash
