/*
 * Exercises crash reporting from the fault to the resolved names. Death tests install the signal
 * handlers in a child process and crash it in several ways; the parent then reads the one spooled
 * record and resolves its raw addresses against the files on disk. Other tests feed hand-written
 * records and a hand-built ELF file to the record reader and the symbolizer, and check the module
 * list, system information, and the naming and pruning of the spool. A module line whose build id
 * differs from its file's yields frames that keep their package but get no function name.
 */
#include "crash/crash_signals.hpp"

#include <gtest/gtest.h>

#include <elf.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <thread>

#include "common/signal_stack.hpp"
#include "crash/crash_host.hpp"
#include "crash/crash_spool.hpp"
#include "crash/elf_symbols.hpp"
#include "support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;
using test_support::TempDir;

// Not null, so that the undefined-behaviour checks of sanitizer builds let the fault happen.
int* volatile g_unmapped = reinterpret_cast<int*>(uintptr_t{16});

// Kept out of line so it has a frame of its own for the record to name. The write goes through the
// volatile pointer at address 16, which the record must report as its fault address.
[[gnu::noinline]] void crash_in_a_named_function() {
  *g_unmapped = 7;
}

// Volatile, so the compiler cannot drop the store that follows the call.
volatile int g_after_the_call = 0;

[[gnu::noinline]] void call_the_crash() {
  crash_in_a_named_function();
  g_after_the_call = 1;  // keeps this frame: no tail call
}

// The spooled report's filename must end in "-", this id and ".crash", and the parsed record must
// give it back as event_id.
const char* kId = "0123456789abcdef0123456789abcdef";

// Builds records with exactly kMaxFrames or kMaxModules lines, or one more. A count of zero gives
// an empty string.
std::string lines(std::string_view line, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += line;
  return out;
}

// The record names the faulting function and its caller, whichever thread faults: one that
// noted its stack when it started, or one that did not, where each frame is read through the
// kernel.
TEST(CrashSignalsDeathTest, AFaultLeavesARecordAndEndsByTheSignal) {
  // In the main-thread case call_the_crash never returns, so no thread is started. The two thread
  // cases differ only in whether the thread sets up its own signal stack first.
  enum class Where { MainThread, ThreadOfOurs, ThreadOfALibrary };
  for (Where where : {Where::MainThread, Where::ThreadOfOurs, Where::ThreadOfALibrary}) {
    SCOPED_TRACE(static_cast<int>(where));
    // A fresh directory for each case, so the check that exactly one report exists sees only this
    // case's crash.
    TempDir dir;
    fs::path spool = dir.path() / "crash-reports";
    // The block runs in a child process. If installing fails, _exit(3) ends the child with a
    // status instead of a signal, which fails the KilledBySignal(SIGSEGV) check.
    EXPECT_EXIT(
        {
          auto modules = crash::loaded_modules();
          if (!crash::install_signal_handlers({spool, "app@0.8.27", kId, modules})) _exit(3);
          if (where == Where::MainThread) call_the_crash();
          std::thread([where] {
            // Only the ThreadOfOurs case constructs the stack. The library-thread case faults with
            // none set up.
            std::optional<common::ThreadSignalStack> signal_stack;
            if (where == Where::ThreadOfOurs) signal_stack.emplace();
            call_the_crash();
          }).join();
        },
        testing::KilledBySignal(SIGSEGV), "");

    // Read in the parent after the child has died.
    auto reports = crash::spooled_reports(spool);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].filename().string().ends_with(std::string("-") + kId + ".crash"));
    auto record = crash::parse_signal_record(test_support::read_text(reports[0]));
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->event_id, kId);
    EXPECT_EQ(record->release, "app@0.8.27");
    EXPECT_EQ(record->signal, SIGSEGV);
    // The address held in g_unmapped.
    EXPECT_EQ(record->fault_address, 16u);
    // A SIGSEGV record carries the faulting instruction, so its first frame is that instruction
    // itself and not a return address.
    EXPECT_TRUE(record->first_frame_exact);
    ASSERT_FALSE(record->modules.empty());
    EXPECT_EQ(record->modules[0].path, fs::read_symlink("/proc/self/exe").string());

    // Resolved afterwards from the files on disk, as the next start does.
    auto frames = crash::symbolize(record->frames, record->modules, true);
    // frames[0] comes from the faulting instruction and frames[1] from the return address inside
    // call_the_crash. The names are demangled, with the anonymous namespace and the parameter
    // list.
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[0].function, "(anonymous namespace)::crash_in_a_named_function()");
    EXPECT_EQ(frames[0].package, record->modules[0].path);
    EXPECT_EQ(frames[1].function, "(anonymous namespace)::call_the_crash()");
  }
}

