/*
 * Parses a manifest text into entries. The first line must equal the header for the expected
 * version exactly. Each later non-empty line must hold a 64-digit hex hash, a decimal size and a
 * safe name, separated by the first two spaces. Any bad line fails the whole parse, with a text
 * naming what was wrong. Hashes are stored in lower case, so entries compare equal whatever case
 * the manifest used.
 */
#include "update/manifest.hpp"

#include <optional>

#include "common/debug_format.hpp"
#include "update/safe_name.hpp"

namespace update {
namespace {
// Cut at LF; a CR right before an LF goes with it; a final line without LF is kept whole.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    std::string_view line = text.substr(0, lf);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(lf + 1);
  }
  return lines;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Only digits are allowed, after an optional plus: "+12" gives 12, while "1 2", "-1" or an empty
// text give none.
std::optional<uint64_t> parse_size(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Rejects any value whose value * 10 + digit would pass UINT64_MAX.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}
}  // namespace

common::Result<std::vector<ManifestEntry>> parse_manifest(std::string_view text,
                                                          std::string_view version) {
  const auto lines = lines_of(text);
  const std::string header = "pelmora-desktop-manifest/1 " + std::string(version);
  // Example: version "2.1" needs exactly "pelmora-desktop-manifest/1 2.1". lines_of has already
  // dropped a CR before the LF.
  if (lines.empty() || lines.front() != header)
    return common::fail("manifest is for another bundle");
  std::vector<ManifestEntry> entries;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.empty()) continue;
    const std::size_t first = line.find(' ');
    // The name is everything after the second space, so it may itself contain spaces.
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos) return common::fail("malformed manifest line");
    const std::string_view hash = line.substr(0, first);
    const std::string_view size = line.substr(first + 1, second - first - 1);
    const std::string_view name = line.substr(second + 1);
    if (hash.size() != 64) return common::fail("malformed manifest hash");
    for (char c : hash)
      if (!is_hex(c)) return common::fail("malformed manifest hash");
    if (!bundle_zip::safe_name(name))
      return common::fail("unsafe file name " + common::debug_text(name));
    std::string lowered(hash);
    for (char& c : lowered)
      if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    const auto bytes = parse_size(size);
    if (!bytes) return common::fail("malformed manifest size");
    entries.push_back(ManifestEntry{std::move(lowered), std::string(name), *bytes});
  }
  // A manifest with a header but no files is refused.
  if (entries.empty()) return common::fail("empty manifest");
  return entries;
}
}  // namespace update
