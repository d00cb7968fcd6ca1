// Recognises a Discord sign-in return link ("pelmora://discord?state=…&ticket=…").
#pragma once
#include "common/url.hpp"

namespace discord {
bool oauth_url(const common::Url& url);
}  // namespace discord
