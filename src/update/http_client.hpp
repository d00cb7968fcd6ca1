// The HTTPS client of the update downloads, the address rule, the size limit and small fetches.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace update {
using common::Result;
using common::Status;

inline constexpr std::string_view kAddressPrefix = "https://";
inline constexpr uint64_t kDownloadLimit = 268'435'456;
inline constexpr std::string_view kNotHttps = "update URL must be https";
inline constexpr std::string_view kTooLarge = "download is larger than allowed";

// Byte-for-byte prefix test: "HTTPS://" does not pass.
bool is_https(std::string_view url);

// Time limits of one client; tests shorten them.
struct HttpLimits {
  std::chrono::seconds connect{20};
  // A transfer that delivers no byte for this long is given up.
  std::chrono::seconds stall{60};
  // Whole-exchange limit of `fetch_small`.
  std::chrono::seconds small{120};
};

// The final response head of one request.
struct ResponseHead {
  long status = 0;
  std::string reason;
  // Header names in lower case; a repeated header keeps its last value.
  std::map<std::string, std::string> headers;
  std::optional<uint64_t> content_length() const;
  const std::string* header(std::string_view lower_name) const;
};

// Reads one line of a response head as the HTTP library hands it over: a status line starts
// a new head, a "name: value" line sets a header. True for the empty line that ends a head.
bool read_head_line(std::string_view line, ResponseHead& head);

// "download failed: HTTP status 404 Not Found".
std::string status_failure(const ResponseHead& head);

// How one streamed request ended.
struct StreamOutcome {
  enum class Kind {
    Done,        // the body arrived whole
    SendFailed,  // no final response head: "download failed: {}"
    Rejected,    // a callback refused; `error` is its text
    BodyFailed,  // reading the body failed: "download interrupted: {}"
  };
  Kind kind = Kind::Done;
  std::string error;
  // With BodyFailed: the server closed the connection before the announced length had
  // arrived, and nothing else failed. Only callers that accept a short body look at it.
  bool ended_early = false;
};

// A shared handle; copies reuse the same idle connections. Safe to use from several threads.
class HttpClient {
 public:
  struct Impl;
  explicit HttpClient(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

  using OnHead = std::function<Status(const ResponseHead&)>;
  using OnData = std::function<Status(std::string_view)>;

  // GET `url` with optional extra headers ("Name: value"); `timeout` zero means none.
  // `on_head` sees the final head before any body byte; `on_data` every chunk.
  StreamOutcome get(std::string_view url, const std::vector<std::string>& extra_headers,
                    std::chrono::seconds timeout, const OnHead& on_head,
                    const OnData& on_data) const;

  const HttpLimits& limits() const;

 private:
  std::shared_ptr<Impl> impl_;
};

Result<HttpClient> http_client(HttpLimits limits = {});

// Fetches one small file whole into memory.
Result<std::string> fetch_small(const HttpClient& client, std::string_view url);
}  // namespace update
