/*
 * Builds and reads the record of inline-script hashes for a bundle. page_key and hash_text make
 * the key and one value of an entry. encode_hash_record writes the map as compact JSON, and
 * parse_hash_record reads it back, refusing the whole text if its shape is wrong.
 */
#include "update/csp_record.hpp"

#include "common/base64.hpp"
#include "common/sha256.hpp"
#include "common/strict_json.hpp"

namespace update {
std::string page_key(std::string_view relative_path) {
  return "/" + std::string(relative_path);
}

std::string hash_text(std::string_view script_bytes) {
  const auto digest = common::sha256(script_bytes);
  return "'sha256-" +
         common::base64::encode(
             std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size())) +
         "'";
}

std::string encode_hash_record(const HashRecord& record) {
  nlohmann::json object = nlohmann::json::object();
  // The JSON object keeps its members sorted by key, so the output does not depend on the map's
  // iteration order.
  for (const auto& [key, hashes] : record) object[key] = hashes;
  // An indent of -1 writes no whitespace. replace turns invalid UTF-8 in a key or hash into a
  // replacement character instead of throwing.
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<HashRecord> parse_hash_record(std::string_view text) {
  auto json = common::parse_json_strict(text);
  if (!json || !json->is_object()) return std::nullopt;
  HashRecord record;
  for (const auto& [key, value] : json->items()) {
    // One bad member discards the whole record rather than being skipped.
    if (!value.is_array()) return std::nullopt;
    std::vector<std::string> hashes;
    for (const auto& item : value) {
      if (!item.is_string()) return std::nullopt;
      hashes.push_back(item.get<std::string>());
    }
    record[key] = std::move(hashes);
  }
  return record;
}
}  // namespace update
