// Minisign key and signature texts, prehashed and legacy. Input: key text, NUL, signature
// text, NUL, signed data; without a second NUL the key is the test key and the input is
// signature, NUL, data. A signature that verifies covers every byte of the data and the
// trusted comment.
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "common/base64.hpp"
#include "common/utf8.hpp"
#include "update/signature.hpp"

namespace {
// base64 of tests/fixtures/minisign/test.pub
constexpr std::string_view kTestKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRDhDRkVBMzUyQkMxNEUyOQpSV1FwVHNFck5l"
    "clAyRVhsemo1Znc5bHVYZ0dBR3ljUTJKSHJrVTFTREJNMlFxMGlCZ3dTeWd6Qgo=";

bool verifies(std::string_view key, std::string_view data, std::string_view signature) {
  return static_cast<bool>(update::verify_with(key, data, signature));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(bytes), size);
  std::string_view key = kTestKey;
  const size_t first = input.find('\0');
  const size_t second = first == std::string_view::npos ? first : input.find('\0', first + 1);
  if (second != std::string_view::npos) {
    key = input.substr(0, first);
    input.remove_prefix(first + 1);
  }
  const size_t split = input.find('\0');
  const std::string_view signature = input.substr(0, split);
  const std::string data(split == std::string_view::npos ? "" : input.substr(split + 1));

  if (!verifies(key, data, signature)) return 0;
  std::string longer = data;
  longer.push_back('x');
  FUZZ_CHECK(!verifies(key, longer, signature));
  if (!data.empty()) {
    std::string changed = data;
    changed.back() = static_cast<char>(changed.back() ^ 1);
    FUZZ_CHECK(!verifies(key, changed, signature));
  }
  // The trusted comment is the third line of the signature text.
  const auto text = common::base64::decode(common::utf8::trim_white_space(signature));
  FUZZ_CHECK(text);
  const size_t first_end = text->find('\n');
  const size_t second_end = text->find('\n', first_end + 1);
  FUZZ_CHECK(first_end != std::string::npos && second_end != std::string::npos);
  std::string other = *text;
  other.insert(second_end + 1 + std::string_view("trusted comment: ").size(), 1, 'x');
  FUZZ_CHECK(!verifies(key, data, common::base64::encode(other)));
  return 0;
}
