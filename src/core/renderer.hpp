// Whether the web view must avoid its DMABUF renderer on this machine.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace linux_webkit {
inline constexpr std::string_view kVariable = "WEBKIT_DISABLE_DMABUF_RENDERER";

// What the decision reads and changes of the machine; tests pass their own.
struct Host {
  std::function<bool(std::string_view name)> has_env;
  std::function<void(std::string_view name, std::string_view value)> set_env;
  std::function<bool(const std::filesystem::path&)> exists;
  std::function<std::optional<std::string>(const std::filesystem::path&)> read_file;
  std::function<void(std::string_view text)> write_stderr;
};

// The process's own environment, files and standard error.
Host system_host();

// The reason to avoid DMABUF, or none. Reads nothing when the user set the variable.
std::optional<std::string_view> reason(const Host& host);

// Sets the variable to "1" and writes one notice line when there is a reason.
void apply(const Host& host);
// Runs first in the process, before any other thread exists.
void apply();
}  // namespace linux_webkit
