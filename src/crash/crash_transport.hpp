// Sends one crash-report envelope to the service over HTTPS.
#pragma once
#include <chrono>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace crash {
// POSTs `body` as "application/octet-stream" and answers the HTTP status; the whole exchange
// is given up after `timeout`. The error is the transfer's own text.
common::Result<long> post_envelope(const std::string& url, std::string_view body,
                                   std::chrono::milliseconds timeout);
}  // namespace crash
