#include "core/bundle_store_start.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.hpp"

namespace {
using test_support::ScopedEnv;
using test_support::TempDir;

// A catalog holding only the given key.
class Catalog final : public shell::AssetProvider {
 public:
  explicit Catalog(std::string key) : key_(std::move(key)) {}
  void setup(shell::App&) override {}
  std::optional<std::string> get(std::string_view key) const override {
    if (shell::normalise_key(key) == key_) return "<!doctype html>";
    return std::nullopt;
  }
  std::vector<std::pair<std::string, std::string_view>> entries() const override { return {}; }
  std::vector<shell::ScriptHash> policy_hashes(std::string_view) const override { return {}; }

 private:
  std::string key_;
};

TEST(OpenBundleStore, RecordsWhetherTheCatalogHoldsTheGame) {
  TempDir home;
  ScopedEnv env;
  env.set("XDG_DATA_HOME", home.path().string());
  env.set("HOME", home.path().string());
  struct Row {
    const char* key;
    bool embedded_game;
  };
  for (const Row& row : {Row{"/play/index.html", true}, Row{"/launcher/index.html", false}}) {
    shell::ApplicationContext ctx;
    ctx.identifier = "io.pelmora.sh";
    ctx.assets = std::make_unique<Catalog>(row.key);
    auto updates = core::open_bundle_store(ctx);
    ASSERT_TRUE(updates);
    EXPECT_EQ(updates->embedded_game(), row.embedded_game) << row.key;
    // The provider in the context still answers what the catalog holds.
    ASSERT_TRUE(ctx.assets);
    EXPECT_TRUE(ctx.assets->get(row.key).has_value()) << row.key;
  }
}

// A bundle on its trial start, as the running instance left it: a second start would roll it
// back. A later launch reads the store and writes nothing.
TEST(OpenBundleStore, LaterLaunchLeavesTheRunningInstancesTrialAlone) {
  TempDir home;
  ScopedEnv env;
  env.set("XDG_DATA_HOME", home.path().string());
  const auto bundles = home.path() / "io.pelmora.sh" / "bundles";
  std::filesystem::create_directories(bundles / "1");
  std::ofstream(bundles / "1" / "index.html") << "<!doctype html>";
  std::ofstream(bundles / "1" / "pelmora-csp.json") << "{}";
  const std::string state =
      R"({"current":"1","previous":"0","pending":true,"tried":true,"failed":[]})";
  std::ofstream(bundles / "state.json") << state;
  shell::ApplicationContext ctx;
  ctx.identifier = "io.pelmora.sh";
  ctx.assets = std::make_unique<Catalog>("/play/index.html");
  auto updates = core::open_bundle_store(ctx, true);
  EXPECT_EQ(updates->pointer().current, "1");
  EXPECT_TRUE(updates->served()) << "the bundle is served as it is";
  updates->save();
  std::ifstream in(bundles / "state.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), state);
}
}  // namespace
