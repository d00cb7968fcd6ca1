/*
 * Implements the link plug-in. At setup it reads the link schemes from the plug-in settings and
 * keeps the links this process was started with. A later launch's command-line links go to every
 * listener as one JSON array. Registration writes the handler desktop entry atomically, then runs
 * xdg-mime without blocking; a GLib child watch reports its end through `done`. The shared Links
 * state is guarded by its mutex. Schemes and listeners are copied under the lock and used after it
 * is released, so a listener may itself call listen. registered() tells whether setup has stored
 * Links.
 */
#include <glib.h>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <memory>

#include "common/atomic_file.hpp"
#include "common/caught.hpp"
#include "common/desktop_entry.hpp"
#include "common/url.hpp"
#include "shell/plugins/deep_link.hpp"

namespace shell::deep_link {
namespace {
namespace fs = std::filesystem;
using Done = std::function<void(Status)>;

// Runs xdg-mime with an argument vector (no shell sees the file name) and reports its end.
// posix_spawn does not copy the page tables of this large process as fork does, so the main
// thread is not held up while the first page loads.
void set_default_handler(const std::string& file_name, std::span<const std::string> schemes,
                         Done done) {
  // For scheme "myapp" and identifier "app", the vector reads: xdg-mime default
  // app-handler.desktop x-scheme-handler/myapp.
  std::vector<std::string> words = {"xdg-mime", "default", file_name};
  for (const auto& scheme : schemes) words.push_back("x-scheme-handler/" + scheme);
  std::vector<char*> argv;
  // These pointers point into `words`, which must stay alive and unchanged until posix_spawnp
  // returns.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's output goes to /dev/null. Every descriptor above stderr is closed in the child, so
  // none of this process's open files reach xdg-mime.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  // The child starts with default signal handling and no blocked signals.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  // posix_spawnp searches PATH for xdg-mime. It returns an error number rather than setting errno,
  // and that number is reported straight to `done`.
  const int failed = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) {
    done(common::fail(std::string("Failed to execute child process “xdg-mime” (") +
                      g_strerror(failed) + ")"));
    return;
  }
  // `done` moves to the heap, and the callback takes ownership through unique_ptr. It is freed
  // after the single call, which happens once the child has ended.
  g_child_watch_add(
      pid,
      // Called by GLib: what the outcome's handling throws becomes the registration's failure.
      +[](GPid child, gint status, gpointer data) noexcept {
        std::unique_ptr<Done> finished(static_cast<Done*>(data));
        g_spawn_close_pid(child);
        GError* failure = nullptr;
        // A non-zero exit or a death by signal gives false, with a GError whose message describes
        // the status.
        const bool ended_well = g_spawn_check_wait_status(status, &failure);
        std::unique_ptr<GError, decltype(&g_error_free)> owned(failure, g_error_free);
        common::finish_caught(*finished, [&]() -> Status {
          if (ended_well) return {};
          return common::fail("xdg-mime: " +
                              std::string(failure ? failure->message : "xdg-mime failed"));
        });
      },
      new Done(std::move(done)));
}
}  // namespace

std::vector<std::string> schemes_of(const nlohmann::json& settings) {
  std::vector<std::string> schemes;
  // Each of the three keys must exist inside an object, or the result is empty.
  // {"deep-link":{"desktop":{"schemes":["myapp",3]}}} gives {"myapp"}, because non-text entries
  // are skipped.
  const auto* list = settings.is_object() ? &settings : nullptr;
  for (const char* key : {"deep-link", "desktop", "schemes"}) {
    if (!list || !list->is_object() || !list->contains(key)) return schemes;
    list = &(*list)[key];
  }
  if (!list->is_array()) return schemes;
  for (const auto& scheme : *list)
    if (scheme.is_string()) schemes.push_back(scheme.get<std::string>());
  return schemes;
}

