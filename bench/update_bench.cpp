// Prints figures for the update downloads and staging (run by hand: build/bench/update_bench).
//   per-file update of a 200-file bundle with 10 changed files: bytes fetched vs changed
//   8 object downloads at once vs 8 parallel curl processes
//   staging 10k small files
//   peak RSS of installing a 256 MiB archive (in a child process)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "common/sha256.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"
#include "unit/update/https_fixture.hpp"
#include "update/per_file_update.hpp"
#include "update/staging.hpp"

namespace fs = std::filesystem;
using namespace update;
using update_test::HttpsServer;
using update_test::pattern;
using update_test::write_bytes;
using Clock = std::chrono::steady_clock;

namespace {
// The manifests are signed with the test key.
PerFileOptions test_key_options() {
  PerFileOptions o;
  o.public_key = update_test::test_public_key();
  return o;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Writes a manifest whose first line names the format and version, then one "hash size name" line
// per file, each object stored under its SHA-256 hex name, and a minisign signature of the
// manifest text beside it.
void publish_manifest(const std::string& base, const std::string& version,
                      const std::vector<std::pair<std::string, std::string>>& files) {
  std::string manifest = "pelmora-desktop-manifest/1 " + version + "\n";
  for (const auto& [name, data] : files) {
    std::string hash = common::sha256_hex(data);
    manifest += hash + " " + std::to_string(data.size()) + " " + name + "\n";
    write_bytes(HttpsServer::shared().root() / base / "objects" / hash, data);
  }
  write_bytes(HttpsServer::shared().root() / base / "manifest", manifest);
  write_bytes(HttpsServer::shared().root() / base / "manifest.sig",
              update_test::minisign_signature(manifest));
}

void per_file_bench() {
  test_support::TempDir dir;
  fs::path bundles = dir.path() / "bundles";
  std::vector<std::pair<std::string, std::string>> files = {{"index.html", "<p>x</p>"}};
  // 199 patterned files of 20,000 bytes each, plus the page, make 200 files.
  for (int i = 0; i < 199; ++i)
    files.push_back({"f/" + std::to_string(i) + ".bin", pattern(20'000, i)});
  std::vector<bundle_zip::Entry> entries;
  for (auto& [n, d] : files) entries.push_back({n, d});
  // Without the first version the run would measure a full download, not the changed files.
  if (auto staged = stage_entries(bundles, "1", entries); !staged) {
    std::fprintf(stderr, "staging the first version failed: %s\n", staged.error().c_str());
    std::exit(1);
  }
  uint64_t changed = 0;
  for (int i = 0; i < 10; ++i) {
    // Files 1 to 10 get new pattern seeds, so 10 x 20,000 = 200,000 bytes change.
    files[1 + i].second = pattern(20'000, 1000 + i);
    changed += files[1 + i].second.size();
  }
  publish_manifest("bench/pf", "2", files);
  uint64_t fetched = 0;
  // Version 2 is staged against the version 1 folder staged above; the progress callback keeps the
  // latest received count, so fetched ends as the total fetched.
  PerFileRequest r{bundles,
                   bundles / "1",
                   "2",
                   HttpsServer::shared().url("bench/pf/manifest"),
                   HttpsServer::shared().url("bench/pf/objects/"),
                   [&](uint64_t received, uint64_t) { fetched = received; }};
  auto start = Clock::now();
  auto st = stage_from_manifest(r, test_key_options());
  std::printf(
      "per-file update, 200 files, 10 changed: %s, %.3f s, %llu bytes fetched for %llu "
      "bytes changed (page re-fetched: %zu bytes)\n",
      st ? "ok" : st.error().c_str(), seconds_since(start),
      static_cast<unsigned long long>(fetched), static_cast<unsigned long long>(changed),
      files[0].second.size());
}

void parallel_bench() {
  test_support::TempDir dir;
  std::vector<std::pair<std::string, std::string>> files = {{"index.html", "<p>x</p>"}};
  // 64 objects of 1,000,000 bytes each plus the page make 65 objects.
  for (int i = 0; i < 64; ++i) files.push_back({std::to_string(i), pattern(1'000'000, 50 + i)});
  publish_manifest("bench/par", "3", files);
  // The previous version's folder does not exist, so every object must be fetched.
  PerFileRequest r{dir.path() / "b",
                   dir.path() / "none",
                   "3",
                   HttpsServer::shared().url("bench/par/manifest"),
                   HttpsServer::shared().url("bench/par/objects/"),
                   nullptr};
  auto start = Clock::now();
  auto st = stage_from_manifest(r, test_key_options());
  double ours = seconds_since(start);

  std::string list;
  // The URLs reuse the object names publish_manifest wrote, each quoted for the shell.
  for (auto& [n, d] : files)
    list += " '" + HttpsServer::shared().url("bench/par/objects/" + common::sha256_hex(d)) + "'";
  // printf puts one URL per line and xargs runs one curl per URL, at most 8 at a time, trusting
  // the test server's CA; this times downloads only, while ours includes staging.
  std::string cmd = "printf '%s\\n'" + list + " | xargs -P 8 -n 1 curl -s -o /dev/null --cacert '" +
                    HttpsServer::shared().ca_file().string() + "'";
  start = Clock::now();
  int rc = std::system(cmd.c_str());
  double theirs = seconds_since(start);
  std::printf(
      "65 objects (64 MiB), 8 in flight: ours %.3f s (%s) incl. staging; 8 parallel curl "
      "%.3f s (rc %d)\n",
      ours, st ? "ok" : st.error().c_str(), theirs, rc);
}

void staging_bench() {
  test_support::TempDir dir;
  std::vector<bundle_zip::Entry> entries = {{"index.html", "<script>a()</script>"}};
  // 10,000 scripts spread over 100 folders d0 to d99 by i % 100, plus the page.
  for (int i = 0; i < 10'000; ++i)
    entries.push_back({"d" + std::to_string(i % 100) + "/" + std::to_string(i) + ".js",
                       "f(" + std::to_string(i) + ")"});
  auto start = Clock::now();
  auto st = stage_entries(dir.path() / "bundles", "1", entries);
  std::printf("staging 10k small files: %.3f s (%s)\n", seconds_since(start),
              st ? "ok" : st.error().c_str());
}

void rss_bench() {
  test_support::TempDir dir;
  test_support::ZipArchive zip;
  zip.files.push_back({.name = "index.html", .data = "<p>x</p>"});
  // 16 stored (method 0, uncompressed) entries of 16 MiB minus 4 KiB each make an archive of close
  // to 256 MiB.
  for (int i = 0; i < 16; ++i)
    zip.files.push_back({.name = std::to_string(i) + ".bin",
                         .data = pattern((16u << 20) - 4096, 90 + i),
                         .method = 0});
  std::string archive = zip.build();
  write_bytes(HttpsServer::shared().root() / "bench/big.zip", archive);
  std::string signature = update_test::minisign_signature(archive);
  size_t size = archive.size();
  // Once written to the server and signed, the archive's memory is released; only its size stays
  // for the printed figure.
  archive.clear();
  archive.shrink_to_fit();
  // The probe's own figures: the peak of a forked child would count this process's memory.
  const std::string command = "UPDATE_PROBE_RSS=1 '" + std::string(PELMORA_UPDATE_PROBE) +
                              "' install '" + (dir.path() / "bundles").string() + "' 1 '" +
                              HttpsServer::shared().url("bench/big.zip") + "' '" + signature + "'";
  std::FILE* probe = ::popen(command.c_str(), "r");
  long before = -1, peak = -1;
  for (char line[512]; probe && std::fgets(line, sizeof line, probe);) {
    // The probe prints "RSS <before> <peak>"; the last such line wins, and values stay -1 when
    // none appears.
    std::sscanf(line, "RSS %ld %ld", &before, &peak);
  }
  const int status = probe ? ::pclose(probe) : -1;
  // Dividing by 1024 turns the probe's KiB into MiB.
  const double before_mib = double(before) / 1024, peak_mib = double(peak) / 1024;
  // The budget allows a quarter more than the starting RSS plus 64 MiB: starting at 100 MiB it is
  // 189 MiB.
  const double allowed = 1.25 * before_mib + 64;
  std::printf(
      "install of a %.1f MiB archive: exit %d, RSS before %.1f MiB, peak %.1f MiB; "
      "allowed 1.25 x before + 64 MiB = %.1f MiB; peak / allowed %.2f\n",
      static_cast<double>(size) / (1 << 20), WEXITSTATUS(status), before_mib, peak_mib, allowed,
      peak_mib / allowed);
}
}  // namespace

int main() {
  // Starting the shared server before the benches keeps its start-up out of the first bench's
  // timing.
  HttpsServer::shared();
  per_file_bench();
  parallel_bench();
  staging_bench();
  rss_bench();
  return 0;
}