// Never set to false, so the recursion ends only by the fault. Because it is volatile, the
// compiler cannot treat the recursion as endless.
volatile bool g_deeper = true;

// Each level keeps a 1 KiB volatile array alive across the recursive call, since frame[0] is read
// after it returns. So every call uses at least 1 KiB of stack and cannot become a tail call.
[[gnu::noinline]] int overflow_the_stack(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  return (g_deeper ? overflow_the_stack(depth + 1) : 0) + frame[0];
}

// A stack overflow leaves no room for the handler on the thread's own stack.
TEST(CrashSignalsDeathTest, AStackOverflowOnAThreadOfOursLeavesARecord) {
  TempDir dir;
  fs::path spool = dir.path() / "crash-reports";
  EXPECT_EXIT(
      {
        if (!crash::install_signal_handlers({spool, "app@0.8.27", kId, {}})) _exit(3);
        std::thread([] {
          // Gives the handler a stack to run on once the thread's own stack is exhausted.
          common::ThreadSignalStack signal_stack;
          overflow_the_stack(0);
        }).join();
      },
      testing::KilledBySignal(SIGSEGV), "");
  auto reports = crash::spooled_reports(spool);
  ASSERT_EQ(reports.size(), 1u);
  auto record = crash::parse_signal_record(test_support::read_text(reports[0]));
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->signal, SIGSEGV);
  EXPECT_GT(record->frames.size(), 100u) << "the walk goes up the overflowed stack";
}

