// The TLS settings every HTTPS request of the shell makes: https only, peer and host always
// verified against what OpenSSL trusts by default.
#pragma once
#include <curl/curl.h>

#include "common/result.hpp"

namespace shell::https {
// Initialises libcurl once per process; safe to call from any thread.
void init_library();

// Applies the settings to one easy handle; the error names the refused setting.
common::Status apply_tls(CURL* handle);
}  // namespace shell::https
