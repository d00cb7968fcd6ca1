#include "crash/crash_signals.hpp"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <span>
#include <sstream>

#include "common/signal_stack.hpp"

namespace crash {
namespace {
using common::StackBounds;
constexpr std::string_view kMagic = "pelmora crash record 1";
// How long a thread that crashes while another writes its record waits for that one to end
// the process, in steps of 10 ms.
constexpr int kOtherWriterSteps = 500;

// Everything the handler reads is prepared at install time and never changed afterwards.
char g_directory[PATH_MAX];
std::string* g_head = nullptr;     // magic, event id and release lines
std::string* g_modules = nullptr;  // one "module" line per image
char g_event_id[40];
uintptr_t g_frames[kMaxFrames];
std::atomic<bool> g_suppressed{false};
// The thread writing a record; 0 before any fatal signal.
std::atomic<pid_t> g_writer{0};

// Buffered output to one descriptor with write(2) only.
class SafeWriter {
 public:
  explicit SafeWriter(int fd) : fd_(fd) {}
  ~SafeWriter() { flush(); }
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
  void put(const char* text) {
    while (*text && size_ + 1 < sizeof buf_) buf_[size_++] = *text++;
    buf_[size_] = '\0';
  }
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

// The interrupted code's instruction, stack and frame pointers.
struct Interrupted {
  uintptr_t pc = 0;
  uintptr_t sp = 0;
  uintptr_t fp = 0;
};

Interrupted interrupted(void* context) {
  Interrupted at;
  if (!context) return at;
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  at.pc = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
  at.sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
  at.fp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RBP]);
#elif defined(__aarch64__)
  at.pc = uc->uc_mcontext.pc;
  at.sp = uc->uc_mcontext.sp;
  at.fp = uc->uc_mcontext.regs[29];
#else
  (void)uc;
#endif
  return at;
}

// Memory read through the kernel, which answers an error where nothing is mapped instead of
// faulting.
bool read_memory(uintptr_t address, void* out, size_t size) {
  iovec local{out, size};
  iovec remote{reinterpret_cast<void*>(address), size};
  return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

// The part of the thread's stack in use by the interrupted code, or none known: a stack
// pointer outside the noted stack means the code ran on another one.
StackBounds stack_in_use(const Interrupted& at) {
  StackBounds stack = common::noted_stack();
  if (stack.high == 0 || at.sp < stack.low || at.sp >= stack.high) return {};
  stack.low = at.sp;
  return stack;
}

// One word of the stack: inside the known part directly, elsewhere through the kernel.
[[gnu::no_sanitize_address]] bool read_word(uintptr_t address, const StackBounds& stack,
                                            uintptr_t& out) {
  if (address % sizeof out != 0) return false;
  if (stack.high == 0) return read_memory(address, &out, sizeof out);
  if (address < stack.low || address > stack.high - sizeof out) return false;
  out = *reinterpret_cast<const volatile uintptr_t*>(address);
  return true;
}

// A function that needs no stack frame (a small leaf) sets up no frame pointer either, so the
// walk would skip its caller, whose return address is then the word at the stack pointer. It
// is taken when the instruction before it is a direct call of code at or just before the
// faulting one.
uintptr_t frameless_caller(const Interrupted& at, const StackBounds& stack) {
#if defined(__x86_64__)
  constexpr uintptr_t kLeafSpan = 4096;
  uintptr_t ret = 0;
  unsigned char call[5];
  if (at.sp == 0 || !read_word(at.sp, stack, ret) || ret < sizeof call ||
      !read_memory(ret - sizeof call, call, sizeof call) || call[0] != 0xe8)
    return 0;
  int32_t offset = 0;
  std::memcpy(&offset, call + 1, sizeof offset);
  uintptr_t target = ret + static_cast<uintptr_t>(static_cast<intptr_t>(offset));
  return target <= at.pc && at.pc - target < kLeafSpan ? ret : 0;
#else
  (void)at;
  (void)stack;
  return 0;
#endif
}

// Return addresses from the interrupted code outwards, along the chain of frame records (saved
// frame pointer, then return address). A bad chain ends the walk: every record must be
// aligned, lie above the previous one (stacks grow down) and be readable.
size_t walk_frames(const Interrupted& at, uintptr_t* out, size_t max) {
  const StackBounds stack = stack_in_use(at);
  size_t n = 0;
  if (uintptr_t caller = frameless_caller(at, stack); caller != 0 && n < max) out[n++] = caller;
  uintptr_t fp = at.fp;
  uintptr_t floor = at.sp;
  while (n < max && fp != 0 && fp % sizeof(uintptr_t) == 0 && fp >= floor) {
    uintptr_t next = 0;
    uintptr_t ret = 0;
    if (!read_word(fp, stack, next) || !read_word(fp + sizeof(uintptr_t), stack, ret) || ret == 0)
      break;
    out[n++] = ret;
    floor = fp + 2 * sizeof(uintptr_t);
    fp = next;
  }
  return n;
}

void write_record(int sig, const siginfo_t* info, void* context) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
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

  int fd = ::open(tmp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  {
    SafeWriter out(fd);
    out.put(g_head->data(), g_head->size());
    out.put("timestamp_ms ");
    out.dec(ms);
    out.put("\nsignal ");
    out.dec(static_cast<uint64_t>(sig));
    out.put("\naddress ");
    out.hex(info ? reinterpret_cast<uint64_t>(info->si_addr) : 0);
    out.put("\n");
    Interrupted at = interrupted(context);
    if (at.pc != 0) {
      out.put("pc ");
      out.hex(at.pc);
      out.put("\n");
    }
    size_t count = walk_frames(at, g_frames, kMaxFrames);
    for (size_t i = 0; i < count; ++i) {
      out.put("frame ");
      out.hex(g_frames[i]);
      out.put("\n");
    }
    out.put(g_modules->data(), g_modules->size());
  }
  ::fsync(fd);
  ::close(fd);
  ::rename(tmp_path.c_str(), final_path.c_str());
}

// Ends the process by `sig` from inside its handler, where it is blocked.
void end_by_default(int sig) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigemptyset(&fallback.sa_mask);
  ::sigaction(sig, &fallback, nullptr);
  sigset_t only;
  ::sigemptyset(&only);
  ::sigaddset(&only, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
}

void on_fatal_signal(int sig, siginfo_t* info, void* context) {
  const pid_t self = ::gettid();
  pid_t writer = 0;
  if (!g_writer.compare_exchange_strong(writer, self)) {
    // Entered again on the writing thread, by a signal the mask did not hold back: the record
    // cannot be written, and the process ends now.
    if (writer == self) end_by_default(sig);
    // Another thread writes its record and then ends the process; should it not get there,
    // this one ends it.
    for (int i = 0; i < kOtherWriterSteps; ++i) {
      timespec step{0, 10 * 1000 * 1000};
      ::nanosleep(&step, nullptr);
    }
    end_by_default(sig);
    return;
  }
  int saved_errno = errno;
  if (!g_suppressed.load()) write_record(sig, info, context);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigemptyset(&fallback.sa_mask);
  ::sigaction(sig, &fallback, nullptr);
  errno = saved_errno;
  // Blocked until this handler returns; a fault raises itself again on return anyway.
  ::raise(sig);
}

std::string clean_line(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\n' || c == '\r') c = '?';
  return out;
}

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

std::string_view next_word(std::string_view& rest) {
  size_t space = rest.find(' ');
  std::string_view word = rest.substr(0, space);
  rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  return word;
}
}  // namespace

common::Status install_signal_handlers(const SignalSpool& spool) {
  std::error_code ec;
  std::filesystem::create_directories(spool.directory, ec);
  if (ec) return common::fail(ec.message());
  std::string dir = spool.directory.string();
  if (dir.size() + 64 >= sizeof g_directory) return common::fail("spool path too long");
  if (spool.event_id.size() >= sizeof g_event_id) return common::fail("event id too long");
  std::memcpy(g_directory, dir.c_str(), dir.size() + 1);
  std::memcpy(g_event_id, spool.event_id.c_str(), spool.event_id.size() + 1);

  // Kept for the life of the process: the handler may run at any time.
  g_head = new std::string(std::string(kMagic) + "\nevent_id " + spool.event_id + "\nrelease " +
                           clean_line(spool.release) + "\n");
  std::ostringstream modules;
  for (const Module& m :
       std::span(spool.modules).first(std::min(spool.modules.size(), kMaxModules))) {
    modules << "module 0x" << std::hex << m.image_addr << " 0x" << m.image_size << std::dec << ' '
            << (m.build_id.empty() ? "-" : m.build_id) << ' ' << clean_line(m.path) << '\n';
  }
  g_modules = new std::string(modules.str());

  // The installing thread keeps its signal stack for the life of the process.
  static common::ThreadSignalStack* installing_thread = new common::ThreadSignalStack;
  (void)installing_thread;

  struct sigaction action {};
  action.sa_sigaction = &on_fatal_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // Another fatal signal while the handler runs, such as a fault of its own, then ends the
  // process at once instead of entering it again.
  ::sigemptyset(&action.sa_mask);
  for (int sig : kFatalSignals) ::sigaddset(&action.sa_mask, sig);
  for (int sig : kFatalSignals)
    if (::sigaction(sig, &action, nullptr) != 0) return common::fail(std::strerror(errno));
  return {};
}

void suppress_signal_record() {
  g_suppressed.store(true);
}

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
      if (returns.size() == kMaxFrames) return common::fail("too many frames");
      returns.push_back(n);
    } else if (key == "module") {
      Module m;
      std::string_view build_id;
      if (!parse_hex(next_word(rest), m.image_addr) || !parse_hex(next_word(rest), m.image_size) ||
          (build_id = next_word(rest)).empty() || rest.empty())
        return common::fail("bad module");
      if (record.modules.size() == kMaxModules) return common::fail("too many modules");
      if (build_id != "-") m.build_id = std::string(build_id);
      m.path = std::string(rest);
      record.modules.push_back(std::move(m));
    }
  }
  if (!magic) return common::fail("not a crash record");
  if (!have_signal || record.event_id.empty()) return common::fail("incomplete crash record");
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
}  // namespace crash
