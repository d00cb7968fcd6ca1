// The script-hash record of a bundle, "pelmora-csp.json": page key -> inline-script hashes.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace update {
inline constexpr std::string_view kCspFile = "pelmora-csp.json";

using HashRecord = std::unordered_map<std::string, std::vector<std::string>>;

// "/" followed by the page's path relative to the bundle root.
std::string page_key(std::string_view relative_path);

// "'sha256-<base64 of the SHA-256 of the bytes>'", the policy's form of a script source.
std::string hash_text(std::string_view script_bytes);

// One compact JSON object, one member per page key.
std::string encode_hash_record(const HashRecord& record);

// Nothing unless the text is one JSON object whose members are all arrays of strings;
// a page key given twice keeps the later list.
std::optional<HashRecord> parse_hash_record(std::string_view text);
}  // namespace update
