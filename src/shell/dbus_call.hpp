// One method call on the session bus whose answer comes back on the main loop.
#pragma once
#include <gio/gio.h>

#include <functional>
#include <string>

#include "common/result.hpp"

namespace shell {
// `done` gets the reply, or the error text. A missing service answers at once with an error;
// a service that never answers is given up after `timeout_ms`.
void session_bus_call(const char* name, const char* path, const char* interface, const char* method,
                      GVariant* parameters, int timeout_ms,
                      std::function<void(common::Result<GVariant*>)> done);
}  // namespace shell