// A fault inside the handler, here an overflow of a signal stack too small for it, must end
// the process rather than leave it waiting for itself.
TEST(CrashSignalsDeathTest, AFaultInsideTheHandlerEndsTheProcess) {
  TempDir dir;
  fs::path spool = dir.path() / "crash-reports";
  // The alternate stack is size bytes above one PROT_NONE guard page. For example, with
  // MINSIGSTKSZ 2048 and 4096-byte pages, (2048 + 2048 + 4095) / 4096 * 4096 = 4096. std::abort
  // raises SIGABRT, and the handler runs into the guard page; the child must then die by SIGSEGV.
  // A failure in any setup step exits with status 3 instead.
  EXPECT_EXIT(
      {
        // Should the process hang, the alarm ends it and the test fails instead of timing out.
        ::alarm(30);
        // Room for the kernel's frame but not for the handler's buffers, with a page below
        // that faults.
        const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        const size_t size =
            (static_cast<size_t>(::sysconf(_SC_MINSIGSTKSZ)) + 2048 + page - 1) / page * page;
        auto* base = static_cast<char*>(::mmap(nullptr, page + size, PROT_READ | PROT_WRITE,
                                               MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (base == MAP_FAILED || ::mprotect(base, page, PROT_NONE) != 0) _exit(3);
        stack_t small{};
        small.ss_sp = base + page;
        small.ss_size = size;
        if (::sigaltstack(&small, nullptr) != 0) _exit(3);
        if (!crash::install_signal_handlers({spool, "app@0.8.27", kId, {}})) _exit(3);
        std::abort();
      },
      testing::KilledBySignal(SIGSEGV), "");
}

// suppress_signal_record after installing: std::abort still ends the child by SIGABRT, but no
// report reaches the spool.
TEST(CrashSignalsDeathTest, AnAlreadyReportedCrashWritesNothing) {
  TempDir dir;
  fs::path spool = dir.path() / "crash-reports";
  EXPECT_EXIT(
      {
        if (!crash::install_signal_handlers({spool, "app@0.8.27", kId, {}})) _exit(3);
        crash::suppress_signal_record();
        std::abort();
      },
      testing::KilledBySignal(SIGABRT), "");
  EXPECT_TRUE(crash::spooled_reports(spool).empty());
}

TEST(CrashSignals, RecordReaderRefusesBrokenRecords) {
  // A record starts with a fixed first line and needs at least event_id and signal.
  const std::string head = "pelmora crash record 1\nevent_id ab\n";
  struct Row {
    std::string text;
    const char* error;
  };
  // An empty or foreign first line is not a record, and a missing event_id or signal makes it
  // incomplete. Each malformed field has its own message: a frame without 0x, a module line
  // without its path, a timestamp with trailing letters. One line over kMaxFrames or kMaxModules
  // is refused.
  const Row rows[] = {
      {"", "not a crash record"},
      {"something else\nsignal 11\n", "not a crash record"},
      {head, "incomplete crash record"},
      {"pelmora crash record 1\nsignal 11\n", "incomplete crash record"},
      {head + "signal eleven\n", "bad signal"},
      {head + "signal 11\nframe 1234\n", "bad frame"},
      {head + "signal 11\nmodule 0x1 0x2 -\n", "bad module"},
      {head + "signal 11\ntimestamp_ms 12x\n", "bad timestamp"},
      {head + "signal 11\n" + lines("frame 0x10\n", crash::kMaxFrames + 1), "too many frames"},
      {head + "signal 11\n" + lines("module 0x1 0x2 - /lib\n", crash::kMaxModules + 1),
       "too many modules"},
  };
  for (const Row& row : rows) {
    auto record = crash::parse_signal_record(row.text);
    ASSERT_FALSE(record) << row.text;
    EXPECT_EQ(record.error(), row.error) << row.text;
  }
  // Without the faulting instruction every frame is a return address.
  auto cut = crash::parse_signal_record(head + "signal 6\nframe 0x10\nframe 0x2");
  ASSERT_TRUE(cut) << cut.error();
  EXPECT_EQ(cut->frames, (std::vector<uint64_t>{0x10, 0x2}));
  EXPECT_FALSE(cut->first_frame_exact);
  // As much as the handler writes is read.
  auto full = crash::parse_signal_record(head + "signal 11\npc 0x1\n" +
                                         lines("frame 0x10\n", crash::kMaxFrames) +
                                         lines("module 0x1 0x2 - /lib\n", crash::kMaxModules));
  ASSERT_TRUE(full) << full.error();
  // The pc line adds one frame on top of kMaxFrames frame lines, so a full record holds kMaxFrames
  // + 1 frames.
  EXPECT_EQ(full->frames.size(), crash::kMaxFrames + 1);
  EXPECT_EQ(full->modules.size(), crash::kMaxModules);
}

// A 64-bit ELF file with one loaded segment at 0x400000, a build id note and a symbol table,
// its headers at offsets that are no multiple of their alignment.
std::string elf_with_functions(std::string_view build_id_bytes) {
  // Symbol entries chosen to test lookup: inner lies inside outer, two aliases share one range,
  // one name is mangled, a_variable is data rather than code, and after_all starts at the end of
  // the mapped image.
  struct Function {
    const char* name;
    uint64_t start;
    uint64_t size;
    unsigned char type = STT_FUNC;
  };
  const Function functions[] = {
      {"outer", 0x401000, 0x100},       {"inner", 0x401040, 0x10},
      {"first_alias", 0x401200, 0x20},  {"second_alias", 0x401200, 0x20},
      {"_ZN2ns4workEv", 0x401300, 0x8}, {"a_variable", 0x401400, 0x100, STT_OBJECT},
      {"after_all", 0x402000, 0x10},
  };
  // The header is copied into these first bytes at the end, once the offsets of the program and
  // section headers are known.
  std::string out(sizeof(Elf64_Ehdr) + 1, '\0');  // one byte more: what follows is unaligned
  // Appends the raw bytes of value and returns the offset where they start.
  auto put = [&out](const auto& value) {
    size_t at = out.size();
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
    return at;
  };
  // Name size 4 covers "GNU" with its terminator. The descriptor is the build id bytes.
  Elf64_Nhdr note{4, static_cast<Elf64_Word>(build_id_bytes.size()), NT_GNU_BUILD_ID};
  const size_t note_at = put(note);
  out.append("GNU\0", 4);
  out.append(build_id_bytes);
  const size_t note_size = out.size() - note_at;

  // Both tables start with an empty entry at index 0, so the first real name sits at offset 1.
  std::string names(1, '\0');
  std::vector<Elf64_Sym> symbols(1);
  for (const Function& f : functions) {
    Elf64_Sym sym{};
    sym.st_name = static_cast<Elf64_Word>(names.size());
    sym.st_info = ELF64_ST_INFO(STB_GLOBAL, f.type);
    // Nonzero, so the symbols count as defined rather than undefined.
    sym.st_shndx = 1;
    sym.st_value = f.start;
    sym.st_size = f.size;
    symbols.push_back(sym);
    names += f.name;
    names += '\0';
  }
  const size_t symbols_at = out.size();
  for (const Elf64_Sym& sym : symbols) put(sym);
  const size_t names_at = out.size();
  out += names;

  Elf64_Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = ELFCLASS64;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_DYN;
  header.e_version = EV_CURRENT;
  header.e_ehsize = sizeof(Elf64_Ehdr);
  header.e_phentsize = sizeof(Elf64_Phdr);
  header.e_shentsize = sizeof(Elf64_Shdr);
  header.e_phoff = out.size();
  header.e_phnum = 2;
  Elf64_Phdr load{};
  load.p_type = PT_LOAD;
  load.p_vaddr = 0x400000;
  // Maps virtual 0x400000 to 0x403000 from file offset 0. An image loaded at base B therefore
  // places virtual address V at B + V - 0x400000.
  load.p_memsz = 0x3000;
  put(load);
  Elf64_Phdr notes{};
  notes.p_type = PT_NOTE;
  notes.p_offset = note_at;
  notes.p_filesz = note_size;
  put(notes);
  header.e_shoff = out.size();
  header.e_shnum = 3;
  // Null section at index 0. The symbol table is index 1 and names index 2 as its strings through
  // sh_link.
  put(Elf64_Shdr{});
  Elf64_Shdr symtab{};
  symtab.sh_type = SHT_SYMTAB;
  symtab.sh_offset = symbols_at;
  symtab.sh_size = symbols.size() * sizeof(Elf64_Sym);
  symtab.sh_entsize = sizeof(Elf64_Sym);
  symtab.sh_link = 2;
  put(symtab);
  Elf64_Shdr strtab{};
  strtab.sh_type = SHT_STRTAB;
  strtab.sh_offset = names_at;
  strtab.sh_size = names.size();
  put(strtab);
  std::memcpy(out.data(), &header, sizeof header);
  return out;
}

TEST(ElfSymbols, FunctionsAndBuildIdOfAFileWithUnalignedHeaders) {
  TempDir dir;
  const fs::path path = dir.path() / "libwork.so";
  test_support::write_text(path, elf_with_functions("\x01\x23\xab\xcd"));
  // The build id comes from the note found through the PT_NOTE program header, written as
  // lowercase hex.
  EXPECT_EQ(crash::file_build_id(path), "0123abcd");

  const uint64_t base = 0x7f0000000000;
  const std::vector<crash::Module> modules = {{path, base, 0x3000, "0123abcd"}};
  // Return addresses: the call before each is looked up.
  const std::vector<uint64_t> addresses = {0x1001, 0x1041, 0x1051, 0x1201, 0x1305, 0x1411, 0x2001};
  std::vector<uint64_t> in_image;
  for (uint64_t a : addresses) in_image.push_back(base + a);
  const auto frames = crash::symbolize(in_image, modules, false);
  // Each return address is looked up one byte earlier. 0x1001 gives 0x1000, in outer. 0x1041 gives
  // 0x1040, where the innermost symbol, inner, wins. 0x1051 gives 0x1050, just past inner's end,
  // so outer. 0x1201 gives first_alias, the first listed of the two aliases. 0x1305 is demangled
  // to ns::work(). 0x1411 falls in a data symbol, so it gets no name. 0x2001 gives after_all.
  const std::pair<std::string, uint64_t> expected[] = {
      {"outer", 0x1000},      {"inner", 0x1040}, {"outer", 0x1000},     {"first_alias", 0x1200},
      {"ns::work()", 0x1300}, {"", 0},           {"after_all", 0x2000},
  };
  ASSERT_EQ(frames.size(), std::size(expected));
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].package, path.string()) << i;
    EXPECT_EQ(frames[i].function, expected[i].first) << i;
    if (!expected[i].first.empty()) {
      EXPECT_EQ(frames[i].symbol_addr, base + expected[i].second) << i;
    }
  }
}

