// Many independent jobs over a bounded number of threads.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace update {
// Runs `job(i)` for every index below `count` with at most `width` running at once, the calling
// thread among them. The first failure to finish is kept, a thrown exception's text as one;
// nothing is cancelled when one fails. When the system gives fewer threads, those there are
// still finish the list.
std::optional<std::string> run_limited(size_t count, size_t width,
                                       const std::function<common::Status(size_t)>& job);
}  // namespace update
