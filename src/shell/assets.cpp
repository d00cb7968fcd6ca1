/*
 * Serves a whole in-memory file as one stream, and gives providers a default `open` that wraps the
 * bytes returned by `get`.
 */
#include "shell/assets.hpp"

#include <algorithm>
#include <cstring>

namespace shell {
common::Result<size_t> WholeAssetStream::read(std::span<char> buffer) {
  // Once the end is reached, `n` is 0, which signals the end of the file.
  const size_t n = std::min(buffer.size(), bytes_.size() - offset_);
  std::memcpy(buffer.data(), bytes_.data() + offset_, n);
  offset_ += n;
  return n;
}

std::unique_ptr<AssetStream> AssetProvider::open(std::string_view key) const {
  auto bytes = get(key);
  if (!bytes) return nullptr;
  return std::make_unique<WholeAssetStream>(std::move(*bytes));
}
}  // namespace shell
