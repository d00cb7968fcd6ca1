// Names of parameterised cases taken from the case's own `name` member, for test names and
// for what gtest prints as GetParam(), so both stay the same from build to build.
#pragma once
#include <gtest/gtest.h>

#include <concepts>
#include <ostream>
#include <string>

namespace test_support {
template <typename T>
concept NamedCase = requires(const T& c) {
  { c.name } -> std::convertible_to<std::string>;
};

// INSTANTIATE_TEST_SUITE_P(Examples, Suite, testing::ValuesIn(kCases), test_support::CaseName());
// The names must be letters, digits and underscores, and unique within the suite.
struct CaseName {
  template <NamedCase T>
  std::string operator()(const testing::TestParamInfo<T>& info) const {
    return std::string(info.param.name);
  }
};

// Found by gtest when the test file says `using test_support::PrintTo;` in the namespace of
// its case struct.
template <NamedCase T>
void PrintTo(const T& c, std::ostream* os) {
  *os << c.name;
}
}  // namespace test_support
