/*
 * Checks update::verify_with, which takes a base64 public key file, the signed data and a base64
 * minisign signature file, and returns success or an error text. Real signatures come from running
 * the minisign command with the fixture key, in both prehashed and legacy form. Cases the tool
 * cannot produce come from TestSigner, which builds key and signature text itself with OpenSSL
 * Ed25519 and BLAKE2b-512. Each result is folded into "(ok)" or its error text, so every
 * expectation compares a single string.
 */
#include "update/signature.hpp"

#include <openssl/evp.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/base64.hpp"
#include "pelmora/build_config.hpp"
#include "support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;
using common::base64::encode;

// Reads the file in binary mode so keys and signatures keep their exact bytes.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const fs::path kFixtures = fs::path(PELMORA_FIXTURES_DIR) / "minisign";

// Signs with Debian's minisign and the fixture key; gives the base64 of the .minisig text.
std::string tool_signature(const std::string& data, bool legacy) {
  test_support::TempDir tmp;
  const fs::path& dir = tmp.path();
  std::ofstream(dir / "data", std::ios::binary) << data;
  // -l asks for a legacy signature over the data itself instead of its hash; stdin comes from
  // /dev/null so a password prompt gets no input, and all output is discarded.
  const std::string cmd = "minisign -S " + std::string(legacy ? "-l " : "") + "-s '" +
                          (kFixtures / "test.key").string() + "' -m '" + (dir / "data").string() +
                          "' -x '" + (dir / "sig").string() + "' </dev/null >/dev/null 2>&1";
  // A nonzero status is recorded as a failure, but the function still returns whatever signature
  // file it can read.
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return encode(slurp(dir / "sig"));
}

// A small minisign signer for what the tool cannot make.
struct TestSigner {
  // A fresh Ed25519 key is generated per instance, so two signers hold different keys, which the
  // "another key" case relies on.
  EVP_PKEY* key = nullptr;
  // Eight bytes, the size of a minisign key id; it is written into both the public key and each
  // signature.
  std::string key_id = "\x01\x02\x03\x04\x05\x06\x07\x08";
  TestSigner() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
  }
  ~TestSigner() { EVP_PKEY_free(key); }

  // Ed25519 signs the message itself, so the digest init is given no hash; the output is 64 bytes.
  std::string sign(std::string_view message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    std::string sig(64, '\0');
    size_t size = sig.size();
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &size,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(ctx);
    return sig;
  }
  // Minisign public key layout: the "Ed" algorithm tag, the key id and the 32 raw key bytes,
  // base64 under an untrusted comment line.
  std::string public_key_text() const {
    std::string raw(32, '\0');
    size_t size = raw.size();
    EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(raw.data()), &size);
    return "untrusted comment: test key\n" + encode("Ed" + key_id + raw) + "\n";
  }
  struct Options {
    std::string trusted = "timestamp:1\tfile:data";
    std::string trusted_signed = "";  // the comment the global signature covers, if different
    std::string key_id;               // if set, written instead of the signer's
  };
  // Builds a prehashed ("ED") minisign signature: the BLAKE2b-512 digest of the data is signed,
  // then a global signature covers that signature plus the trusted comment. Setting trusted_signed
  // makes the global signature cover a different comment than the one written, so the trusted line
  // looks edited.
  std::string signature_text(std::string_view data, const Options& o) const {
    std::string digest(64, '\0');
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(digest.data()), &n,
               EVP_blake2b512(), nullptr);
    const std::string sig = sign(digest);
    const std::string covered = o.trusted_signed.empty() ? o.trusted : o.trusted_signed;
    return "untrusted comment: sig\n" +
           encode("ED" + (o.key_id.empty() ? key_id : o.key_id) + sig) +
           "\ntrusted comment: " + o.trusted + "\n" + encode(sign(sig + covered)) + "\n";
  }
};

