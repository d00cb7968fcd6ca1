// What the asset protocol serves from: the asset-provider interface.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace shell {
class App;

struct ScriptHash {
  enum class Kind { Script, Style };
  Kind kind = Kind::Script;
  std::string hash;  // "'sha256-<base64>'"
  bool operator==(const ScriptHash&) const = default;
};

// One file read in pieces, so a large file reaches the page while the rest is still being read
// or decompressed.
class AssetStream {
 public:
  virtual ~AssetStream() = default;
  // The file's length when known before reading.
  virtual std::optional<uint64_t> size() const = 0;
  // Up to `buffer.size()` bytes; 0 at the end. An error means the file turned out broken: the
  // response ends with it and is never taken as complete.
  virtual common::Result<size_t> read(std::span<char> buffer) = 0;
};

// A whole file already in memory, as one stream.
class WholeAssetStream final : public AssetStream {
 public:
  explicit WholeAssetStream(std::string bytes) : bytes_(std::move(bytes)) {}
  std::optional<uint64_t> size() const override { return bytes_.size(); }
  common::Result<size_t> read(std::span<char> buffer) override;

 private:
  std::string bytes_;
  size_t offset_ = 0;
};

// Files below this size are read whole before the response starts; larger ones stream.
inline constexpr uint64_t kStreamedAssetSize = 256 * 1024;

// Keys are absolute paths; a key given without a leading "/" gets one.
class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  virtual void setup(App& app) = 0;
  virtual std::optional<std::string> get(std::string_view key) const = 0;
  // Every key with its stored (possibly compressed) bytes, in stored order.
  virtual std::vector<std::pair<std::string, std::string_view>> entries() const = 0;
  // The global hash list, then the page's own list.
  virtual std::vector<ScriptHash> policy_hashes(std::string_view page_key) const = 0;
  // The file as a stream, or nothing when the provider has no file under the key (or, for a
  // file read whole, when it cannot be read). The default reads it whole with `get`.
  virtual std::unique_ptr<AssetStream> open(std::string_view key) const;
};

inline std::string normalise_key(std::string_view key) {
  if (!key.empty() && key.front() == '/') return std::string(key);
  return "/" + std::string(key);
}
}  // namespace shell