// A record may hold many module lines naming one file, under one name or another, each at its
// own image address: every line resolves against its own address, and the file is read once.
// A line of another build than the file's still gets no names.
TEST(ElfSymbols, ModuleLinesNamingOneFileReadItOnce) {
  TempDir dir;
  const fs::path path = dir.path() / "libwork.so";
  test_support::write_text(path, elf_with_functions("\x01\x23\xab\xcd"));
  const fs::path link = dir.path() / "libwork.so.1";
  fs::create_symlink(path.filename(), link);
  const fs::path other = dir.path() / "libother.so";
  test_support::write_text(other, elf_with_functions("\x45\x67\x89\x01"));

  // Read first: another build refused must not keep the file from the lines of its own.
  std::vector<crash::Module> modules = {{path, 0x7e0000000000, 0x3000, "00"},
                                        {other, 0x7d0000000000, 0x3000, "45678901"}};
  // The first address is in a line whose build id does not match, so it gets no name; the second
  // resolves in the other file at 0x7d0000001300.
  std::vector<uint64_t> addresses = {0x7e0000001041, 0x7d0000001305};
  // kMaxFrames more lines, alternating between the symlink and the file, with bases 0x10000 apart.
  // For example, i = 3 uses the link at 0x7f0000030000, and its address 0x7f0000031041 resolves to
  // inner at 0x7f0000031040.
  for (uint64_t i = 0; i < crash::kMaxFrames; ++i) {
    const uint64_t base = 0x7f0000000000 + i * 0x10000;
    modules.push_back({i % 2 ? link : path, base, 0x3000, "0123abcd"});
    addresses.push_back(base + 0x1041);  // in inner()
  }

  size_t files_read = 0;
  const auto frames = crash::symbolize(addresses, modules, false, &files_read);
  // One read for the file, shared by its two names and by the refused first line, and one read for
  // the other file.
  EXPECT_EQ(files_read, 2u);
  ASSERT_EQ(frames.size(), addresses.size());
  EXPECT_EQ(frames[0].package, path.string());
  EXPECT_EQ(frames[0].function, "");
  EXPECT_EQ(frames[1].function, "ns::work()");
  EXPECT_EQ(frames[1].symbol_addr, 0x7d0000001300u);
  for (size_t i = 2; i < frames.size(); ++i) {
    // The package is the module line's own path, so lines that name the link report the link.
    EXPECT_EQ(frames[i].package, modules[i].path) << i;
    EXPECT_EQ(frames[i].image_addr, modules[i].image_addr) << i;
    EXPECT_EQ(frames[i].function, "inner") << i;
    EXPECT_EQ(frames[i].symbol_addr, modules[i].image_addr + 0x1040) << i;
  }
}

