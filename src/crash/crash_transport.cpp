/*
 * Makes one HTTPS POST with libcurl: TLS set-up first, then every option, then the transfer. A
 * failing option or TLS step skips the transfer. The handle and header list are freed on every
 * path. Any HTTP status counts as success here; judging it is the caller's job.
 */
#include "crash/crash_transport.hpp"

#include "common/https_tls.hpp"
#include "pelmora/build_config.hpp"

namespace crash {
namespace {
// Claims every byte so curl does not abort on the response body, which is ignored.
size_t discard(char*, size_t size, size_t count, void*) {
  return size * count;
}
}  // namespace

common::Result<long> post_envelope(const std::string& url, std::string_view body,
                                   std::chrono::milliseconds timeout) {
  common::https::init_library();
  CURL* h = curl_easy_init();
  if (!h) return common::fail("cannot create a transfer");
  // Built once and kept for later calls.
  static const std::string agent = "pelmora-crash/" + std::string(build_config::kVersion);
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/octet-stream");
  char errbuf[CURL_ERROR_SIZE] = {};
  // Zero or negative becomes 1 ms, because a zero CURLOPT_TIMEOUT_MS would mean no limit.
  long ms = timeout.count() > 0 ? static_cast<long>(timeout.count()) : 1L;
  // Kept when the option chain stops at its first non-OK result.
  common::Result<long> out = common::fail("the HTTP library refused a setting");
  // Outlives the transfer: curl reports only that the TLS set-up failed, this says why.
  std::string tls_failure;
  // TLS is applied before the other options; a failure here ends the attempt with its own error.
  if (auto tls = common::https::apply_tls(h, &tls_failure); !tls) {
    out = common::fail(tls.error());
  } else if (curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_POST, 1L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data()) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                              static_cast<curl_off_t>(body.size())) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str()) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, ms) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf) == CURLE_OK) {
    CURLcode rc = curl_easy_perform(h);
    if (rc == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
      // A 4xx or 5xx status is still returned as a value, not as an error.
      out = status;
    } else {
      // Prefers the TLS reason, then curl's detailed buffer, then the generic text for the code.
      out = common::fail(!tls_failure.empty() ? tls_failure
                         : errbuf[0]          ? std::string(errbuf)
                                              : std::string(curl_easy_strerror(rc)));
    }
  }
  curl_easy_cleanup(h);
  curl_slist_free_all(headers);
  return out;
}
}  // namespace crash
