/*
 * Checks the asset provider built by make_bundle_assets, which puts the bundle served by an
 * update::Updates store in front of an embedded catalog. With no served bundle, every call goes to
 * the catalog. With one, get and open read files under the bundle root and never fall back to the
 * catalog, while a fixed set of tray popup files is always taken from the executable. Policy
 * hashes join the catalog's global list with the per-page list in the bundle's pelmora-csp.json,
 * and entries() always lists the catalog. Fixture lays out bundle 5 on disk and opens the store
 * over it.
 */
#include "update/bundle_assets.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <map>
#include <utility>

#include "common/posix_file.hpp"
#include "support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::ScriptHash;
using test_support::TempDir;
using test_support::write_text;

// A catalog with a global hash list and per-page lists, as the embedded one has.
class FakeCatalog final : public shell::AssetProvider {
 public:
  std::map<std::string, std::string> files{{"/index.html", "catalog index"},
                                           {"/only-in-catalog.js", "c"}};
  void setup(shell::App&) override {}
  // Answers by exact key, including the leading slash.
  std::optional<std::string> get(std::string_view key) const override {
    auto it = files.find(std::string(key));
    if (it == files.end()) return std::nullopt;
    return it->second;
  }
  std::vector<std::pair<std::string, std::string_view>> entries() const override {
    std::vector<std::pair<std::string, std::string_view>> out;
    for (const auto& [k, v] : files) out.emplace_back(k, v);
    return out;
  }
  // Every page gets the two global hashes, and /index.html also gets one of its own, so a test can
  // tell whether the catalog's page list was used.
  std::vector<ScriptHash> policy_hashes(std::string_view page) const override {
    std::vector<ScriptHash> out{{ScriptHash::Kind::Script, "'global'"},
                                {ScriptHash::Kind::Style, "'global-style'"}};
    if (page == "/index.html") out.push_back({ScriptHash::Kind::Script, "'catalog-page'"});
    return out;
  }
};

struct Fixture {
  TempDir tmp;
  fs::path dir = tmp.path() / "bundles";
  std::shared_ptr<update::Updates> store;
  std::unique_ptr<shell::AssetProvider> assets;

  // state.json names bundle 5 as current, so opening the store serves it; without the bundle, no
  // bundle is served.
  explicit Fixture(bool with_bundle) {
    if (with_bundle) {
      write_text(dir / "5" / "index.html", "bundle index");
      write_text(dir / "5" / "pelmora-csp.json", R"({"/index.html":["'b1'","'b2'"]})");
      write_text(dir / "5" / "art" / "fish.png", "png");
      write_text(dir / "5" / "__tray" / "menu.js", "bundle tray");
      write_text(dir / "5" / "__tray" / "extra.js", "bundle extra");
      write_text(dir / "state.json", R"({"current":"5"})");
    }
    store = std::make_shared<update::Updates>(update::Updates::open_in(dir));
    assets = update::make_bundle_assets(std::make_unique<FakeCatalog>(), store);
  }
};

TEST(BundleAssets, WithoutABundleTheCatalogAnswersUnchanged) {
  Fixture f(false);
  EXPECT_EQ(f.assets->get("/index.html"), "catalog index");
  EXPECT_EQ(f.assets->get("index.html"), std::nullopt);  // the key goes on as passed
  EXPECT_EQ(f.assets->policy_hashes("/index.html"),
            (std::vector<ScriptHash>{{ScriptHash::Kind::Script, "'global'"},
                                     {ScriptHash::Kind::Style, "'global-style'"},
                                     {ScriptHash::Kind::Script, "'catalog-page'"}}));
  EXPECT_EQ(f.assets->entries().size(), 2u);
}

TEST(BundleAssets, AServedBundleReplacesTheCatalog) {
  Fixture f(true);
  // One or two leading slashes are stripped, and a key without one also works. Keys are refused
  // when they have an empty segment, a '..', a backslash or a colon, or when they name a
  // directory. A tray prefix in another case is refused too, and a file that only the catalog has
  // is missing.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"/index.html", "bundle index"},
      {"//index.html", "bundle index"},
      {"art/fish.png", "png"},
      {"/__tray/extra.js", "bundle extra"},  // not one of the popup's files
      {"/__TRAY/menu.js", std::nullopt},
      {"/only-in-catalog.js", std::nullopt},
      {"/art", std::nullopt},
      {"/art/", std::nullopt},
      {"/art/../index.html", std::nullopt},
      {"/art\\fish.png", std::nullopt},
      {"/c:index.html", std::nullopt},
      {"/art//fish.png", std::nullopt},
      {"/", std::nullopt},
  };
  for (const auto& [key, bytes] : cases) EXPECT_EQ(f.assets->get(key), bytes) << key;
  EXPECT_EQ(f.assets->entries().size(), 2u);  // the catalog's, never the bundle's
}

