/*
 * Checks the application record that build_application_context assembles: identity, the single
 * main window's settings, plugin settings, the default icon, and that the given asset provider
 * arrives unchanged. It also checks the eleven content security policy directives, built from the
 * hosts in build_config.
 */
#include "context/context.hpp"

#include <gtest/gtest.h>

#include "context/window_icon.hpp"
#include "pelmora/build_config.hpp"

namespace {
// A catalog that answers one key, to see it arrive in the record unchanged.
class OneFile final : public shell::AssetProvider {
 public:
  void setup(shell::App&) override {}
  std::optional<std::string> get(std::string_view key) const override {
    // The key is normalised first, so "play/index.html" without a slash matches too.
    if (shell::normalise_key(key) == "/play/index.html") return "<html>";
    return std::nullopt;
  }
  std::vector<std::pair<std::string, std::string_view>> entries() const override { return {}; }
  std::vector<shell::ScriptHash> policy_hashes(std::string_view) const override { return {}; }
};

TEST(ApplicationContext, IdentityWindowAndSettings) {
  auto ctx = context::build_application_context(std::make_unique<OneFile>());
  EXPECT_EQ(ctx.product_name, "Pelmora");
  EXPECT_EQ(ctx.main_binary_name, "pelmora");
  EXPECT_EQ(ctx.version, "0.8.27");
  EXPECT_EQ(ctx.identifier, build_config::kIdentifier);
  EXPECT_EQ(ctx.identifier.size(), 13u);

  ASSERT_EQ(ctx.windows.size(), 1u);
  const auto& w = ctx.windows.front();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "launcher");
  // Seven ASCII bytes and one four-byte UTF-8 character make 11 bytes.
  EXPECT_EQ(w.title, "Pelmora\xF0\x9F\x90\x9F");
  EXPECT_EQ(w.title.size(), 11u);
  EXPECT_EQ(w.width, 1440);
  EXPECT_EQ(w.height, 900);
  EXPECT_EQ(w.min_width, 960);
  EXPECT_EQ(w.min_height, 620);
  EXPECT_FALSE(w.max_width.has_value());
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.visible && w.resizable && w.focus && w.shadow && w.drag_drop);
  EXPECT_FALSE(w.fullscreen || w.maximized || w.transparent || w.zoom_hotkeys);
  EXPECT_FALSE(w.background.has_value());

  EXPECT_EQ(ctx.plugin_settings,
            nlohmann::json::parse(R"({"deep-link":{"desktop":{"schemes":["pelmora"]}}})"));
  EXPECT_EQ(ctx.default_icon_width, 32u);
  EXPECT_EQ(ctx.default_icon_height, 32u);
  // Compared as pointers: the record points at the embedded icon table itself.
  EXPECT_EQ(ctx.default_icon_rgba, context::kWindowIconRgba.data());
  // 32 × 32 pixels × 4 bytes of RGBA is 4096.
  EXPECT_EQ(context::kWindowIconRgba.size(), 4096u);
  ASSERT_TRUE(ctx.assets);
  // The key has no leading slash, so this also exercises the provider's normalisation.
  EXPECT_TRUE(ctx.assets->get("play/index.html").has_value());
}

TEST(ApplicationContext, ElevenPolicyDirectives) {
  // Hosts come from build_config, so the expected policy follows whatever the build sets.
  const std::string web = std::string(build_config::kWebHost);
  const std::string content = std::string(build_config::kContentHost);
  const shell::ContentSecurityPolicy expected = {
      {"base-uri", "'none'"},
      {"connect-src", "'self' ipc: http://" + std::string(build_config::kIpcHost) + " https://" +
                          web + " wss://" + web + " https://" +
                          std::string(build_config::kSigninApiHost) + " https://" +
                          std::string(build_config::kTokenApiHost) + " https://*." +
                          std::string(build_config::kCrashIngestDomain)},
      {"default-src", "'self'"},
      {"font-src", "'self' data:"},
      {"frame-src", "https://" + web},
      {"img-src", "'self' data: blob: https://" + web + " https://" + content},
      {"media-src", "'self' blob: https://" + web + " https://" + content},
      {"object-src", "'none'"},
      {"script-src", "'self' 'wasm-unsafe-eval'"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"worker-src", "'self' blob:"},
  };
  EXPECT_EQ(context::content_security_policy(), expected);
}
}  // namespace
