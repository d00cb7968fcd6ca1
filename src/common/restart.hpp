// Starting the program afresh once this process has gone.
#pragma once
#include <string>

#include "common/result.hpp"

namespace common {
// Starts `exe` without arguments, with our environment, working directory and standard streams,
// once this process has ended. The child keeps nothing of ours but a pipe and the standard
// streams, so our bus connection is closed before the new instance starts. The bus frees our
// single-instance name only once it has noticed, which may be later: the new instance may still
// find the name ours, and then gets it by asking again after its hand-over has failed.
common::Status start_after_exit(const std::string& exe);
}  // namespace common
