/*
 * Checks the layout of the build id (version, '+', short revision, '.', target), that an empty or
 * malformed revision becomes forty zeros, and the exact compact JSON text.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/build_info.hpp"

namespace {
TEST(BuildInfo, BuildIdSplitsIntoVersionRevisionAndTarget) {
  auto info = core::pelmora_build_info();
  const auto plus = info.build_id.find('+');
  // The dot is searched for only after '+', since the version itself contains dots.
  const auto dot = info.build_id.find('.', plus);
  ASSERT_NE(plus, std::string::npos);
  ASSERT_NE(dot, std::string::npos);
  EXPECT_EQ(info.build_id.substr(0, plus), info.version);
  EXPECT_EQ(info.build_id.substr(plus + 1, dot - plus - 1), info.git_sha.substr(0, 12));
  EXPECT_EQ(info.build_id.substr(dot + 1), info.target);
  // For example, version "0.8.27" and target "linux-github-x64" give 6 + 1 + 12 + 1 + 16 = 36.
  EXPECT_EQ(info.build_id.size(), 36u);
  EXPECT_EQ(info.git_sha.size(), 40u);
}

TEST(BuildInfo, UnknownOrMalformedRevisionReadsAsZeros) {
  // Empty, uppercase-hex and too-short revisions all read as zeros, and the build id then carries
  // twelve zeros.
  for (const char* sha : {"", "ABCDEF0123456789ABCDEF0123456789ABCDEF01", "1234"}) {
    auto info = core::make_build_info("0.8.27", sha, "io.pelmora.sh");
    EXPECT_EQ(info.git_sha, std::string(40, '0')) << sha;
    EXPECT_EQ(info.build_id, "0.8.27+000000000000.linux-github-x64");
  }
}

TEST(BuildInfo, JsonIsCompactInRecordOrder) {
  auto info =
      core::make_build_info("0.8.27", "0123456789abcdef0123456789abcdef01234567", "io.pelmora.sh");
  // Keys appear in the record's field order with no whitespace.
  EXPECT_EQ(core::to_json_text(info),
            R"({"version":"0.8.27","buildId":"0.8.27+0123456789ab.linux-github-x64",)"
            R"("gitSha":"0123456789abcdef0123456789abcdef01234567","target":"linux-github-x64",)"
            R"("platform":"linux","arch":"x64","channel":"github","artifact":"appimage+deb+rpm",)"
            R"("bundleId":"io.pelmora.sh","capabilities":["desktop","linux"]})");
}
}  // namespace
