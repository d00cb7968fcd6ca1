/*
 * Tests the startup decision to set WEBKIT_DISABLE_DMABUF_RENDERER=1. apply works only through the
 * Host callbacks, so FakeMachine answers them from in-memory maps and records each file read and
 * all stderr text. A value already in the environment is left alone and nothing is read. Otherwise
 * the proprietary driver's version file decides first, and only without it are the DMI vendor and
 * product files read to spot a virtual machine.
 */
#include "core/renderer.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "support/case_name.hpp"

namespace {
using test_support::PrintTo;
// A machine described by its environment and files; records what the decision changes.
struct FakeMachine {
  std::map<std::string, std::string> env;
  std::set<std::string> existing;
  std::map<std::string, std::string> files;
  std::vector<std::string> reads;
  std::string stderr_text;

  linux_webkit::Host host() {
    linux_webkit::Host h;
    // has_env checks presence, not content, so an empty value counts as set.
    h.has_env = [this](std::string_view n) { return env.contains(std::string(n)); };
    h.set_env = [this](std::string_view n, std::string_view v) { env[std::string(n)] = v; };
    h.exists = [this](const std::filesystem::path& p) { return existing.contains(p.string()); };
    // Each request is logged in reads, hit or miss, and an unknown path reads as nullopt.
    h.read_file = [this](const std::filesystem::path& p) -> std::optional<std::string> {
      reads.push_back(p.string());
      auto it = files.find(p.string());
      if (it == files.end()) return std::nullopt;
      return it->second;
    };
    h.write_stderr = [this](std::string_view t) { stderr_text += t; };
    return h;
  }
};

constexpr const char* kNvidia = "/proc/driver/nvidia/version";
constexpr const char* kVendor = "/sys/class/dmi/id/sys_vendor";
constexpr const char* kProduct = "/sys/class/dmi/id/product_name";
const std::string kVmNotice =
    "pelmora: WEBKIT_DISABLE_DMABUF_RENDERER=1 (a virtual machine); "
    "set WEBKIT_DISABLE_DMABUF_RENDERER=0 to keep DMABUF\n";
const std::string kNvidiaNotice =
    "pelmora: WEBKIT_DISABLE_DMABUF_RENDERER=1 (the NVIDIA proprietary driver); "
    "set WEBKIT_DISABLE_DMABUF_RENDERER=0 to keep DMABUF\n";

struct Case {
  const char* name;
  bool nvidia;
  std::optional<std::string> vendor, product;
  std::string notice;  // empty: nothing set or written
};

class RendererDecision : public testing::TestWithParam<Case> {};

TEST_P(RendererDecision, SetsTheVariableAndWritesTheNotice) {
  const Case& c = GetParam();
  FakeMachine m;
  if (c.nvidia) m.existing.insert(kNvidia);
  if (c.vendor) m.files[kVendor] = *c.vendor;
  if (c.product) m.files[kProduct] = *c.product;
  linux_webkit::apply(m.host());
  EXPECT_EQ(m.stderr_text, c.notice);
  if (c.notice.empty()) {
    EXPECT_FALSE(m.env.contains("WEBKIT_DISABLE_DMABUF_RENDERER"));
  } else {
    EXPECT_EQ(m.env["WEBKIT_DISABLE_DMABUF_RENDERER"], "1");
  }
}

// The driver file takes precedence even when the identity files would mark a virtual machine. A
// vendor keyword counts with or without a trailing newline, and in lower case after leading
// non-ASCII bytes. One vendor needs its matching product text as well, and a trailing tab where a
// newline stood spoils that match.
INSTANTIATE_TEST_SUITE_P(
    Machines, RendererDecision,
    testing::Values(
        Case{"Physical", false, "Dell Inc.\n", "XPS 13\n", ""},
        Case{"NothingReadable", false, std::nullopt, std::nullopt, ""},
        Case{"NvidiaInsideVm", true, "QEMU\n", "Standard PC\n", kNvidiaNotice},
        Case{"Qemu", false, "QEMU", "anything", kVmNotice},
        Case{"VirtualBox", false, "innotek GmbH\n", "VirtualBox\n", kVmNotice},
        Case{"HyperVAcrossTheSpace", false, "Microsoft Corporation\n", "Virtual Machine\n",
             kVmNotice},
        Case{"SurfaceIsNotVm", false, "Microsoft Corporation\n", "Surface Laptop\n", ""},
        Case{"KvmInProduct", false, "Red Hat", "KVM", kVmNotice},
        Case{"NonAsciiNotFolded", false, "\xC3\x84qemu", "x", kVmNotice},
        Case{"SpaceIsNotAnyByte", false, "Microsoft Corporation\t", "Virtual Machine", ""}),
    test_support::CaseName());

TEST(RendererDecision, UserSettingWinsWithoutReadingAnything) {
  // Even an empty value or a lone non-text byte counts as the user's choice.
  for (const char* value : {"0", "", "\xff"}) {
    FakeMachine m;
    m.env["WEBKIT_DISABLE_DMABUF_RENDERER"] = value;
    m.existing.insert(kNvidia);
    m.files[kVendor] = "QEMU";
    linux_webkit::apply(m.host());
    EXPECT_EQ(m.env["WEBKIT_DISABLE_DMABUF_RENDERER"], value);
    EXPECT_EQ(m.stderr_text, "");
    EXPECT_TRUE(m.reads.empty());
  }
}

// With the driver file present, the decision is made before any identity file is read.
TEST(RendererDecision, NvidiaSkipsTheIdentityFiles) {
  FakeMachine m;
  m.existing.insert(kNvidia);
  linux_webkit::apply(m.host());
  EXPECT_TRUE(m.reads.empty());
}
}  // namespace
