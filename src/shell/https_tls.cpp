/*
 * Sets libcurl up once per process and confines each easy handle to HTTPS transfers whose peer
 * certificate and host name are verified. A callback loads OpenSSL's default trust locations into
 * each connection's SSL context.
 */
#include "shell/https_tls.hpp"

#include <openssl/ssl.h>

#include <mutex>

namespace shell::https {
namespace {
std::once_flag g_library;

// Trust what OpenSSL trusts by default, so SSL_CERT_FILE and SSL_CERT_DIR are honoured
// (Debian's libcurl otherwise reads only its own bundle).
CURLcode use_default_verify_paths(CURL*, void* ssl_ctx, void*) {
  if (SSL_CTX_set_default_verify_paths(static_cast<SSL_CTX*>(ssl_ctx)) != 1)
    return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}
}  // namespace

void init_library() {
  // call_once makes concurrent first callers wait until the single curl_global_init has finished.
  std::call_once(g_library, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

common::Status apply_tls(CURL* h) {
  CURLcode rc = curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &use_default_verify_paths);
  if (rc != CURLE_OK) return common::fail(curl_easy_strerror(rc));
  auto set = [&](auto option, auto value) {
    return curl_easy_setopt(h, option, value) == CURLE_OK;
  };
  // The && chain stops at the first setting libcurl refuses. Clearing CAINFO and CAPATH means
  // libcurl names no bundle of its own.
  bool ok = set(CURLOPT_PROTOCOLS_STR, "https") && set(CURLOPT_REDIR_PROTOCOLS_STR, "https") &&
            set(CURLOPT_SSL_VERIFYPEER, 1L) && set(CURLOPT_SSL_VERIFYHOST, 2L) &&
            set(CURLOPT_CAINFO, static_cast<const char*>(nullptr)) &&
            set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  if (!ok) return common::fail("the HTTP library refused a TLS setting");
  return {};
}
}  // namespace shell::https
