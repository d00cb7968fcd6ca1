/*
 * Writes a crash record from inside a fatal-signal handler and reads such records back.
 * install_signal_handlers prepares everything the handler reads: the spool directory, the event
 * id, the head and module lines as ready strings, a warmed unwinder and a spare stack. It then
 * registers on_fatal_signal for each signal in kFatalSignals. On a signal, write_record streams
 * the record through SafeWriter into a .tmp file and renames it into place after fsync, then the
 * handler re-raises with the default action. parse_signal_record turns the same line format back
 * into a SignalRecord.
 */
#include "shell/crash_signals.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace shell::crash {
namespace {
// First line of every record; parse_signal_record rejects any text whose first line differs.
constexpr std::string_view kMagic = "pelmora crash record 1";
// g_frames is sized to this bound, so backtrace fills a buffer that already exists.
constexpr size_t kMaxFrames = 128;
constexpr size_t kAltStackSize = 64 * 1024;

// Everything the handler reads is prepared at install time and never changed afterwards.
char g_directory[PATH_MAX];
// Heap strings built once at install time; the handler only reads their data() and size().
std::string* g_head = nullptr;     // magic, event id and release lines
std::string* g_modules = nullptr;  // one "module" line per image
// Nul-terminated copy of the event id; install refuses ids that would not fit with their
// terminator.
char g_event_id[40];
void* g_frames[kMaxFrames];
// Set by suppress_signal_record; the handler then skips the record but still re-raises.
std::atomic<bool> g_suppressed{false};
// Only the first thread to enter the handler writes, and exchange makes that check and set one
// atomic step.
std::atomic<bool> g_entered{false};

// Buffered output to one descriptor with write(2) only.
class SafeWriter {
 public:
  explicit SafeWriter(int fd) : fd_(fd) {}
  ~SafeWriter() { flush(); }
  // Fills the buffer and flushes when it is full: with 1000 bytes buffered, a 100-byte put copies
  // 24, flushes, then copies the other 76.
  void put(const char* text, size_t size) {
    while (size > 0) {
      if (used_ == sizeof buf_) flush();
      size_t n = size < sizeof buf_ - used_ ? size : sizeof buf_ - used_;
      std::memcpy(buf_ + used_, text, n);
      used_ += n;
      text += n;
      size -= n;
    }
  }
  void put(const char* text) { put(text, std::strlen(text)); }
  // Digits are collected least significant first and written back in reverse: 255 gives "0xff".
  // Sixteen hex digits cover any 64-bit value.
  void hex(uint64_t value) {
    char digits[20];
    size_t n = 0;
    do {
      digits[n++] = "0123456789abcdef"[value & 0xf];
      value >>= 4;
    } while (value);
    put("0x");
    while (n) put(&digits[--n], 1);
  }
  // width pads with leading zeros: dec(7, 3) writes "007", and a number already wider is written
  // in full.
  void dec(uint64_t value, size_t width = 0) {
    char digits[24];
    size_t n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value);
    while (n < width && n < sizeof digits) digits[n++] = '0';
    while (n) put(&digits[--n], 1);
  }
  // Retries short writes; on an error or a zero-byte write it stops, and used_ is reset either
  // way, so the rest of the buffer is dropped.
  void flush() {
    size_t at = 0;
    while (at < used_) {
      ssize_t n = ::write(fd_, buf_ + at, used_ - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    used_ = 0;
  }

 private:
  int fd_;
  char buf_[1024];
  size_t used_ = 0;
};

// Formats into a fixed buffer: the spool path of this crash.
class PathBuilder {
 public:
  // Copies up to the last byte of the buffer and keeps it nul-terminated; text that does not fit
  // is cut off.
  void put(const char* text) {
    while (*text && size_ + 1 < sizeof buf_) buf_[size_++] = *text++;
    buf_[size_] = '\0';
  }
  // Always exactly 16 digits, zero-padded, so the names sort by time as plain text: 1234 becomes
  // 0000000000001234. Digits above the sixteenth are dropped.
  void dec16(uint64_t value) {
    char digits[16];
    for (int i = 15; i >= 0; --i) {
      digits[i] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    for (char c : digits) {
      const char one[2] = {c, '\0'};
      put(one);
    }
  }
  const char* c_str() const { return buf_; }

 private:
  char buf_[PATH_MAX] = {};
  size_t size_ = 0;
};

// Reads the interrupted instruction address from the signal context. It is 0 with no context or on
// targets other than x86-64 and AArch64, and 0 turns off the frame trimming in write_record.
uint64_t program_counter(void* context) {
  if (!context) return 0;
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return uc->uc_mcontext.pc;
#else
  (void)uc;
  return 0;
#endif
}

void write_record(int sig, const siginfo_t* info, void* context) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Milliseconds since the epoch: tv_sec 12 and tv_nsec 345678901 give 12345.
  uint64_t ms =
      static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;

  PathBuilder final_path;
  final_path.put(g_directory);
  final_path.put("/");
  final_path.dec16(ms);
  final_path.put("-");
  final_path.put(g_event_id);
  final_path.put(".crash");
  PathBuilder tmp_path;
  tmp_path.put(final_path.c_str());
  tmp_path.put(".tmp");

  // The .crash name appears only through the rename after fsync, so a reader never sees a partly
  // written record. If open fails, no record is written, but the handler still re-raises.
  int fd = ::open(tmp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  {
    // The writer's scope closes before fsync, so its destructor has flushed the buffer by then.
    SafeWriter out(fd);
    out.put(g_head->data(), g_head->size());
    out.put("timestamp_ms ");
    out.dec(ms);
    out.put("\nsignal ");
    out.dec(static_cast<uint64_t>(sig));
    out.put("\naddress ");
    out.hex(info ? reinterpret_cast<uint64_t>(info->si_addr) : 0);
    out.put("\n");
    // Captures into the preallocated g_frames; the unwinder was loaded at install time.
    int count = ::backtrace(g_frames, static_cast<int>(kMaxFrames));
    uint64_t pc = program_counter(context);
    // Frames above the faulting one belong to this handler and the kernel's trampoline.
    int first = 0;
    // If the pc is found among the captured frames, it gets its own pc line and every frame up to
    // it is skipped. Otherwise first stays 0 and all frames are written, including the handler's
    // own.
    for (int i = 0; i < count; ++i) {
      if (pc != 0 && reinterpret_cast<uint64_t>(g_frames[i]) == pc) {
        first = i + 1;
        out.put("pc ");
        out.hex(pc);
        out.put("\n");
        break;
      }
    }
    for (int i = first; i < count; ++i) {
      out.put("frame ");
      out.hex(reinterpret_cast<uint64_t>(g_frames[i]));
      out.put("\n");
    }
    out.put(g_modules->data(), g_modules->size());
  }
  ::fsync(fd);
  ::close(fd);
  ::rename(tmp_path.c_str(), final_path.c_str());
}

// Writes at most one record per process, then restores the default action and re-raises, so the
// signal ends the process as it would have without this handler.
void on_fatal_signal(int sig, siginfo_t* info, void* context) {
  // A second thread crashing meanwhile waits: the first one's re-raise ends the process.
  if (g_entered.exchange(true)) {
    for (;;) ::pause();
  }
  // write_record makes system calls that may change errno; the interrupted code sees its own value
  // again.
  int saved_errno = errno;
  if (!g_suppressed.load()) write_record(sig, info, context);
  // Without the default action restored, the re-raise would enter this handler again, and
  // g_entered would make that thread pause forever.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigemptyset(&fallback.sa_mask);
  ::sigaction(sig, &fallback, nullptr);
  errno = saved_errno;
  // Blocked until this handler returns; a fault raises itself again on return anyway.
  ::raise(sig);
}

// A newline inside a value would start a new line and break the format; each one becomes '?'.
std::string clean_line(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\n' || c == '\r') c = '?';
  return out;
}

// Needs the 0x prefix, at least one digit, and the whole text consumed: "0x1f" gives 31, while
// "0x" and "0x1g" fail.
bool parse_hex(std::string_view text, uint64_t& value) {
  if (!text.starts_with("0x")) return false;
  text.remove_prefix(2);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool parse_dec(std::string_view text, uint64_t& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Splits at the first space: for "a b c" it returns "a" and leaves "b c"; with no space it returns
// everything and leaves rest empty.
std::string_view next_word(std::string_view& rest) {
  size_t space = rest.find(' ');
  std::string_view word = rest.substr(0, space);
  rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  return word;
}
}  // namespace

// Run this before any fatal signal can arrive: until it returns, the globals the handler reads are
// not set.
common::Status install_signal_handlers(const SignalSpool& spool) {
  std::error_code ec;
  std::filesystem::create_directories(spool.directory, ec);
  if (ec) return common::fail(ec.message());
  std::string dir = spool.directory.string();
  if (dir.size() + 64 >= sizeof g_directory) return common::fail("spool path too long");
  // The id must fit with its terminator in g_event_id, so it can have at most 39 bytes.
  if (spool.event_id.size() >= sizeof g_event_id) return common::fail("event id too long");
  std::memcpy(g_directory, dir.c_str(), dir.size() + 1);
  std::memcpy(g_event_id, spool.event_id.c_str(), spool.event_id.size() + 1);

  // Kept for the life of the process: the handler may run at any time.
  g_head = new std::string(std::string(kMagic) + "\nevent_id " + spool.event_id + "\nrelease " +
                           clean_line(spool.release) + "\n");
  // Each line is "module 0x<addr> 0x<size> <build id or -> <path>". The path comes last, so the
  // parser can take the rest of the line even when the path holds spaces.
  std::ostringstream modules;
  for (const Module& m : spool.modules) {
    modules << "module 0x" << std::hex << m.image_addr << " 0x" << m.image_size << std::dec << ' '
            << (m.build_id.empty() ? "-" : m.build_id) << ' ' << clean_line(m.path) << '\n';
  }
  g_modules = new std::string(modules.str());

  // The first call loads the unwinder; later calls inside the handler then allocate nothing.
  void* warm[2];
  ::backtrace(warm, 2);

  // A stack overflow leaves no stack to run the handler on: give this thread a spare one.
  stack_t current{};
  // A spare stack is set up only if this thread has none. It covers only the installing thread,
  // and its memory is never freed.
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    stack_t spare{};
    spare.ss_sp = std::malloc(kAltStackSize);
    spare.ss_size = kAltStackSize;
    if (spare.ss_sp) ::sigaltstack(&spare, nullptr);
  }

  struct sigaction action {};
  action.sa_sigaction = &on_fatal_signal;
  // SA_SIGINFO supplies the siginfo and context that write_record reads; SA_ONSTACK runs the
  // handler on the spare stack.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  ::sigemptyset(&action.sa_mask);
  // Stops at the first signal that fails to register; the signals registered before it keep the
  // handler.
  for (int sig : kFatalSignals)
    if (::sigaction(sig, &action, nullptr) != 0) return common::fail(std::strerror(errno));
  return {};
}

void suppress_signal_record() {
  g_suppressed.store(true);
}

// The first line must match kMagic, and empty text fails too. Unknown keys are ignored. A repeated
// scalar key overwrites the earlier value, while frame and module lines accumulate. A signal and a
// non-empty event_id are required.
common::Result<SignalRecord> parse_signal_record(std::string_view text) {
  SignalRecord record;
  std::optional<uint64_t> pc;
  std::vector<uint64_t> returns;
  bool magic = false;
  bool have_signal = false;
  while (!text.empty()) {
    size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    if (!magic) {
      if (line != kMagic) return common::fail("not a crash record");
      magic = true;
      continue;
    }
    std::string_view rest = line;
    std::string_view key = next_word(rest);
    uint64_t n = 0;
    if (key == "event_id") {
      record.event_id = std::string(rest);
    } else if (key == "release") {
      record.release = std::string(rest);
    } else if (key == "timestamp_ms") {
      if (!parse_dec(rest, record.timestamp_ms)) return common::fail("bad timestamp");
    } else if (key == "signal") {
      // Values above 64 are refused before the cast to int.
      if (!parse_dec(rest, n) || n > 64) return common::fail("bad signal");
      record.signal = static_cast<int>(n);
      have_signal = true;
    } else if (key == "address") {
      if (!parse_hex(rest, record.fault_address)) return common::fail("bad address");
    } else if (key == "pc") {
      if (!parse_hex(rest, n)) return common::fail("bad pc");
      pc = n;
    } else if (key == "frame") {
      if (!parse_hex(rest, n)) return common::fail("bad frame");
      returns.push_back(n);
    } else if (key == "module") {
      Module m;
      std::string_view build_id;
      // A module line needs both hex fields, a build-id word and a non-empty path.
      if (!parse_hex(next_word(rest), m.image_addr) || !parse_hex(next_word(rest), m.image_size) ||
          (build_id = next_word(rest)).empty() || rest.empty())
        return common::fail("bad module");
      // "-" is how install_signal_handlers writes an empty build id.
      if (build_id != "-") m.build_id = std::string(build_id);
      m.path = std::string(rest);
      record.modules.push_back(std::move(m));
    }
  }
  if (!magic) return common::fail("not a crash record");
  if (!have_signal || record.event_id.empty()) return common::fail("incomplete crash record");
  // The exact pc goes first, and first_frame_exact tells symbolize not to step it back by one as
  // it does for return addresses.
  if (pc) record.frames.push_back(*pc);
  record.first_frame_exact = pc.has_value();
  record.frames.insert(record.frames.end(), returns.begin(), returns.end());
  return record;
}

std::string signal_name(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "signal " + std::to_string(sig);
  }
}
}  // namespace shell::crash