std::vector<std::string> links_in(std::span<const std::string> args,
                                  std::span<const std::string> schemes) {
  std::vector<std::string> links;
  // Starts at 1 so the program path itself is never taken as a link.
  for (size_t i = 1; i < args.size(); ++i) {
    auto url = common::Url::parse(args[i]);
    if (!url) continue;
    for (const auto& scheme : schemes) {
      // The parsed scheme must equal a listed scheme exactly. The argument is kept in its original
      // text, and break adds it at most once.
      if (url->scheme == scheme) {
        links.push_back(args[i]);
        break;
      }
    }
  }
  return links;
}

common::Result<fs::path> applications_dir() {
  // XDG_DATA_HOME counts only when it starts with '/'. A relative or empty value falls through to
  // HOME.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
    return fs::path(data) / "applications";
  if (const char* home = std::getenv("HOME"); home && *home)
    return fs::path(home) / ".local" / "share" / "applications";
  return common::fail("no home directory");
}

std::string handler_entry(std::string_view name, std::string_view program,
                          std::span<const std::string> schemes) {
  namespace entry = common::desktop_entry;
  std::string types;
  // Schemes {"a","b"} give "x-scheme-handler/a;x-scheme-handler/b;", each entry ended by ';'.
  for (const auto& scheme : schemes) types += "x-scheme-handler/" + scheme + ";";
  // The field code stays outside the quoting: the desktop puts the link there.
  return entry::application(name, entry::exec_line(program, {}) + " %u",
                            "NoDisplay=true\nMimeType=" + entry::escape_value(types) + "\n");
}

Plugin plugin() {
  Plugin plugin;
  plugin.name = "deep-link";
  plugin.setup = [](App& app) -> Status {
    auto links = std::make_shared<Links>();
    links->schemes = schemes_of(app.context().plugin_settings);
    // Kept, never reported: nothing listens yet, and the page may not ask for them.
    links->current = links_in(app.args(), links->schemes);
    // The application takes ownership of Links. Later calls find it through app.state<Links>().
    app.manage(std::move(links));
    return {};
  };
  return plugin;
}

bool registered(App& app) {
  return app.registry().has<Links>();
}

void register_all(App& app, std::function<void(Status)> done) {
  std::vector<std::string> schemes;
  {
    auto& links = app.state<Links>();
    std::lock_guard lock(links.mutex);
    schemes = links.schemes;
  }
  // With no schemes, nothing is written and the outcome is success.
  if (schemes.empty()) return done({});
  auto dir = applications_dir();
  if (!dir) return done(common::fail(dir.error()));
  auto program = common::desktop_entry::program_path();
  if (!program) return done(common::fail(program.error()));
  const std::string file_name = app.context().identifier + "-handler.desktop";
  const std::string& name =
      app.context().product_name.empty() ? app.context().identifier : app.context().product_name;
  // The entry is written before xdg-mime runs because xdg-mime names this file. A write failure
  // ends registration there.
  if (auto written = common::write_file_atomic(*dir / file_name,
                                               handler_entry(name, program->string(), schemes));
      !written)
    return done(written);
  set_default_handler(file_name, schemes, std::move(done));
}

void listen(App& app, Listener listener) {
  auto& links = app.state<Links>();
  std::lock_guard lock(links.mutex);
  links.listeners.push_back(std::move(listener));
}

void handle_cli_arguments(App& app, std::span<const std::string> args) {
  auto& links = app.state<Links>();
  std::vector<Listener> listeners;
  std::vector<std::string> found;
  {
    std::lock_guard lock(links.mutex);
    // Links are matched against the schemes set at setup. Listeners are copied so they run outside
    // the lock.
    found = links_in(args, links.schemes);
    listeners = links.listeners;
  }
  if (found.empty()) return;
  const std::string payload =
      nlohmann::json(found).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Every listener receives the same payload. When the command line holds no links, no listener is
  // called.
  for (const auto& listener : listeners) listener(payload);
}
}  // namespace shell::deep_link
