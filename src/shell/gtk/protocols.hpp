// The custom schemes of the web views: "app" (the application's files) and "ipc" (the command
// bridge).
#pragma once
#include <map>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "shell/app.hpp"

namespace shell::gtk {
// What the schemes need of the running GTK application.
class ProtocolHost {
 public:
  virtual ~ProtocolHost() = default;
  virtual App& app() = 0;
  // The label of the window that owns this web view, if it is one of ours.
  virtual std::optional<std::string> label_of(WebKitWebView* view) const = 0;
  virtual const CommandHandler& command_handler() const = 0;
  // "plugin:<group>|<command>" handlers of the registered plug-ins.
  virtual const std::map<std::string, CommandHandler>& plugin_commands() const = 0;
  // A script run at document start in the top frame of every window created afterwards
  // (the page-side bridge); call it from the register functions.
  virtual void add_init_script(std::string script) { (void)script; }
};

// Ends `request` with the exception being handled as its error, when nothing better can be
// sent: call it only inside a catch block.
void fail_request(WebKitURISchemeRequest* request) noexcept;

// Both are called once, on the web context shared by every window, before any page loads.
void register_asset_protocol(WebKitWebContext* context, ProtocolHost& host);
void register_ipc_protocol(WebKitWebContext* context, ProtocolHost& host);
}  // namespace shell::gtk
