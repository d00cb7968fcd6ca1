// The TLS settings every HTTPS request of the shell makes: https only, peer and host always
// verified against what OpenSSL trusts by default.
#pragma once
#include <curl/curl.h>

#include <string>

#include "common/result.hpp"

namespace common::https {
// Initialises libcurl once per process; safe to call from any thread.
void init_library();

// Applies the settings to one easy handle; the error names the refused setting. When the TLS
// set-up of a connection fails, curl says only that it did; the reason goes to `setup_failure`
// if given, which must outlive the handle's transfers.
common::Status apply_tls(CURL* handle, std::string* setup_failure = nullptr);
}  // namespace common::https
