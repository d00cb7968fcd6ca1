// Fatal signals: a handler that writes a minimal record to the crash spool using only
// async-signal-safe calls and then lets the signal end the process; and the reader of that
// record for the next start.
#pragma once
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "crash/crash_host.hpp"

namespace crash {
inline constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// A record holds at most this many return addresses (after the faulting instruction, when
// known) and this many modules; a process of the shell maps a few hundred images.
inline constexpr size_t kMaxFrames = 128;
inline constexpr size_t kMaxModules = 1024;

struct SignalSpool {
  std::filesystem::path directory;
  std::string release;
  // Names the record of this process's crash, if it has one.
  std::string event_id;
  // Captured now: the handler cannot ask the loader.
  std::vector<Module> modules;
};

// Creates the spool directory and installs the handler for the five fatal signals; the
// calling thread gets its signal stack (others: common/signal_stack.hpp). After writing, the
// handler restores the default action and raises the signal again.
common::Status install_signal_handlers(const SignalSpool& spool);

// This crash was already reported another way: a fatal signal from now on writes nothing.
void suppress_signal_record();

struct SignalRecord {
  std::string event_id;
  uint64_t timestamp_ms = 0;
  std::string release;
  int signal = 0;
  uint64_t fault_address = 0;
  // The faulting instruction, when the handler knew it; it is then the first frame.
  bool first_frame_exact = false;
  std::vector<uint64_t> frames;  // innermost first
  std::vector<Module> modules;
};

// A record with more frames or modules than the handler writes is refused.
common::Result<SignalRecord> parse_signal_record(std::string_view text);

// "SIGSEGV" for 11; "signal <n>" for one without a name here.
std::string signal_name(int signal);
}  // namespace crash
