/*
 * Supplies the file, filler and signature helpers the update tests share, and the one HTTPS server
 * they all use. The server is built on the first call to shared(): a script makes a throw-away CA
 * and certificates, the environment is pointed at that CA alone with proxy variables removed, and
 * a Python server is spawned with its standard output on a pipe from which the port is read. url()
 * uses that port, log() asks the running server for its request list through the real update
 * client, and the destructor stops the child at exit.
 */
#include "https_fixture.hpp"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/base64.hpp"
#include "update/http_client.hpp"

extern char** environ;

namespace update_test {
namespace fs = std::filesystem;

// Creates missing parents and truncates any existing file, so tests can overwrite server files
// between runs.
void write_bytes(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string pattern(size_t size, unsigned seed) {
  std::string out(size, '\0');
  // Each byte is the low 8 bits of a 32-bit xorshift state stepped once per byte, so equal size
  // and seed always give equal bytes.
  uint32_t x = 2463534242u ^ seed;
  for (auto& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return out;
}

std::string minisign_signature(std::string_view data) {
  test_support::TempDir dir;
  write_bytes(dir.path() / "data", data);
  // Standard streams are redirected so the tool neither waits on the terminal nor prints into test
  // output; a non-zero exit throws.
  std::string cmd = "minisign -S -s '" + std::string(PELMORA_FIXTURES_DIR) +
                    "/minisign/test.key' -m '" + (dir.path() / "data").string() + "' -x '" +
                    (dir.path() / "data.sig").string() + "' </dev/null >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("minisign failed");
  return common::base64::encode(read_bytes(dir.path() / "data.sig"));
}

std::string test_public_key() {
  return common::base64::encode(
      read_bytes(std::string(PELMORA_FIXTURES_DIR) + "/minisign/test.pub"));
}

HttpsServer& HttpsServer::shared() {
  // A function-local static: a startup failure throws to the first test that needs the server, and
  // the server is destroyed at process exit.
  static HttpsServer server;
  return server;
}

HttpsServer::HttpsServer() {
  root_ = dir_.path() / "root";
  fs::create_directories(root_);
  fs::path certs = dir_.path() / "certs";
  std::string script = std::string(PELMORA_FIXTURES_DIR) + "/https/make_certs.sh";
  std::string cmd = "sh '" + script + "' '" + certs.string() + "'";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cannot make test certificates");
  ca_ = certs / "ca.pem";
  // Only this test CA is trusted, and loopback never goes through a proxy.
  ::setenv("SSL_CERT_FILE", ca_.c_str(), 1);
  ::setenv("SSL_CERT_DIR", (certs / "none").c_str(), 1);
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    ::unsetenv(name);

  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string server = std::string(PELMORA_FIXTURES_DIR) + "/https/server.py";
  std::string root = root_.string();
  std::string certdir = certs.string();
  std::vector<char*> argv = {const_cast<char*>("/usr/bin/python3"),
                             server.data(),
                             const_cast<char*>("--root"),
                             root.data(),
                             const_cast<char*>("--certdir"),
                             certdir.data(),
                             const_cast<char*>("--lifetime"),
                             const_cast<char*>("900"),
                             nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start the test server");
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // The parent's write end is closed, so if the server dies before printing, fscanf sees end of
  // file and the constructor throws instead of hanging.
  pid_ = pid;
  FILE* f = ::fdopen(out[0], "r");
  if (!f || std::fscanf(f, "PORT %d", &port_) != 1) throw std::runtime_error("no port");
  std::fclose(f);
}

HttpsServer::~HttpsServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string HttpsServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + "/" + std::string(path);
}

const fs::path& HttpsServer::ca_file() const {
  return ca_;
}

nlohmann::json HttpsServer::log() const {
  // Uses the same client as the tests, so each call is itself a request that the next log shows.
  auto client = update::http_client();
  auto body = update::fetch_small(*client, url("__log"));
  return nlohmann::json::parse(*body);
}
}  // namespace update_test
