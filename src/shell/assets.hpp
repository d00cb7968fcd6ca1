// What the asset protocol serves from: the asset-provider interface.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {
class App;

struct ScriptHash {
  enum class Kind { Script, Style };
  Kind kind = Kind::Script;
  std::string hash;  // "'sha256-<base64>'"
  bool operator==(const ScriptHash&) const = default;
};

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
};

inline std::string normalise_key(std::string_view key) {
  if (!key.empty() && key.front() == '/') return std::string(key);
  return "/" + std::string(key);
}
}  // namespace shell
