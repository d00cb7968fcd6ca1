/*
 * Delegates recognition to auth::handoff_url with the name "discord".
 */
#include "presence/oauth_url.hpp"

#include "common/handoff_url.hpp"

namespace discord {
bool oauth_url(const common::Url& url) {
  return auth::handoff_url(url, "discord");
}
}  // namespace discord
