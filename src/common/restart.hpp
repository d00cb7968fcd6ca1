// Starting the program afresh once this process has gone.
#pragma once
#include <string>

#include "common/result.hpp"

namespace common {
// Starts `exe` without arguments, with our environment, working directory and standard streams,
// once this process has ended. The child keeps nothing of ours but a pipe and the standard
// streams, so our bus connection (and with it the single-instance name) is gone before the new
// instance asks for that name.
common::Status start_after_exit(const std::string& exe);
}  // namespace common
