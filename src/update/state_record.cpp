/*
 * Serialises the bundle state record to JSON and parses it back, and applies the three changes
 * made to it: the start-up trial or roll-back, a new install, and a confirmed start. A freshly
 * installed version is pending and untried. The next start_up marks it tried. From there, either
 * confirm_start clears both flags, or a second start_up rolls current back to previous and adds
 * the failed version to the list.
 */
#include "update/state_record.hpp"

#include "common/debug_format.hpp"
#include "common/strict_json.hpp"

namespace update {
namespace {
std::string json_text(const std::string& text) {
  // The replace error handler swaps invalid UTF-8 bytes instead of throwing, so encoding never
  // fails on an odd version text.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
std::string json_optional(const std::optional<std::string>& text) {
  return text ? json_text(*text) : "null";
}

// Null clears the optional and succeeds. Any other non-string value makes the caller reject the
// whole record.
bool read_optional(const nlohmann::json& value, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return true;
  }
  if (!value.is_string()) return false;
  out = value.get<std::string>();
  return true;
}
}  // namespace

std::string encode_state(const Pointer& p) {
  // Built by hand so the members always come out in the same order, with no spaces.
  std::string out = "{\"current\":" + json_optional(p.current) +
                    ",\"previous\":" + json_optional(p.previous) +
                    ",\"pending\":" + (p.pending ? "true" : "false") +
                    ",\"tried\":" + (p.tried ? "true" : "false") + ",\"failed\":[";
  for (std::size_t i = 0; i < p.failed.size(); ++i) {
    if (i) out += ',';
    out += json_text(p.failed[i]);
  }
  out += "]}";
  return out;
}

std::optional<Pointer> parse_state(std::string_view text) {
  auto json =
      common::parse_json_strict(text, {"current", "previous", "pending", "tried", "failed"});
  if (!json || !json->is_object()) return std::nullopt;
  Pointer p;
  // A member that is absent keeps the default from Pointer. A member of the wrong type rejects the
  // whole record rather than being skipped.
  for (const auto& [key, value] : json->items()) {
    if (key == "current") {
      if (!read_optional(value, p.current)) return std::nullopt;
    } else if (key == "previous") {
      if (!read_optional(value, p.previous)) return std::nullopt;
    } else if (key == "pending" || key == "tried") {
      if (!value.is_boolean()) return std::nullopt;
      (key == "pending" ? p.pending : p.tried) = value.get<bool>();
    } else if (key == "failed") {
      if (!value.is_array()) return std::nullopt;
      for (const auto& item : value) {
        if (!item.is_string()) return std::nullopt;
        p.failed.push_back(item.get<std::string>());
      }
    }
  }
  return p;
}

std::optional<std::string> start_up(Pointer& p) {
  if (!p.pending) return std::nullopt;
  // First start after an install: pending is true and tried is false, so only tried is set and no
  // warning is given. The caller must save, so that the next start sees tried and rolls back
  // unless confirm_start ran in between.
  if (!p.tried) {
    p.tried = true;
    return std::nullopt;
  }
  std::string warning = "Pelmora: bundle " + common::debug_optional(p.current) +
                        " never confirmed it started; rolling back to " +
                        common::debug_optional(p.previous);
  if (p.current) p.failed.push_back(*p.current);
  // Resizing keeps the first kMaxFailed entries. Once 64 are stored, a newly failed version pushed
  // at the end is cut off again.
  if (p.failed.size() > kMaxFailed) p.failed.resize(kMaxFailed);
  // Previous moves into current and is then cleared. A second failure in a row therefore leaves
  // current empty, which serves the embedded catalog.
  p.current = std::move(p.previous);
  p.previous.reset();
  p.pending = false;
  p.tried = false;
  return warning;
}

void record_install(Pointer& p, std::string_view version) {
  // Reinstalling the version that is already current keeps previous as it is, so the fallback is
  // not replaced by the same version.
  if (p.current != version) p.previous = std::move(p.current);
  p.current = std::string(version);
  p.pending = true;
  p.tried = false;
}

void confirm_start(Pointer& p) {
  p.pending = false;
  p.tried = false;
}
}  // namespace update
