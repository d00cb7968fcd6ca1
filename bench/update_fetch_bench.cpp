// Per-file update throughput: the bundle command installing a version from its signed manifest
// (objects fetched eight at a time, checked, stored and staged) against one
// `curl -Z --parallel-max 8` process that fetches the same objects from the same local HTTPS
// server into files. The two alternate over several rounds; prints the medians and their ratio.
// Usage: update_fetch_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/sha256.hpp"
#include "support/temp_dir.hpp"
#include "unit/update/https_fixture.hpp"
#include "update/bundle_update.hpp"

namespace fs = std::filesystem;
using update_test::HttpsServer;
using Clock = std::chrono::steady_clock;

namespace {
// One published benchmark case: its directory under the server root, each object's hash in
// manifest order (index.html first), and a size label for the printout.
struct ObjectSet {
  std::string base;
  std::vector<std::string> hashes;
  std::string label;
};

// Writes the objects, the manifest and its signature to the shared HTTPS server. Each object file
// is named by its SHA-256 hex, so a manifest line "hash size name" maps to "objects/<hash>". For
// example, count 64 and size 1 << 20 give the label "64 x 1024 KiB".
ObjectSet publish(const std::string& base, int count, size_t size) {
  ObjectSet set{base, {}, std::to_string(count) + " x " + std::to_string(size / 1024) + " KiB"};
  std::string manifest = "pelmora-desktop-manifest/1 1\n";
  auto add = [&](const std::string& name, const std::string& data) {
    const std::string hash = common::sha256_hex(data);
    manifest += hash + " " + std::to_string(data.size()) + " " + name + "\n";
    update_test::write_bytes(HttpsServer::shared().root() / base / "objects" / hash, data);
    set.hashes.push_back(hash);
  };
  add("index.html", "<!doctype html><p>bench</p>");
  for (int i = 0; i < count; ++i)
    add("data/" + std::to_string(i) + ".bin", update_test::pattern(size, 7000 + unsigned(i)));
  update_test::write_bytes(HttpsServer::shared().root() / base / "manifest", manifest);
  // The signature covers the exact manifest bytes, so it is made only after every line has been
  // added.
  update_test::write_bytes(HttpsServer::shared().root() / base / "manifest.sig",
                           update_test::minisign_signature(manifest));
  return set;
}

// Times one full install into a fresh temporary bundle store, so nothing from an earlier round is
// in the store. A failed install ends the process, so no failed run's time reaches the medians.
double ours(const ObjectSet& set) {
  test_support::TempDir dir;
  update::Updates updates = update::Updates::open_in(dir.path() / "bundles");
  updates.set_embedded_game(true);
  // The zip URL names a file that publish never writes; only the manifest and object URLs point at
  // published paths.
  update::BundleArgs args{"1", HttpsServer::shared().url("unused.zip"), "",
                          HttpsServer::shared().url(set.base + "/manifest"),
                          HttpsServer::shared().url(set.base + "/objects/")};
  update::InstallOptions options;
  options.per_file.public_key = update_test::test_public_key();  // signs the manifests
  // The clock starts after the store is opened, so only the install call is timed.
  const auto start = Clock::now();
  auto done = update::install_bundle(
      updates, args, [](std::string) { return update::ProgressSink(); }, options);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!done) {
    std::fprintf(stderr, "install failed: %s\n", done.error().c_str());
    std::exit(1);
  }
  return seconds;
}

// Fetches the same objects with one curl process. Its config file holds a url/output pair per
// object, with outputs inside the temporary directory. The measured time includes starting the
// process.
double curl(const ObjectSet& set) {
  test_support::TempDir dir;
  const fs::path config = dir.path() / "urls";
  {
    std::ofstream out(config);
    for (const std::string& hash : set.hashes)
      out << "url = \"" << HttpsServer::shared().url(set.base + "/objects/" + hash)
          << "\"\noutput = \"" << (dir.path() / hash).string() << "\"\n";
  }
  // --fail makes an HTTP error a nonzero exit, and -Z with --parallel-max 8 matches eight
  // concurrent fetches. --cacert trusts the test server's certificate authority. Both paths are
  // single-quoted for the shell.
  const std::string command =
      "curl -s -S --no-progress-meter --http1.1 -Z --parallel-max 8 --fail --cacert '" +
      HttpsServer::shared().ca_file().string() + "' -K '" + config.string() + "'";
  const auto start = Clock::now();
  const int status = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (status != 0) {
    std::fprintf(stderr, "curl failed: %d\n", status);
    std::exit(1);
  }
  return seconds;
}

// Takes the vector by value, so sorting leaves the caller's samples alone. With an even count it
// takes the upper middle: 4 samples give index 2. There are at least 3 samples, so the vector is
// never empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
}  // namespace

int main(int argc, char** argv) {
  // A given count below 3, or one atoi cannot read (0), becomes 3; with no argument, 7 rounds run.
  const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 7;
  const ObjectSet sets[] = {publish("bench/fetch-large", 64, 1 << 20),
                            publish("bench/fetch-small", 512, 128 << 10)};
  for (const ObjectSet& set : sets) {
    (void)ours(set);  // warm-up: page cache, server threads
    (void)curl(set);
    std::vector<double> a, b;
    for (int r = 0; r < rounds; ++r) {
      // Swapping which runs first each round spreads the effect of the preceding run evenly over
      // both sides.
      if (r % 2 == 0) {
        a.push_back(ours(set));
        b.push_back(curl(set));
      } else {
        b.push_back(curl(set));
        a.push_back(ours(set));
      }
    }
    // A ratio above 1 means the bundle install took longer than curl.
    std::printf(
        "per-file update, %zu objects (%s + index.html), medians of %d rounds: "
        "shell %.3f s, curl -Z %.3f s, ratio %.2f\n",
        set.hashes.size(), set.label.c_str(), rounds, median(a), median(b), median(a) / median(b));
  }
  return 0;
}
