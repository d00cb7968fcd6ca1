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
  EXPECT_EQ(ctx.default_icon_rgba, context::kWindowIconRgba.data());
  EXPECT_EQ(context::kWindowIconRgba.size(), 4096u);
  ASSERT_TRUE(ctx.assets);
  EXPECT_TRUE(ctx.assets->get("play/index.html").has_value());
}

TEST(ApplicationContext, ElevenPolicyDirectives) {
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

TEST(WindowIcon, IsARoundOpaqueDiscWithTransparentCorners) {
  const auto& px = context::kWindowIconRgba;
  auto alpha = [&](int x, int y) { return px[(y * 32 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(31, 31), 0);
  EXPECT_EQ(alpha(16, 16), 255);
}

TEST(SemVer, ParsesThePackageVersion) {
  auto info = context::package_info();
  EXPECT_EQ(info.name, "Pelmora");
  EXPECT_EQ(info.source_package, "app");
  EXPECT_EQ(info.version, (context::SemVer{0, 8, 27, "", ""}));
}

TEST(SemVer, FollowsTheVersioningRules) {
  struct Row {
    const char* text;
    std::optional<context::SemVer> parsed;
  };
  for (const Row& row : {
           Row{"1.2.3-rc.1+build.5", context::SemVer{1, 2, 3, "rc.1", "build.5"}},
           Row{"0.0.0", context::SemVer{0, 0, 0, "", ""}},
           Row{"1.2", std::nullopt},
           Row{"1.2.3.4", std::nullopt},
           Row{"01.2.3", std::nullopt},
           Row{"1.2.3-01", std::nullopt},
           Row{"1.2.3-", std::nullopt},
           Row{"1.2.3+b..1", std::nullopt},
           Row{"1.2.x", std::nullopt},
           Row{"1.2.3+001", context::SemVer{1, 2, 3, "", "001"}},
           Row{"99999999999999999999.0.0", std::nullopt},
       }) {
    auto parsed = context::parse_semver(row.text);
    EXPECT_EQ(parsed.has_value(), row.parsed.has_value()) << row.text;
    if (parsed && row.parsed) {
      EXPECT_EQ(*parsed, *row.parsed) << row.text;
    }
  }
}
}  // namespace
