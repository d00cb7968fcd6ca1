/*
 * Checks that open_bundle_store records whether the context's asset provider holds the game page,
 * and that it leaves that provider in the context. A catalog that answers for exactly one key
 * supplies the assets, and the home directories point at a temporary directory.
 */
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
  // The lookup key is normalised before comparison, so a lookup matches only when its normalised
  // form equals the stored key.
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
  // Both variables point at the temporary directory, so any data path derived from either lies
  // inside it.
  env.set("XDG_DATA_HOME", home.path().string());
  env.set("HOME", home.path().string());
  struct Row {
    const char* key;
    bool embedded_game;
  };
  // The game counts as embedded only for the row whose catalog key is "/play/index.html".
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
}  // namespace
