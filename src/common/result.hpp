// Results that carry the system's own error text.
//
// No error here stands for a poisoned lock: a C++ mutex stays usable after a holder fails, so
// every poisoned-lock branch of the rules is unreachable and has no counterpart in the code.
#pragma once
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace common {
// A distinct type rather than an alias, so that dropping one unread is a compile error.
template <typename T>
class [[nodiscard]] Result : public std::expected<T, std::string> {
  using Base = std::expected<T, std::string>;

 public:
  using Base::Base;
  // A plain std::expected of the same types still converts, as it did to the alias.
  Result(Base other) : Base(std::move(other)) {}
};
using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

// Drops a result on purpose; `why` tells the reader why its error does not matter there.
template <typename T>
void ignore(const Result<T>&, std::string_view /*why*/) {}
}  // namespace common

// Early return on failure: `PELMORA_TRY(status)` in a statement, or
// `auto value = PELMORA_TRY(result);`. The enclosing function returns the error as it is.
#define PELMORA_TRY(...)                                                                     \
  ({                                                                                         \
    auto pelmora_try_result_ = (__VA_ARGS__);                                                \
    if (!pelmora_try_result_) return ::common::fail(std::move(pelmora_try_result_).error()); \
    *std::move(pelmora_try_result_);                                                         \
  })
