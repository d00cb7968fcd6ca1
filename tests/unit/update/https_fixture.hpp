// A test HTTPS server on 127.0.0.1 with a throw-away CA that this process trusts.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/temp_dir.hpp"

namespace update_test {
void write_bytes(const std::filesystem::path& path, std::string_view bytes);
std::string read_bytes(const std::filesystem::path& path);
// Deterministic filler of `size` bytes.
std::string pattern(size_t size, unsigned seed = 1);

// Base64 of a minisign signature file of `data`, made with tests/fixtures/minisign/test.key.
std::string minisign_signature(std::string_view data);
// Base64 of tests/fixtures/minisign/test.pub: the key that checks those signatures.
std::string test_public_key();

class HttpsServer {
 public:
  // Started on first use, shared by the tests of this process, stopped at exit.
  static HttpsServer& shared();
  // "https://127.0.0.1:<port>/" followed by `path`.
  std::string url(std::string_view path) const;
  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& ca_file() const;
  // The requests seen so far: [[path, range, user agent, accept-encoding, protocol], ...].
  nlohmann::json log() const;
  ~HttpsServer();

 private:
  HttpsServer();
  test_support::TempDir dir_;
  std::filesystem::path root_;
  std::filesystem::path ca_;
  int pid_ = -1;
  int port_ = 0;
};
}  // namespace update_test
