#include "common/https_tls.hpp"

#include <openssl/ssl.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "common/caught.hpp"

namespace common::https {
namespace {
std::once_flag g_library;

// What OpenSSL trusts by default, read once per setting of its two variables: every connection
// has a context of its own, and reading the system's certificate bundle for each would cost
// more than the handshake. The caller owns the returned reference.
X509_STORE* default_trust() {
  static std::mutex mutex;
  static std::string file, dir;
  static X509_STORE* store = nullptr;
  const char* env_file = std::getenv(X509_get_default_cert_file_env());
  const char* env_dir = std::getenv(X509_get_default_cert_dir_env());
  std::lock_guard lock(mutex);
  if (!store || file != (env_file ? env_file : "") || dir != (env_dir ? env_dir : "")) {
    X509_STORE* fresh = X509_STORE_new();
    if (!fresh || X509_STORE_set_default_paths(fresh) != 1) {
      X509_STORE_free(fresh);
      return nullptr;
    }
    X509_STORE_free(store);
    store = fresh;
    file = env_file ? env_file : "";
    dir = env_dir ? env_dir : "";
  }
  X509_STORE_up_ref(store);
  return store;
}

// Trust what OpenSSL trusts by default, so SSL_CERT_FILE and SSL_CERT_DIR are honoured
// (Debian's libcurl otherwise reads only its own bundle). Called by curl: nothing may unwind.
CURLcode use_default_verify_paths(CURL*, void* ssl_ctx, void* setup_failure) noexcept {
  auto* failure = static_cast<std::string*>(setup_failure);
  try {
    X509_STORE* trust = default_trust();
    if (!trust) return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(ssl_ctx), trust);  // takes our reference
    return CURLE_OK;
  } catch (...) {
    if (failure) *failure = common::caught_string();
    return CURLE_SSL_CACERT_BADFILE;
  }
}
}  // namespace

void init_library() {
  std::call_once(g_library, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

common::Status apply_tls(CURL* h, std::string* setup_failure) {
  CURLcode rc = curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &use_default_verify_paths);
  if (rc == CURLE_OK) rc = curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, setup_failure);
  if (rc != CURLE_OK) return common::fail(curl_easy_strerror(rc));
  auto set = [&](auto option, auto value) {
    return curl_easy_setopt(h, option, value) == CURLE_OK;
  };
  bool ok = set(CURLOPT_PROTOCOLS_STR, "https") && set(CURLOPT_REDIR_PROTOCOLS_STR, "https") &&
            set(CURLOPT_SSL_VERIFYPEER, 1L) && set(CURLOPT_SSL_VERIFYHOST, 2L) &&
            set(CURLOPT_CAINFO, static_cast<const char*>(nullptr)) &&
            set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  if (!ok) return common::fail("the HTTP library refused a TLS setting");
  return {};
}
}  // namespace common::https
