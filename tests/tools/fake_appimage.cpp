// Stands in for the AppImage in executable-swap tests: appends one JSON line to the file named
// by FAKE_APPIMAGE_LOG with the tag found after the last "\nfake-appimage-tag:" in its own file,
// its arguments and its parent's pid, then exits 0.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

int main(int argc, char** argv) {
  std::ifstream self("/proc/self/exe", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(self), {}};
  const std::string marker = "\nfake-appimage-tag:";
  std::string tag;
  if (const size_t at = bytes.rfind(marker); at != std::string::npos) {
    const size_t from = at + marker.size();
    tag = bytes.substr(from, bytes.find('\n', from) - from);
  }
  nlohmann::json line = {{"tag", tag},
                         {"argv", std::vector<std::string>(argv, argv + argc)},
                         {"ppid", static_cast<long>(::getppid())}};
  const char* log = std::getenv("FAKE_APPIMAGE_LOG");
  if (!log) return 2;
  const std::string text = line.dump() + "\n";
  const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    return 1;
  ::close(fd);
  return 0;
}
