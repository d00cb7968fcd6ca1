// Function names for code addresses, read from the symbol tables of the ELF files on disk, so
// that a crash of an earlier run can be resolved as well as one of this run.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "crash/crash_host.hpp"

namespace crash {
struct Frame {
  uint64_t instruction_addr = 0;
  std::string package;  // the module's path; empty when no known module holds the address
  uint64_t image_addr = 0;
  std::string function;  // demangled; empty when no symbol covers the address
  uint64_t symbol_addr = 0;
};

// Resolves `addresses` (innermost first) against `modules`. They are return addresses, so the
// call just before each is looked up; with `first_is_exact` the first is the faulting
// instruction itself. A module whose file now has another build id keeps its raw addresses.
// `files_read`, when given, is set to how many files were read (each at most once).
std::vector<Frame> symbolize(std::span<const uint64_t> addresses, std::span<const Module> modules,
                             bool first_is_exact, size_t* files_read = nullptr);

// The GNU build id of an ELF file (lower-case hex), or empty.
std::string file_build_id(const std::string& path);

// The GNU build id among a segment's ELF notes (lower-case hex), or empty.
std::string build_id_in_notes(std::span<const unsigned char> notes);
}  // namespace crash