TEST(BundleAssets, ThePopupFilesComeFromTheExecutableFirst) {
  // tray_popup_file takes a name without a leading slash and returns the compiled-in bytes, or
  // nothing for an unknown name.
  const auto tray_file = [](std::string_view name) {
    return std::string(*update::tray_popup_file(name));
  };
  for (bool with_bundle : {false, true}) {
    Fixture f(with_bundle);
    // Whether or not a bundle is served, these keys get the compiled-in bytes. The loop strips the
    // slashes to form the name.
    for (const char* key : {"/__tray/index.html", "//__tray/menu.js", "__tray/menu.css"}) {
      std::string name = key;
      name.erase(0, name.find_first_not_of('/'));
      EXPECT_EQ(f.assets->get(key), tray_file(name)) << key;
    }
    // A file in the tray folder that is not compiled in comes from the bundle like any other file.
    EXPECT_EQ(f.assets->get("/__tray/extra.js"),
              with_bundle ? std::optional<std::string>("bundle extra") : std::nullopt);
  }
  // The compiled-in files are the page's own: a PNG icon, WOFF2 fonts, the page and its script.
  EXPECT_TRUE(tray_file("__tray/icon.png").starts_with("\x89PNG"));
  EXPECT_TRUE(tray_file("__tray/nunito.woff2").starts_with("wOF2"));
  EXPECT_TRUE(tray_file("__tray/baloo2.woff2").starts_with("wOF2"));
  EXPECT_NE(tray_file("__tray/index.html").find("menu.js"), std::string::npos);
  EXPECT_NE(tray_file("__tray/menu.js").find("__trayState"), std::string::npos);
  EXPECT_NE(tray_file("__tray/menu.css").find("nunito.woff2"), std::string::npos);
  EXPECT_EQ(update::tray_popup_file("/__tray/menu.js"), std::nullopt);  // names, not keys
  EXPECT_EQ(update::tray_popup_file("__tray/other.js"), std::nullopt);
}

TEST(BundleAssets, BundlePagesGetTheGlobalHashesAndTheirOwn) {
  Fixture f(true);
  // The bundle's page list is appended after the globals, each entry as a Script hash, and the
  // catalog's own page hash is dropped.
  EXPECT_EQ(f.assets->policy_hashes("/index.html"),
            (std::vector<ScriptHash>{{ScriptHash::Kind::Script, "'global'"},
                                     {ScriptHash::Kind::Style, "'global-style'"},
                                     {ScriptHash::Kind::Script, "'b1'"},
                                     {ScriptHash::Kind::Script, "'b2'"}}));
  EXPECT_EQ(f.assets->policy_hashes("/other.html").size(), 2u);
  EXPECT_EQ(f.assets->policy_hashes("index.html").size(), 2u);  // keys match exactly

  // A list handed out stays valid after the bundle is replaced.
  auto held = f.assets->policy_hashes("/index.html");
  // Bundle 6 has no files on disk, so get now misses, while the list taken earlier still reads
  // 'b2'.
  f.store->serve(std::make_shared<const update::Bundle>(update::Bundle{f.dir / "6", {}}));
  EXPECT_EQ(held.back().hash, "'b2'");
  EXPECT_EQ(f.assets->get("/index.html"), std::nullopt);
}
// Drains a stream into a string in 64 KiB reads so that streamed results compare with get(). A
// null stream maps to nullopt and a read error maps to an "error: " text.
std::optional<std::string> read_all(std::unique_ptr<shell::AssetStream> stream) {
  if (!stream) return std::nullopt;
  std::string out;
  char buffer[65536];
  for (;;) {
    auto n = stream->read(buffer);
    if (!n) return "error: " + n.error();
    if (*n == 0) return out;
    out.append(buffer, *n);
  }
}

TEST(BundleAssets, OpenFollowsTheRulesOfGet) {
  // For every key and both layouts, opening and reading yields exactly what get returns.
  for (bool with_bundle : {false, true}) {
    Fixture f(with_bundle);
    for (const char* key :
         {"/index.html", "index.html", "/art/fish.png", "/__tray/menu.js", "/__tray/extra.js",
          "/only-in-catalog.js", "/art", "/art/../index.html", "/art//fish.png", "/"})
      EXPECT_EQ(read_all(f.assets->open(key)), f.assets->get(key)) << key << with_bundle;
  }
}

TEST(BundleAssets, LargeBundleFilesStreamAndAShrunkFileIsAnError) {
  Fixture f(true);
  // 600 KiB is more than one 64 KiB read, so the stream has to be read in several parts.
  const std::string big(600 * 1024, 'b');
  write_text(f.dir / "5" / "big.bin", big);
  auto stream = f.assets->open("/big.bin");
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->size(), big.size());
  // The bundle may be replaced meanwhile: the open file keeps serving the old one.
  f.store->serve(nullptr);
  EXPECT_EQ(read_all(std::move(stream)), big);

  f.store->serve(std::make_shared<const update::Bundle>(update::Bundle{f.dir / "5", {}}));
  stream = f.assets->open("/big.bin");
  ASSERT_TRUE(stream);
  // The size is fixed when the file is opened. Cutting the file to 1000 bytes afterwards makes the
  // read stop short and report an error.
  fs::resize_file(f.dir / "5" / "big.bin", 1000);
  EXPECT_EQ(read_all(std::move(stream)), "error: the file ended early");
}
TEST(BundleAssets, APipeAtAnAssetPathIsMissingAtOnce) {
  Fixture f(true);
  const fs::path pipe = f.dir / "5" / "game.js";
  // A FIFO opened for reading blocks until a writer appears, so a reader that opens it without
  // checking the file type would hang.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Runs on another thread so that the test can time out instead of blocking.
  auto answered = std::async(std::launch::async, [&] {
    return std::pair(f.assets->get("/game.js").has_value(), f.assets->open("/game.js") != nullptr);
  });
  if (answered.wait_for(10s) != std::future_status::ready) {
    // Lets a reader that waits for a writer go, so the test ends with a failure, not a hang.
    common::Fd(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)).reset();
    answered.wait();
    FAIL() << "the asset reader waited for a writer";
  }
  // Both lookups must treat the pipe as missing.
  EXPECT_EQ(answered.get(), std::pair(false, false));
}
}  // namespace
