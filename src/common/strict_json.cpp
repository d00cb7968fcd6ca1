#include "common/strict_json.hpp"

#include <set>
#include <string>

#include "common/utf8.hpp"

namespace common {
std::optional<nlohmann::json> parse_json_strict(
    std::string_view text, std::initializer_list<std::string_view> unique_members) {
  // The JSON library would skip a byte-order mark silently.
  if (text.starts_with("\xEF\xBB\xBF") || !utf8::valid(text)) return std::nullopt;
  std::set<std::string, std::less<>> seen;
  bool duplicate = false;
  const auto callback = [&](int depth, nlohmann::json::parse_event_t event,
                            nlohmann::json& parsed) {
    if (event == nlohmann::json::parse_event_t::key && depth == 1 && parsed.is_string()) {
      const auto& key = parsed.get_ref<const std::string&>();
      for (std::string_view unique : unique_members)
        if (key == unique && !seen.insert(key).second) duplicate = true;
    }
    return true;
  };
  nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), callback, false);
  if (value.is_discarded() || duplicate) return std::nullopt;
  return value;
}
}  // namespace common
