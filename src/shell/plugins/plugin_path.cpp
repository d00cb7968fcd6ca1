// The "path" group: lexical path operations and the per-user directories.
#include <glib.h>

#include <filesystem>

#include "shell/bridge/command_args.hpp"
#include "shell/plugins/plugin_support.hpp"
#include "shell/plugins/plugins.hpp"

namespace shell::plugins {
namespace {
namespace fs = std::filesystem;

// Normalizes lexically, without touching the file system, then drops trailing slashes except for a
// lone "/". For example, "a/./b/../c/" becomes "a/c", "/" stays "/", and an empty input or result
// gives ".".
std::string normalized(const fs::path& path) {
  if (path.empty()) return ".";
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text.empty() ? "." : text;
}

// Every element must be a string. A non-string is left out of paths, and the size mismatch then
// rejects the call, so ["a", 1] fails.
common::Result<std::vector<std::string>> paths_arg(const Invoke& call) {
  auto value = PELMORA_TRY(required_arg<nlohmann::json>(call.args, "paths", call.command));
  std::vector<std::string> paths;
  if (value.is_array())
    for (const auto& item : value)
      if (item.is_string()) paths.push_back(item.get<std::string>());
  if (!value.is_array() || paths.size() != value.size())
    return common::fail(argument_error(call.command, "paths", "expected a list of strings"));
  return paths;
}

using PathBody = std::function<Reply(const fs::path&, const Invoke&)>;
// Wraps a body that needs the "path" argument, so a missing or non-string path is rejected before
// the body runs.
void add_path(Plugin& plugin, std::string_view command, PathBody body) {
  add_sync(plugin, command, [body = std::move(body)](App&, const Invoke& call) -> Reply {
    auto path = PELMORA_TRY(required_arg<std::string>(call.args, "path", call.command));
    return body(fs::path(path), call);
  });
}

// Maps a directory name to its base directory. The app-specific cache and log directories add the
// identifier as a last component, e.g. "appCache" becomes the user cache directory followed by
// /<identifier>.
common::Result<fs::path> base_directory(App& app, std::string_view name) {
  auto from = [](const char* dir) -> common::Result<fs::path> {
    // A null or empty directory from GLib is an error rather than an empty path.
    if (!dir || !*dir) return common::fail("unknown path");
    return fs::path(dir);
  };
  auto under_identifier = [&](const char* dir) -> common::Result<fs::path> {
    auto base = from(dir);
    if (!base) return base;
    return *base / app.context().identifier;
  };
  // appConfig, appData and appLocalData come from App, and appData and appLocalData give the same
  // directory.
  if (name == "appConfig") return app.app_config_dir();
  if (name == "appData" || name == "appLocalData") return app.app_data_dir();
  if (name == "appCache") return under_identifier(g_get_user_cache_dir());
  if (name == "appLog") return under_identifier(g_get_user_state_dir());
  if (name == "home") return from(g_get_home_dir());
  if (name == "config") return from(g_get_user_config_dir());
  if (name == "data" || name == "localData") return from(g_get_user_data_dir());
  if (name == "cache") return from(g_get_user_cache_dir());
  if (name == "temp") return from(g_get_tmp_dir());
  if (name == "runtime") return from(g_get_user_runtime_dir());
  return common::fail("unknown directory " + std::string(name));
}
}  // namespace

Plugin path() {
  Plugin plugin;
  plugin.name = "path";
  add_path(plugin, "normalize",
           [](const fs::path& p, const Invoke&) -> Reply { return normalized(p); });
  add_path(plugin, "is_absolute",
           [](const fs::path& p, const Invoke&) -> Reply { return p.is_absolute(); });
  add_path(plugin, "dirname", [](const fs::path& p, const Invoke&) -> Reply {
    // Normalizing first removes a trailing slash, so "/a/b/" gives "/a", while "file.txt" has no
    // parent and fails.
    fs::path trimmed = normalized(p);
    if (!trimmed.has_parent_path()) return common::fail("path has no parent");
    return trimmed.parent_path().string();
  });
  add_path(plugin, "extname", [](const fs::path& p, const Invoke&) -> Reply {
    // The extension comes from the filename only and loses its leading dot, so "a/b.tar.gz" gives
    // "gz". An empty extension or a lone "." fails.
    std::string ext = p.filename().extension().string();
    if (ext.size() < 2) return common::fail("path has no extension");
    return ext.substr(1);
  });
  add_path(plugin, "basename", [](const fs::path& p, const Invoke& call) -> Reply {
    auto ext = PELMORA_TRY(optional_arg<std::string>(call.args, "ext", call.command));
    // A path that normalizes to the root has an empty filename and fails here.
    std::string name = fs::path(normalized(p)).filename().string();
    if (name.empty() || name == "/") return common::fail("path has no final component");
    // The suffix is cut only when the name is strictly longer than it: "a.txt" with ext ".txt"
    // gives "a", but "a.txt" with ext "a.txt" keeps the whole name.
    if (ext && !ext->empty() && name.size() > ext->size() && name.ends_with(*ext))
      name.resize(name.size() - ext->size());
    return name;
  });
  add_sync(plugin, "join", [](App&, const Invoke& call) -> Reply {
    auto paths = PELMORA_TRY(paths_arg(call));
    std::string joined;
    for (const auto& part : paths) {
      // Empty parts are skipped so they add no extra separator. An absolute later part does not
      // reset the path: ["a", "/b"] joins to "a//b" and normalizes to "a/b".
      if (part.empty()) continue;
      if (!joined.empty()) joined += '/';
      joined += part;
    }
    return normalized(joined);
  });
  add_sync(plugin, "resolve", [](App&, const Invoke& call) -> Reply {
    auto paths = PELMORA_TRY(paths_arg(call));
    std::error_code ec;
    // Parts are appended to the process's current directory with /=, so an absolute part replaces
    // everything before it; e.g. ["x", "/etc", "y"] gives "/etc/y".
    fs::path result = fs::current_path(ec);
    if (ec) return common::fail(ec.message());
    for (const auto& part : paths) result /= part;
    return normalized(result);
  });
  add_sync(plugin, "resolve_directory", [](App& app, const Invoke& call) -> Reply {
    auto directory = PELMORA_TRY(required_arg<std::string>(call.args, "directory", call.command));
    auto sub = PELMORA_TRY(optional_arg<std::string>(call.args, "path", call.command));
    auto base = PELMORA_TRY(base_directory(app, directory));
    fs::path result = base;
    // An empty sub-path leaves the base unchanged; through /=, an absolute sub-path replaces the
    // base.
    if (sub && !sub->empty()) result /= *sub;
    return normalized(result);
  });
  return plugin;
}
}  // namespace shell::plugins
