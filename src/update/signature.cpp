/*
 * Checks minisign signatures with OpenSSL's Ed25519, over bytes in memory or the contents of a
 * file. The key and the signature each arrive as base64 of a whole file's text. decode_text
 * unpacks that text, lines_of splits it into lines, and the parsers cut the base64 payload on the
 * second line at fixed offsets. matches compares key ids, picks the signed bytes (the BLAKE2b-512
 * digest for a prehashed signature, the raw bytes otherwise) and verifies them. It then verifies
 * the global signature over the signature followed by the comment line. verify_with and
 * verify_file_with differ only in the Message they hand to verify_message.
 */
#include "update/signature.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "common/base64.hpp"
#include "common/posix_file.hpp"
#include "common/utf8.hpp"

namespace update {
namespace {
// The third line of a signature file must start with this prefix; the text after it is signed by
// the global signature.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

struct PublicKey {
  std::string key_id;  // 8 bytes
  std::string key;     // 32 bytes
};

struct Signature {
  // Set when the algorithm bytes are "ED"; "Ed" leaves it false and the signature then covers the
  // bytes themselves.
  bool prehashed = false;
  std::string key_id;     // 8 bytes
  std::string signature;  // 64 bytes over the data or its BLAKE2b-512 digest
  std::string trusted_comment;
  std::string global_signature;  // 64 bytes over signature + trusted comment
};

// Key and signature arrive as base64 of the file's text.
common::Result<std::string> decode_text(std::string_view text) {
  // White space around the whole text is trimmed before decoding; the decoded text must be UTF-8
  // before any line is parsed.
  auto bytes = common::base64::decode(common::utf8::trim_white_space(text));
  if (!bytes) return common::fail("signature is not base64");
  if (!common::utf8::valid(*bytes)) return common::fail("signature is not UTF-8");
  return std::move(*bytes);
}

// Lines as minisign writes them: split at LF, a CR before it dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // For example, "a\r\nb\n" gives "a" and "b": a final LF adds no empty line, and a CR is dropped
  // only when an LF follows it.
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

// Only trailing spaces and tabs are stripped; anything leading reaches the decoder and fails it.
std::optional<std::string> decode_line(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return common::base64::decode(line);
}

common::Result<PublicKey> parse_public_key(std::string_view text) {
  const auto lines = lines_of(text);
  if (lines.size() < 2) return common::fail("incomplete public key");
  auto raw = decode_line(lines[1]);
  // 42 bytes: 2 of algorithm, 8 of key id and 32 of key, matching the offsets 2 and 10 below.
  if (!raw || raw->size() != 42) return common::fail("invalid encoding in the public key");
  if (raw->substr(0, 2) != "Ed") return common::fail("unsupported public key algorithm");
  return PublicKey{raw->substr(2, 8), raw->substr(10, 32)};
}

common::Result<Signature> parse_signature(std::string_view text) {
  const auto lines = lines_of(text);
  if (lines.size() < 4) return common::fail("incomplete signature");
  auto raw = decode_line(lines[1]);
  // 74 bytes: 2 of algorithm, 8 of key id and 64 of signature.
  if (!raw || raw->size() != 74) return common::fail("invalid encoding in the signature");
  Signature sig;
  const std::string algorithm = raw->substr(0, 2);
  if (algorithm == "ED")
    sig.prehashed = true;
  else if (algorithm != "Ed")
    return common::fail("unsupported signature algorithm");
  sig.key_id = raw->substr(2, 8);
  sig.signature = raw->substr(10, 64);
  if (!lines[2].starts_with(kTrustedPrefix)) return common::fail("missing trusted comment");
  // The comment is kept exactly as written, any CR before its LF already removed, because the
  // global signature covers these bytes.
  sig.trusted_comment = lines[2].substr(kTrustedPrefix.size());
  auto global = decode_line(lines[3]);
  if (!global || global->size() != 64)
    return common::fail("invalid encoding in the global signature");
  sig.global_signature = std::move(*global);
  return sig;
}

bool ed25519_verify(const std::string& key, std::string_view message, const std::string& sig) {
  using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
  using Ctx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
  // A key of the wrong length gives a null key, so the check returns false rather than an error.
  Key pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                  reinterpret_cast<const unsigned char*>(key.data()), key.size()),
      EVP_PKEY_free);
  Ctx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!pkey || !ctx) return false;
  // Ed25519 takes no separate digest, hence the null digest type and the one-shot
  // EVP_DigestVerify.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                          reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

