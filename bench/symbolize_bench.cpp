// Symbolizing a record of 128 frames whose 128 module lines all name one large library, against
// the same frames in one module line; the two alternate over the rounds.
//   build/bench/symbolize_bench [library] [rounds]
// Without a library, the first of a few big system libraries that exists, else this program.
#include <elf.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "crash/crash_signals.hpp"
#include "crash/elf_symbols.hpp"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string default_library() {
  // The first path here that exists as a regular file wins.
  const char* candidates[] = {
      "/usr/lib/x86_64-linux-gnu/libLLVM-16.so.1",
      "/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1",
      "/usr/lib/x86_64-linux-gnu/libLLVM-14.so.1",
      "/usr/lib/x86_64-linux-gnu/libwebkit2gtk-4.1.so.0",
  };
  for (const char* path : candidates) {
    std::error_code ec;
    // The error_code overload reports a missing path as false instead of throwing.
    if (fs::is_regular_file(path, ec)) return path;
  }
  // Without any candidate the bench symbolizes frames in its own executable.
  return fs::read_symlink("/proc/self/exe").string();
}

struct Stack {
  std::vector<uint64_t> frames;
  std::vector<crash::Module> modules;
};

// The image's size, and where its code (the executable segment) lies from the image's start.
struct Layout {
  // Offset of the first executable load segment from the lowest load address.
  uint64_t code = 0;
  uint64_t code_size = 0;
  uint64_t size = 0;
};

// Reads the ELF header and program headers; any short read, missing ELF magic or non-64-bit class
// yields nullopt.
std::optional<Layout> layout(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Elf64_Ehdr header{};
  if (!in.read(reinterpret_cast<char*>(&header), sizeof header) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
    return std::nullopt;
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  in.seekg(static_cast<std::streamoff>(header.e_phoff));
  if (!in.read(reinterpret_cast<char*>(segments.data()),
               static_cast<std::streamsize>(segments.size() * sizeof(Elf64_Phdr))))
    return std::nullopt;
  uint64_t low = UINT64_MAX;
  uint64_t high = 0;
  Layout out;
  // Load segments at 0x0 (0x1000 bytes) and 0x1000 (executable, 0x5000 bytes) give code 0x1000,
  // code_size 0x5000 and size 0x6000 once rebased.
  for (const Elf64_Phdr& ph : segments) {
    if (ph.p_type != PT_LOAD) continue;
    low = std::min(low, ph.p_vaddr);
    high = std::max(high, ph.p_vaddr + ph.p_memsz);
    // Only the first executable load segment is taken as the code.
    if ((ph.p_flags & PF_X) && out.code_size == 0) {
      out.code = ph.p_vaddr;
      out.code_size = ph.p_memsz;
    }
  }
  // Rejects images with no load segment (high stays 0) or no executable one.
  if (high <= low || out.code_size == 0) return std::nullopt;
  out.code -= low;
  out.size = high - low;
  return out;
}

// Frames spread over the code; each in a module line of its own, or all in one.
Stack stack(const std::string& library, const Layout& image, bool line_per_frame) {
  // The build id is read once and shared by every module line.
  const std::string build_id = crash::file_build_id(library);
  // Bases 4 GiB apart keep the module lines from overlapping for any image smaller than that.
  constexpr uint64_t kStride = uint64_t{1} << 32;
  Stack s;
  for (uint64_t i = 0; i < crash::kMaxFrames; ++i) {
    const uint64_t base = 0x100000000000 + (line_per_frame ? i * kStride : 0);
    // With one line per frame there are kMaxFrames module lines for the same library; otherwise
    // only frame 0 adds the single line.
    if (line_per_frame || i == 0) s.modules.push_back({library, base, image.size, build_id});
    // Frames are spread evenly over the code, one byte past each step's start: frame i lies at
    // base + code + 1 + code_size * i / kMaxFrames, so with code_size 0x5000 and 128 frames, frame
    // 64 lands at base + code + 0x2801.
    s.frames.push_back(base + image.code + 1 + image.code_size * i / crash::kMaxFrames);
  }
  return s;
}

double seconds(const Stack& s, size_t& named, size_t& files_read) {
  const auto start = Clock::now();
  // Only this call is timed; files_read comes back through the pointer.
  const auto frames = crash::symbolize(s.frames, s.modules, false, &files_read);
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  // A frame counts as named when symbolize gave it a function name, counted after the clock stops.
  named = static_cast<size_t>(
      std::ranges::count_if(frames, [](const crash::Frame& f) { return !f.function.empty(); }));
  return took;
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  const size_t n = values.size();
  // An even count averages the two middle values; rounds is at least 1, so the list is never empty
  // here.
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
}  // namespace

int main(int argc, char** argv) {
  const std::string library = argc > 1 ? argv[1] : default_library();
  // At least one round, 11 by default.
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 11;
  const auto image = layout(library);
  std::error_code ec;
  // The file size is used only in the printed heading.
  const uint64_t size = fs::file_size(library, ec);
  if (!image || ec) {
    std::fprintf(stderr, "not a 64-bit ELF image: %s\n", library.c_str());
    return 1;
  }
  const Stack many = stack(library, *image, true);
  const Stack one = stack(library, *image, false);
  std::printf("%s (%.1f MiB), %zu frames\n", library.c_str(), static_cast<double>(size) / (1 << 20),
              many.frames.size());
  std::vector<double> many_times;
  std::vector<double> one_times;
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    size_t named_many = 0;
    size_t named_one = 0;
    size_t read_many = 0;
    size_t read_one = 0;
    // Which goes first alternates too.
    double t_many = 0;
    double t_one = 0;
    // Odd rounds time the single line first and even rounds the many lines first, so neither
    // always runs on a colder cache.
    if (round % 2) {
      t_one = seconds(one, named_one, read_one);
      t_many = seconds(many, named_many, read_many);
    } else {
      t_many = seconds(many, named_many, read_many);
      t_one = seconds(one, named_one, read_one);
    }
    many_times.push_back(t_many);
    one_times.push_back(t_one);
    // The per-round ratio is kept so that its median can be printed besides the two times'
    // medians, which need not agree with their ratio.
    ratios.push_back(t_many / t_one);
    std::printf(
        "round %d: %zu lines %.1f ms (%zu named, %zu files read), 1 line %.1f ms (%zu named, "
        "%zu files read), ratio %.2f\n",
        round + 1, many.modules.size(), t_many * 1e3, named_many, read_many, t_one * 1e3, named_one,
        read_one, t_many / t_one);
  }
  std::printf("median: %zu lines %.1f ms, 1 line %.1f ms, ratio %.2f\n", many.modules.size(),
              median(many_times) * 1e3, median(one_times) * 1e3, median(ratios));
  return 0;
}
