#include "core/crash.hpp"

#include <gtest/gtest.h>

namespace {
TEST(CrashClient, ReleaseNameIsPackageAtVersion) {
  EXPECT_EQ(core::crash::release(), "app@0.8.27");
  EXPECT_EQ(core::crash::release().data(), core::crash::release().data());
  EXPECT_EQ(core::crash::kEnvironment, "production");
}

TEST(CrashClient, ChecksTheReportAddress) {
  struct Row {
    const char* dsn;
    bool ok;
  };
  for (const Row& row :
       {Row{"", true},
        Row{"https://0123456789abcdef0123456789abcdef@o1.ingest.crash.example/42", true},
        Row{"http://key@host/42", false}, Row{"https://host/42", false},
        Row{"https://key@host/", false}, Row{"https://key@host/abc", false},
        Row{"not an address", false}}) {
    EXPECT_EQ(core::crash::init(row.dsn).has_value(), row.ok) << row.dsn;
  }
}
}  // namespace
