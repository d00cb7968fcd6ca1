// A directory for the files a crash harness reads, kept for the whole run: it holds a FIFO,
// and "@dir" in an input stands for its path.
#pragma once
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "support/temp_dir.hpp"

struct ScratchDir {
  test_support::TempDir dir;
  ScratchDir() { ::mkfifo((dir.path() / "fifo").c_str(), 0600); }

  std::string with_dir(std::string_view text) const {
    std::string out;
    for (size_t at = 0; at < text.size();) {
      const size_t next = text.find("@dir", at);
      out.append(text.substr(at, next - at));
      if (next == std::string_view::npos) break;
      out += dir.path().string();
      at = next + 4;
    }
    return out;
  }
};
