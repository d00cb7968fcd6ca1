// The file work of an executable swap and of its settlement at start-up.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/atomic_file.hpp"
#include "common/log.hpp"
#include "common/posix_file.hpp"
#include "common/utf8.hpp"
#include "update/shell_files.hpp"
#include "update/shell_update.hpp"

namespace update {
namespace fs = std::filesystem;
using common::fail;
using common::Result;
using common::Status;

namespace {
void step_done(const StepHook& step, std::string_view name) {
  if (step) step(name);
}

bool renamed(const fs::path& from, const fs::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// A rename is durable only once its directory is flushed. Some file systems cannot flush a
// directory; the swap goes on without it.
void sync_directory_of(const fs::path& file) {
  const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
  common::ignore(common::fsync_directory(dir), "the rename stands, only its durability is less");
}

// Gives `kept` the file now at `path`, leaving `path` in place when the file system can link;
// otherwise moves it. True when linked, false when moved, the OS error when neither worked.
Result<bool> keep_as(const fs::path& path, const fs::path& kept) {
  if (::link(path.c_str(), kept.c_str()) == 0) return true;
  if (renamed(path, kept)) return false;
  return fail(common::os_error(errno));
}
}  // namespace

bool is_for_this_machine(std::string_view bytes) {
  if (bytes.size() < 20 || !bytes.starts_with("\x7f"
                                              "ELF"))
    return false;
  const auto lo = static_cast<unsigned char>(bytes[18]);
  const auto hi = static_cast<unsigned char>(bytes[19]);
  return (lo | (hi << 8)) == 62;
}

bool failed_before(const std::optional<fs::path>& bundles, std::string_view url) {
  if (!bundles) return false;
  auto text = common::read_file(*bundles / kShellFailed, common::FileKinds::regular_only);
  if (!text || !common::utf8::valid(*text)) return false;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line == url) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

Status stage_shell(std::string_view bytes, const fs::path& new_path, const StepHook& step) {
  remove_shell(new_path);
  if (!is_for_this_machine(bytes)) return fail("the new executable is not for this machine");
  auto fd = common::open_file(new_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (!fd) return fail("write new executable: " + fd.error());
  Status written = common::write_all(fd->get(), bytes);
  if (written && ::fsync(fd->get()) != 0) written = fail(common::os_error(errno));
  if (!written) return fail("write new executable: " + written.error());
  step_done(step, "written");
  // The mode is flushed too: after a crash the file at the executable's path must still run.
  if (::chmod(new_path.c_str(), 0755) != 0 || ::fsync(fd->get()) != 0)
    return fail("make new executable runnable: " + common::os_error(errno));
  return {};
}

Result<fs::path> swap_shell(std::string_view bytes, const std::optional<fs::path>& bundles,
                            std::string_view url, const StepHook& step) {
  const char* image = std::getenv("APPIMAGE");
  std::error_code kind;
  if (!image || !fs::is_regular_file(image, kind))
    return fail("this build has no executable file to replace");
  const fs::path executable = image;
  const fs::path fresh = shell_sibling(executable, "new");
  const fs::path old = shell_sibling(executable, "old");

  PELMORA_TRY(stage_shell(bytes, fresh, step));
  step_done(step, "staged");
  remove_shell(old);

  auto linked = keep_as(executable, old);
  if (!linked) {
    remove_shell(fresh);
    return fail("move running executable aside: " + linked.error());
  }
  step_done(step, "kept");

  if (!renamed(fresh, executable)) {
    const std::string error = common::os_error(errno);
    if (*linked)
      remove_shell(old);
    else
      (void)renamed(old, executable);
    remove_shell(fresh);
    return fail("put new executable in place: " + error);
  }
  // The new file is on disk (staging flushed it); so must be its name before the marker.
  sync_directory_of(executable);
  step_done(step, "replaced");

  Status marked =
      bundles ? common::write_file_atomic(*bundles / kShellPending, "swapped\n" + std::string(url))
              : fail("no place to keep bundles");
  if (!marked) {
    // One rename puts the previous file back over the new one.
    (void)renamed(old, executable);
    remove_shell(fresh);
    return fail("record the executable swap: " + marked.error());
  }
  step_done(step, "marked");
  return executable;
}

std::optional<fs::path> settle_shell_in(const fs::path& bundles, const fs::path& executable,
                                        const StepHook& step) {
  const fs::path marker = bundles / kShellPending;
  const fs::path old = shell_sibling(executable, "old");
  const fs::path bad = shell_sibling(executable, "bad");
  auto text = common::read_file(marker, common::FileKinds::regular_only);
  if (!text || !common::utf8::valid(*text)) {
    remove_shell(old);
    remove_shell(bad);
    remove_shell(shell_sibling(executable, "new"));
    return std::nullopt;
  }
  const size_t feed = text->find('\n');
  const std::string state = text->substr(0, feed);
  const std::string address = feed == std::string::npos ? "" : text->substr(feed + 1);

  if (state == "swapped") {
    // The first start of the new executable: the next one finds it started.
    common::ignore(common::write_file_atomic(marker, "started\n" + address),
                   "left at \"swapped\", the marker only makes the next start a first start again");
    return std::nullopt;
  }

  // Started before and never confirmed by its page.
  std::error_code ignored;
  fs::remove(marker, ignored);
  step_done(step, "unmarked");
  if (!address.empty()) {
    auto listed = common::read_file(bundles / kShellFailed, common::FileKinds::regular_only);
    std::string failed = listed && common::utf8::valid(*listed) ? *listed : "";
    // Glued onto a last line without its line feed, neither address would be refused.
    if (!failed.empty() && !failed.ends_with('\n')) failed += '\n';
    common::ignore(common::write_file_atomic(bundles / kShellFailed, failed + address + "\n"),
                   "best effort: restoring the previous executable matters more than the list");
    step_done(step, "recorded");
  }
  struct stat st {};
  if (::stat(old.c_str(), &st) != 0) return std::nullopt;

  common::log::write(
      "Pelmora: the replaced executable never reached the launcher; restoring the previous one");
  remove_shell(bad);
  auto linked = keep_as(executable, bad);
  if (!linked) return std::nullopt;
  step_done(step, "set-aside");
  if (!renamed(old, executable)) {
    if (*linked)
      remove_shell(bad);
    else
      (void)renamed(bad, executable);
    return std::nullopt;
  }
  step_done(step, "restored");
  return executable;
}
}  // namespace update
