/*
 * Tests the crash-reporting pieces: the signal handler that writes a crash record into a spool
 * directory, the record parser, symbolization of raw frames against loaded modules, system
 * information, and spool naming and pruning. The death tests crash a child process under installed
 * handlers, and the parent then reads the record left in the spool. Frames are resolved afterwards
 * against the module files on disk. Spool names begin with a zero-padded time, so sorting by name
 * sorts by age.
 */
#include "shell/crash_signals.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "shell/crash_host.hpp"
#include "shell/crash_spool.hpp"
#include "shell/elf_symbols.hpp"
#include "support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;
using test_support::TempDir;

// Not null, so that the undefined-behaviour checks of sanitizer builds let the fault happen.
int* volatile g_unmapped = reinterpret_cast<int*>(uintptr_t{16});

// noinline keeps a distinct frame and symbol, so the first frame resolves to this function by
// name.
[[gnu::noinline]] void crash_in_a_named_function() {
  *g_unmapped = 7;
}

// The event id must appear both in the spool file's name and inside the record.
const char* kId = "0123456789abcdef0123456789abcdef";

TEST(CrashSignalsDeathTest, AFaultLeavesARecordAndEndsByTheSignal) {
  TempDir dir;
  fs::path spool = dir.path() / "crash-reports";
  // The block runs in a child process. _exit(3) on a failed install gives a different death from
  // the expected SIGSEGV, which the handler must let through after it writes the record.
  EXPECT_EXIT(
      {
        auto modules = shell::crash::loaded_modules();
        if (!shell::crash::install_signal_handlers({spool, "app@0.8.27", kId, modules})) _exit(3);
        crash_in_a_named_function();
      },
      testing::KilledBySignal(SIGSEGV), "");

  auto reports = shell::crash::spooled_reports(spool);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].filename().string().ends_with(std::string("-") + kId + ".crash"));
  auto record = shell::crash::parse_signal_record(test_support::read_text(reports[0]));
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->event_id, kId);
  EXPECT_EQ(record->release, "app@0.8.27");
  EXPECT_EQ(record->signal, SIGSEGV);
  // Matches the address 16 held by g_unmapped.
  EXPECT_EQ(record->fault_address, 16u);
  // For a fault, the first frame is the faulting instruction itself, not a return address.
  EXPECT_TRUE(record->first_frame_exact);
  ASSERT_FALSE(record->modules.empty());
  EXPECT_EQ(record->modules[0].path, fs::read_symlink("/proc/self/exe").string());

  // Resolved afterwards from the files on disk, as the next start does.
  auto frames = shell::crash::symbolize(record->frames, record->modules, true);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0].function, "(anonymous namespace)::crash_in_a_named_function()");
  EXPECT_EQ(frames[0].package, record->modules[0].path);
}

TEST(CrashSignalsDeathTest, AnAlreadyReportedCrashWritesNothing) {
  TempDir dir;
  fs::path spool = dir.path() / "crash-reports";
  // After suppress_signal_record the handler writes nothing, yet the process still dies by
  // SIGABRT.
  EXPECT_EXIT(
      {
        if (!shell::crash::install_signal_handlers({spool, "app@0.8.27", kId, {}})) _exit(3);
        shell::crash::suppress_signal_record();
        std::abort();
      },
      testing::KilledBySignal(SIGABRT), "");
  EXPECT_TRUE(shell::crash::spooled_reports(spool).empty());
}

TEST(CrashSignals, RecordReaderRefusesBrokenRecords) {
  // The header line plus an event_id; the rows add or break one field at a time to show which
  // error each fault in the text yields.
  const std::string head = "pelmora crash record 1\nevent_id ab\n";
  struct Row {
    std::string text;
    const char* error;
  };
  const Row rows[] = {
      {"", "not a crash record"},
      {"something else\nsignal 11\n", "not a crash record"},
      {head, "incomplete crash record"},
      {"pelmora crash record 1\nsignal 11\n", "incomplete crash record"},
      {head + "signal eleven\n", "bad signal"},
      {head + "signal 11\nframe 1234\n", "bad frame"},
      {head + "signal 11\nmodule 0x1 0x2 -\n", "bad module"},
      {head + "signal 11\ntimestamp_ms 12x\n", "bad timestamp"},
  };
  for (const Row& row : rows) {
    auto record = shell::crash::parse_signal_record(row.text);
    ASSERT_FALSE(record) << row.text;
    EXPECT_EQ(record.error(), row.error) << row.text;
  }
  // Without the faulting instruction every frame is a return address.
  auto cut = shell::crash::parse_signal_record(head + "signal 6\nframe 0x10\nframe 0x2");
  ASSERT_TRUE(cut) << cut.error();
  EXPECT_EQ(cut->frames, (std::vector<uint64_t>{0x10, 0x2}));
  EXPECT_FALSE(cut->first_frame_exact);
}

