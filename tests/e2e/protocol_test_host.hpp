// A protocol host over the recording app, so a test can serve the custom schemes in a bare
// web view without the whole shell.
#pragma once
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/gtk/protocols.hpp"
#include "support/fake_app.hpp"

namespace protocol_test {
using json = nlohmann::json;

class Host final : public shell::gtk::ProtocolHost {
 public:
  explicit Host(shell::App& app) : app_(app) {}
  shell::App& app() override { return app_; }
  std::optional<std::string> label_of(WebKitWebView*) const override { return "main"; }
  const shell::CommandHandler& command_handler() const override { return handler_; }
  const std::map<std::string, shell::CommandHandler>& plugin_commands() const override {
    return plugins_;
  }

 private:
  shell::App& app_;
  shell::CommandHandler handler_;
  std::map<std::string, shell::CommandHandler> plugins_;
};

// A page that never reports ends the run as a failure instead of hanging the test.
inline void fail_after(unsigned seconds) {
  g_timeout_add_seconds(
      seconds,
      [](gpointer) -> gboolean {
        std::printf("FAIL timed out\n");
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
}
}  // namespace protocol_test