TEST(Signature, AcceptsWhatMinisignSignsPrehashedAndLegacy) {
  const std::string data = "the bundle archive\x00\xff bytes";
  const std::string key = encode(slurp(kFixtures / "test.pub"));
  for (bool legacy : {false, true}) {
    const std::string sig = tool_signature(data, legacy);
    EXPECT_TRUE(update::verify_with(key, data, sig)) << legacy;
    // Leading spaces and a trailing newline around the base64 are tolerated.
    EXPECT_TRUE(update::verify_with(key, data, "  " + sig + "\n")) << legacy;
    const auto changed = update::verify_with(key, data + "!", sig);
    // Appending a single byte to the data must turn success into a mismatch.
    EXPECT_EQ(changed ? "(ok)" : changed.error(), "signature does not match");
  }
}

TEST(Signature, BuiltInKeyIsTheBuildSetting) {
  // Test builds carry the fixture key and take its signatures; the publisher's key is a key
  // too, and refuses them.
  const bool test_build = build_config::kUpdatePublicKey == encode(slurp(kFixtures / "test.pub"));
  const auto result =
      update::verify_with(build_config::kUpdatePublicKey, "data", tool_signature("data", false));
  EXPECT_EQ(result ? "(ok)" : result.error(), test_build ? "(ok)" : "signature does not match");
}

TEST(Signature, ReportsEachFailureWithItsText) {
  const TestSigner signer;
  const TestSigner other;
  const std::string data = "manifest";
  const std::string key = encode(signer.public_key_text());
  // Empty options keep the default trusted comment and the signer's own key id.
  const std::string good = signer.signature_text(data, {});
  const std::string good64 = encode(good);
  ASSERT_TRUE(update::verify_with(key, data, good64));

  // Shows timestamp:2 while the global signature covers timestamp:1.
  const std::string edited = encode(signer.signature_text(
      data, {.trusted = "timestamp:2", .trusted_signed = "timestamp:1", .key_id = ""}));
  // Correctly signed, but under key id ABCDEFGH, which differs from the id in the public key.
  const std::string wrong_id = encode(
      signer.signature_text(data, {.trusted = "c", .trusted_signed = "", .key_id = "ABCDEFGH"}));
  const std::string not_utf8 = encode("untrusted comment: \xff\n");

  struct Case {
    const char* what;
    std::string key, signature, error;
  };
  // The base64 cases expect strict decoding: no line break inside, padding present, and unused
  // bits zero; in the stray-bits case the first two characters of encode("ab") plus "x=" make four
  // characters whose third sets bits beyond the two decoded bytes. A key that fails UTF-8 or
  // base64 is reported with the same "signature" wording.
  const Case cases[] = {
      {"edited trusted comment", key, edited, "signature does not match"},
      {"wrong key id", key, wrong_id, "signature does not match"},
      {"another key", encode(other.public_key_text()), good64, "signature does not match"},
      {"line break inside", key, good64.substr(0, 10) + "\n" + good64.substr(10),
       "signature is not base64"},
      {"padding dropped", key, "YWI", "signature is not base64"},
      {"stray bits", key, encode("ab").substr(0, 2) + "x=", "signature is not base64"},
      {"signature not UTF-8", key, not_utf8, "signature is not UTF-8"},
      {"key not UTF-8", not_utf8, good64, "signature is not UTF-8"},
      {"key not base64", "%%%%", good64, "signature is not base64"},
      {"key not a key", encode("hello"), good64, "public key: incomplete public key"},
      {"empty signature", key, "", "signature: incomplete signature"},
      {"signature not a signature", key, encode("a\nb\nc\nd"),
       "signature: invalid encoding in the signature"},
  };
  for (const auto& c : cases) {
    const auto result = update::verify_with(c.key, data, c.signature);
    // The case name is printed with any mismatch.
    EXPECT_EQ(result ? "(ok)" : result.error(), c.error) << c.what;
  }
}
}  // namespace