TEST(CrashSignals, SignalNames) {
  EXPECT_EQ(shell::crash::signal_name(SIGSEGV), "SIGSEGV");
  EXPECT_EQ(shell::crash::signal_name(SIGBUS), "SIGBUS");
  EXPECT_EQ(shell::crash::signal_name(SIGFPE), "SIGFPE");
  EXPECT_EQ(shell::crash::signal_name(SIGILL), "SIGILL");
  EXPECT_EQ(shell::crash::signal_name(SIGABRT), "SIGABRT");
  // Numbers without a known name print as "signal N".
  EXPECT_EQ(shell::crash::signal_name(40), "signal 40");
}

TEST(CrashHost, ExecutableIsTheFirstModuleWithItsFilesBuildId) {
  auto modules = shell::crash::loaded_modules();
  ASSERT_FALSE(modules.empty());
  EXPECT_EQ(modules[0].path, fs::read_symlink("/proc/self/exe").string());
  EXPECT_FALSE(modules[0].build_id.empty());
  EXPECT_EQ(modules[0].build_id, shell::crash::file_build_id(modules[0].path));
  EXPECT_GT(modules[0].image_size, 0u);
}

// Symbolizes the live stack, once against the real module and once with module 0 claiming a build
// id that differs from the file's. In the second pass the same frame keeps its package but gets no
// function name.
TEST(CrashHost, ImageReplacedOnDiskKeepsRawAddresses) {
  auto modules = shell::crash::loaded_modules();
  auto stack = shell::crash::capture_stack();
  ASSERT_FALSE(stack.empty());
  auto here = [](const std::vector<shell::crash::Frame>& frames) {
    return std::ranges::find_if(frames, [](const shell::crash::Frame& f) {
      return f.function.find("ImageReplacedOnDiskKeepsRawAddresses") != std::string::npos;
    });
  };
  auto frames = shell::crash::symbolize(stack, modules, false);
  auto found = here(frames);
  ASSERT_NE(found, frames.end());
  EXPECT_EQ(found->package, modules[0].path);
  size_t index = static_cast<size_t>(found - frames.begin());

  modules[0].build_id = "00";  // another build than the file now on disk
  frames = shell::crash::symbolize(stack, modules, false);
  EXPECT_EQ(here(frames), frames.end());
  EXPECT_EQ(frames[index].function, "");
  EXPECT_EQ(frames[index].package, modules[0].path);
}

TEST(CrashHost, OsReleaseNameAndVersion) {
  shell::crash::SystemInfo info;
  // Takes NAME and VERSION_ID with their quotes stripped; PRETTY_NAME and ID are not used.
  shell::crash::read_os_release(
      "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
      "VERSION_ID=\"12\"\nID=debian\n",
      info);
  EXPECT_EQ(info.os_name, "Debian GNU/Linux");
  EXPECT_EQ(info.os_version, "12");
  auto here = shell::crash::system_info();
  EXPECT_FALSE(here.kernel_version.empty());
  EXPECT_FALSE(here.arch.empty());
  EXPECT_GT(here.memory_size, 0u);
}

// Of the five files written, the .tmp file and .lock are not reports. The rest sort by their
// 16-digit zero-padded time, so 30 comes before 100 and 1000 comes last.
TEST(CrashSpool, NamesSortOldestFirstAndUnfinishedFilesAreNoReports) {
  TempDir dir;
  for (uint64_t t : {30u, 1000u, 200u})
    test_support::write_text(dir.path() / shell::crash::spool_name(t, "id", ".event"), "{}");
  test_support::write_text(dir.path() / shell::crash::spool_name(100, "id", ".crash"), "x");
  test_support::write_text(dir.path() / (shell::crash::spool_name(5, "id", ".crash") + ".tmp"), "");
  test_support::write_text(dir.path() / ".lock", "");
  EXPECT_EQ(shell::crash::spool_name(30, "id", ".event"), "0000000000000030-id.event");

  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& p : shell::crash::spooled_reports(dir.path()))
      out.push_back(p.filename().string());
    return out;
  };
  EXPECT_EQ(names(),
            (std::vector<std::string>{"0000000000000030-id.event", "0000000000000100-id.crash",
                                      "0000000000000200-id.event", "0000000000001000-id.event"}));
  // Keeping 2 removes the oldest reports and leaves the two newest.
  shell::crash::prune_spool(dir.path(), 2);
  EXPECT_EQ(names(),
            (std::vector<std::string>{"0000000000000200-id.event", "0000000000001000-id.event"}));
}
}  // namespace