TEST(CrashSignals, SignalNames) {
  EXPECT_EQ(crash::signal_name(SIGSEGV), "SIGSEGV");
  EXPECT_EQ(crash::signal_name(SIGBUS), "SIGBUS");
  EXPECT_EQ(crash::signal_name(SIGFPE), "SIGFPE");
  EXPECT_EQ(crash::signal_name(SIGILL), "SIGILL");
  EXPECT_EQ(crash::signal_name(SIGABRT), "SIGABRT");
  // Numbers without a known name are written as "signal" followed by the number.
  EXPECT_EQ(crash::signal_name(40), "signal 40");
}

TEST(CrashHost, ExecutableIsTheFirstModuleWithItsFilesBuildId) {
  auto modules = crash::loaded_modules();
  ASSERT_FALSE(modules.empty());
  EXPECT_EQ(modules[0].path, fs::read_symlink("/proc/self/exe").string());
  EXPECT_FALSE(modules[0].build_id.empty());
  // The executable's build id in the list matches what file_build_id reads from the file on disk.
  EXPECT_EQ(modules[0].build_id, crash::file_build_id(modules[0].path));
  EXPECT_GT(modules[0].image_size, 0u);
}

TEST(CrashHost, ImageReplacedOnDiskKeepsRawAddresses) {
  auto modules = crash::loaded_modules();
  auto stack = crash::capture_stack();
  ASSERT_FALSE(stack.empty());
  auto here = [](const std::vector<crash::Frame>& frames) {
    return std::ranges::find_if(frames, [](const crash::Frame& f) {
      return f.function.find("ImageReplacedOnDiskKeepsRawAddresses") != std::string::npos;
    });
  };
  auto frames = crash::symbolize(stack, modules, false);
  auto found = here(frames);
  ASSERT_NE(found, frames.end());
  EXPECT_EQ(found->package, modules[0].path);
  size_t index = static_cast<size_t>(found - frames.begin());

  // Stands in for a file on disk that is now a different build. Symbolizing then keeps the frame
  // count, order and package but drops every name.
  modules[0].build_id = "00";  // another build than the file now on disk
  frames = crash::symbolize(stack, modules, false);
  EXPECT_EQ(here(frames), frames.end());
  EXPECT_EQ(frames[index].function, "");
  EXPECT_EQ(frames[index].package, modules[0].path);
}

