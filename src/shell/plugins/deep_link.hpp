// The link plug-in: links of the registered schemes in command lines, reported to listeners as
// "deep-link://new-url", and the desktop entry that makes this program their handler.
#pragma once
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"

namespace shell::deep_link {
// The internal event; it never reaches a page.
inline constexpr std::string_view kNewUrl = "deep-link://new-url";

using Listener = std::function<void(const std::string& payload)>;

// The plug-in's state, registered at build.
struct Links {
  std::mutex mutex;
  std::vector<std::string> schemes;
  std::vector<std::string> current;  // the links this process was started with
  std::vector<Listener> listeners;
};

// "deep-link" -> "desktop" -> "schemes" of the plug-in settings; texts only.
std::vector<std::string> schemes_of(const nlohmann::json& plugin_settings);

// The arguments after the program path that parse as URLs of one of `schemes`, as given.
std::vector<std::string> links_in(std::span<const std::string> args,
                                  std::span<const std::string> schemes);

// $XDG_DATA_HOME/applications when that is an absolute path, else ~/.local/share/applications.
common::Result<std::filesystem::path> applications_dir();

// The desktop entry (file name "<identifier>-handler.desktop") that hands links of `schemes`
// to `program` as its one argument and stays out of application menus.
std::string handler_entry(std::string_view name, std::string_view program,
                          std::span<const std::string> schemes);

Plugin plugin();
bool registered(App& app);

// Writes the handler entry and makes it the desktop's default for every scheme (through
// "xdg-mime", which runs in the background). `done` gets the outcome on the main thread, once.
void register_all(App& app, std::function<void(Status)> done);

// Adds a listener of "deep-link://new-url"; its payload is a JSON array of link texts.
void listen(App& app, Listener listener);

// A later launch's command line: its links, if any, go to the listeners as one event.
void handle_cli_arguments(App& app, std::span<const std::string> args);
}  // namespace shell::deep_link
