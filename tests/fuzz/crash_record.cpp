// A signal record read and resolved against its modules. "@dir" in the record names a
// directory that holds the file the input carries after its first NUL byte ("@dir/module.so"),
// a FIFO ("@dir/fifo") and nothing else. Every frame keeps its address, and one resolved in a
// module names a module that holds it.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "crash/crash_signals.hpp"
#include "crash/elf_symbols.hpp"
#include "scratch_dir.hpp"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ScratchDir scratch;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const fs::path module = scratch.dir.path() / "module.so";
  test_support::write_text(module,
                           std::string(nul == std::string_view::npos ? "" : input.substr(nul + 1)));
  (void)crash::file_build_id(module);

  auto record = crash::parse_signal_record(scratch.with_dir(input.substr(0, nul)));
  if (!record) return 0;
  FUZZ_CHECK(!record->event_id.empty());
  FUZZ_CHECK(record->frames.size() <= crash::kMaxFrames + 1);
  FUZZ_CHECK(record->modules.size() <= crash::kMaxModules);
  const auto frames = crash::symbolize(record->frames, record->modules, record->first_frame_exact);
  FUZZ_CHECK(frames.size() == record->frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    const crash::Frame& f = frames[i];
    FUZZ_CHECK(f.instruction_addr == record->frames[i]);
    FUZZ_CHECK(f.function.empty() || !f.package.empty());
    if (f.package.empty()) continue;
    FUZZ_CHECK(std::ranges::any_of(record->modules, [&](const crash::Module& m) {
      return m.path == f.package && m.image_addr == f.image_addr &&
             f.instruction_addr - m.image_addr < m.image_size;
    }));
  }
  return 0;
}
