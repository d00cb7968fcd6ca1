// The files of an executable swap: the machine check of a downloaded executable, and the
// settlement at start-up, which reads the swap marker and adds the address of a swap that
// never reached the launcher to the list of refused addresses. Every address refused before
// stays refused, a single-line address added is refused, and the executable's path always
// holds the running or the previous file.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "common/utf8.hpp"
#include "update/shell_files.hpp"
#include "update/shell_update.hpp"

namespace {
namespace fs = std::filesystem;

// A scratch directory for one input, in memory where there is such a place: the settlement
// flushes what it writes. A fuzzing run ends without destructors, so none outlives its input.
struct Scratch {
  fs::path dir;
  Scratch() {
    std::error_code ec;
    const fs::path base =
        fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string name = (base / "pelmora-fuzz-XXXXXX").string();
    FUZZ_CHECK(::mkdtemp(name.data()));
    dir = name;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each line as the list may hold it: with and without a carriage return before its feed. A
// last line without a line feed that ends in a carriage return is left out, wherever the same
// text appears: once a line feed follows it, that carriage return is part of the line end.
std::vector<std::string> candidate_lines(std::string_view list) {
  const size_t last_feed = list.rfind('\n');
  const std::string_view last =
      last_feed == std::string_view::npos ? list : list.substr(last_feed + 1);
  const std::string_view dropped = last.ends_with('\r') ? last : std::string_view();
  std::vector<std::string> lines;
  auto add = [&](std::string_view line) {
    if (dropped.empty() || line != dropped) lines.emplace_back(line);
  };
  while (!list.empty()) {
    const size_t end = list.find('\n');
    const std::string_view line = list.substr(0, end);
    add(line);
    if (line.ends_with('\r')) add(line.substr(0, line.size() - 1));
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return lines;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  FUZZ_CHECK(update::is_for_this_machine(input) == (input.size() >= 20 &&
                                                    input.starts_with("\x7f"
                                                                      "ELF") &&
                                                    input[18] == 62 && input[19] == 0));

  // The marker, then the list after the first NUL byte, if there is one.
  const size_t cut = input.find('\0');
  const std::string_view marker = input.substr(0, cut);
  const std::string_view list = cut == std::string_view::npos ? "" : input.substr(cut + 1);

  const Scratch scratch;
  const fs::path run = scratch.dir / "run";
  const fs::path bundles = run / "bundles";
  const fs::path exe = run / "app" / "Game.AppImage";
  write(exe, "running");
  write(update::shell_sibling(exe, "old"), "previous");
  write(bundles / update::kShellPending, marker);
  if (cut != std::string_view::npos) write(bundles / update::kShellFailed, list);

  std::vector<std::string> refused;
  for (auto& line : candidate_lines(list))
    if (update::failed_before(bundles, line)) refused.push_back(std::move(line));

  const auto restored = update::settle_shell_in(bundles, exe);

  for (const auto& line : refused) FUZZ_CHECK(update::failed_before(bundles, line));
  const std::string now = read(exe);
  FUZZ_CHECK(now == (restored ? "previous" : "running"));
  if (!common::utf8::valid(marker)) return 0;
  const size_t feed = marker.find('\n');
  const std::string_view state = marker.substr(0, feed);
  const std::string_view address =
      feed == std::string_view::npos ? std::string_view() : marker.substr(feed + 1);
  if (state == "swapped") {
    FUZZ_CHECK(!restored);
    FUZZ_CHECK(read(bundles / update::kShellPending) == "started\n" + std::string(address));
  } else {
    FUZZ_CHECK(restored);
    FUZZ_CHECK(!fs::exists(bundles / update::kShellPending));
    if (!address.empty() && !address.contains('\n') && !address.ends_with('\r'))
      FUZZ_CHECK(update::failed_before(bundles, address));
  }
  return 0;
}