std::optional<std::string> blake2b512(std::string_view data) {
  std::array<unsigned char, 64> digest{};
  unsigned int size = 0;
  // The size check refuses a digest shorter than the 64 bytes the signature was made over.
  if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_blake2b512(), nullptr) != 1 ||
      size != digest.size())
    return std::nullopt;
  return std::string(reinterpret_cast<const char*>(digest.data()), size);
}

// BLAKE2b-512 of a file read in pieces, so a large archive is never held whole.
common::Result<std::optional<std::string>> blake2b512_file(const std::filesystem::path& path) {
  using Ctx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
  Ctx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // OpenSSL failures give an empty digest, which matches reports as a mismatch; only read failures
  // become errors.
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1)
    return std::optional<std::string>();
  common::Fd fd = PELMORA_TRY(common::open_file(path, O_RDONLY | O_CLOEXEC));
  // 1 MiB per read bounds memory however large the file is.
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return common::fail(common::os_error(errno));
    if (n == 0) break;
    if (EVP_DigestUpdate(ctx.get(), buffer.data(), size_t(n)) != 1)
      return std::optional<std::string>();
  }
  // The descriptor is closed as soon as reading ends, before the digest is finalised.
  fd.reset();
  std::array<unsigned char, 64> digest{};
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &size) != 1 || size != digest.size())
    return std::optional<std::string>();
  return std::optional<std::string>(
      std::string(reinterpret_cast<const char*>(digest.data()), size));
}

// The signed bytes: in memory, or in a file.
struct Message {
  std::string_view data;
  const std::filesystem::path* file = nullptr;
};

// Whether the signature holds; an error only when the file cannot be read.
common::Result<bool> matches(const PublicKey& key, const Signature& sig, const Message& message) {
  // A signature made by another key is a plain mismatch, not an error.
  if (key.key_id != sig.key_id) return false;
  std::optional<std::string> digest;
  // For a legacy signature of a file, the whole file is read into this string, and signed_bytes
  // points into it.
  std::optional<std::string> whole;  // a legacy signature covers the bytes themselves
  std::string_view signed_bytes = message.data;
  if (sig.prehashed) {
    if (message.file) {
      digest = PELMORA_TRY(blake2b512_file(*message.file));
    } else {
      digest = blake2b512(message.data);
    }
    if (!digest) return false;
    signed_bytes = *digest;
  } else if (message.file) {
    whole = PELMORA_TRY(common::read_file(*message.file));
    signed_bytes = *whole;
  }
  if (!ed25519_verify(key.key, signed_bytes, sig.signature)) return false;
  // Both checks must hold, so an edited comment line fails even when the data signature is good.
  return ed25519_verify(key.key, sig.signature + sig.trusted_comment, sig.global_signature);
}

common::Status verify_message(std::string_view public_key, const Message& message,
                              std::string_view signature) {
  auto key_text = PELMORA_TRY(decode_text(public_key));
  // Parse errors are prefixed so the message tells whether the key or the signature was malformed.
  auto key = parse_public_key(key_text);
  if (!key) return common::fail("public key: " + key.error());
  auto sig_text = PELMORA_TRY(decode_text(signature));
  auto sig = parse_signature(sig_text);
  if (!sig) return common::fail("signature: " + sig.error());
  auto matched = PELMORA_TRY(matches(*key, *sig, message));
  if (!matched) return common::fail("signature does not match");
  return {};
}
}  // namespace

common::Status verify_with(std::string_view public_key, std::string_view data,
                           std::string_view signature) {
  // A null file pointer makes matches use the data itself.
  return verify_message(public_key, Message{data, nullptr}, signature);
}

common::Status verify_file_with(std::string_view public_key, const std::filesystem::path& file,
                                std::string_view signature) {
  // The Message holds a pointer to the caller's path, which stays valid because verification
  // completes within this call.
  return verify_message(public_key, Message{{}, &file}, signature);
}
}  // namespace update