TEST(CrashHost, OsReleaseNameAndVersion) {
  crash::SystemInfo info;
  // Takes NAME and VERSION_ID with their quotes removed. PRETTY_NAME does not become os_name.
  crash::read_os_release(
      "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
      "VERSION_ID=\"12\"\nID=debian\n",
      info);
  EXPECT_EQ(info.os_name, "Debian GNU/Linux");
  EXPECT_EQ(info.os_version, "12");
  auto here = crash::system_info();
  EXPECT_FALSE(here.kernel_version.empty());
  EXPECT_FALSE(here.arch.empty());
  EXPECT_GT(here.memory_size, 0u);
}

TEST(CrashSpool, NamesSortOldestFirstAndUnfinishedFilesAreNoReports) {
  TempDir dir;
  for (uint64_t t : {30u, 1000u, 200u})
    test_support::write_text(dir.path() / crash::spool_name(t, "id", ".event"), "{}");
  test_support::write_text(dir.path() / crash::spool_name(100, "id", ".crash"), "x");
  test_support::write_text(dir.path() / (crash::spool_name(5, "id", ".crash") + ".tmp"), "");
  test_support::write_text(dir.path() / ".lock", "");
  // The time is zero-padded to 16 decimal digits, so sorting by name sorts by time.
  EXPECT_EQ(crash::spool_name(30, "id", ".event"), "0000000000000030-id.event");

  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& p : crash::spooled_reports(dir.path())) out.push_back(p.filename().string());
    return out;
  };
  // The .tmp file and .lock are not listed. The .crash and .event reports sort together by time.
  EXPECT_EQ(names(),
            (std::vector<std::string>{"0000000000000030-id.event", "0000000000000100-id.crash",
                                      "0000000000000200-id.event", "0000000000001000-id.event"}));
  // Keeps the two newest reports and removes the older ones.
  crash::prune_spool(dir.path(), 2);
  EXPECT_EQ(names(),
            (std::vector<std::string>{"0000000000000200-id.event", "0000000000001000-id.event"}));
}
}  // namespace
