/*
 * Reads and writes the preferences record strictly, and keeps it in a store guarded by a mutex.
 * parse turns down a byte-order mark, NUL bytes, bad JSON, any repeated known key and any member
 * of the wrong type. A record may be an object keyed by kPrefsKeys or an array in that order, and
 * the window may likewise be an object or a five-element array. serialize always writes the object
 * form. Store::open reads the file once, and each change made through update is written back by
 * save_locked while the lock is held.
 */
#include "tray/prefs.hpp"

#include <array>
#include <limits>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/atomic_file.hpp"
#include "common/posix_file.hpp"
#include "common/strict_json.hpp"

namespace prefs {
namespace {
using nlohmann::json;

// This order gives read_member's index and the array form's positions: 0 closeToTray, 1
// trayNoticeSeen, 2 window.
constexpr std::array<std::string_view, 3> kPrefsKeys = {"closeToTray", "trayNoticeSeen", "window"};
constexpr std::array<std::string_view, 5> kWindowKeys = {"x", "y", "width", "height", "maximized"};

template <size_t N>
bool is_known(const std::array<std::string_view, N>& keys, const std::string& key) {
  for (auto k : keys)
    if (k == key) return true;
  return false;
}

// Finds a repeated known key in the record or in its window; the parsed value keeps only one
// of them, so the repetition has to be seen while parsing.
class RepeatedKeys {
 public:
  bool found() const { return found_; }

  // The parser calls this for every event, and returning true keeps every element. frames_ mirrors
  // the containers that are open at that moment.
  bool operator()(int, json::parse_event_t event, json& parsed) {
    using E = json::parse_event_t;
    switch (event) {
      case E::object_start:
      case E::array_start:
        // element_starts runs before the push, so the new container is counted in its parent and
        // its kind comes from the parent.
        frames_.push_back(Frame{event == E::object_start, element_starts()});
        break;
      case E::value:
        element_starts();
        break;
      case E::key:
        if (!frames_.empty()) {
          Frame& top = frames_.back();
          std::string key = parsed.get<std::string>();
          top.last_key = key;
          // Only record and window frames track keys, and a repeat fails only for a key known at
          // that level: two "x" keys in the window fail, while two unknown keys pass.
          if (top.kind != Kind::Other && !top.keys.insert(key).second &&
              (top.kind == Kind::Record ? is_known(kPrefsKeys, key) : is_known(kWindowKeys, key)))
            found_ = true;
        }
        break;
      case E::object_end:
      case E::array_end:
        if (!frames_.empty()) frames_.pop_back();
        break;
    }
    return true;
  }

 private:
  enum class Kind { Record, Window, Other };
  struct Frame {
    bool object;
    Kind kind;
    std::set<std::string> keys{};
    std::string last_key{};
    size_t count = 0;
  };

  // Counts a new element of the enclosing container and tells what a container there is.
  Kind element_starts() {
    // An empty stack means the container being opened is the top-level value, which is the record
    // itself.
    if (frames_.empty()) return Kind::Record;
    Frame& parent = frames_.back();
    ++parent.count;
    // The window is the value under "window" in a top-level object, or the third element of a
    // top-level array, when count has just reached 3.
    if (frames_.size() == 1 && frames_[0].kind == Kind::Record &&
        (parent.object ? parent.last_key == "window" : parent.count == 3))
      return Kind::Window;
    return Kind::Other;
  }

  std::vector<Frame> frames_;
  bool found_ = false;
};

std::optional<bool> read_bool(const json& v) {
  if (!v.is_boolean()) return std::nullopt;
  return v.get<bool>();
}

// Unsigned numbers are checked only against the maximum, signed ones against both bounds, and
// floats give none: a width of -1 or of 4294967296 is refused.
template <typename T>
std::optional<T> read_int(const json& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    auto i = v.get<int64_t>();
    if (i < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        i > static_cast<int64_t>(std::numeric_limits<T>::max()))
      return std::nullopt;
    return static_cast<T>(i);
  }
  return std::nullopt;
}

std::optional<SavedWindow> read_window_fields(const json& x, const json& y, const json& w,
                                              const json& h, const json& m) {
  auto rx = read_int<int32_t>(x);
  auto ry = read_int<int32_t>(y);
  auto rw = read_int<uint32_t>(w);
  auto rh = read_int<uint32_t>(h);
  auto rm = read_bool(m);
  if (!rx || !ry || !rw || !rh || !rm) return std::nullopt;
  return SavedWindow{*rx, *ry, *rw, *rh, *rm};
}

// Outer optional: readable or not; inner: a window or null.
std::optional<std::optional<SavedWindow>> read_window(const json& v) {
  // Null means no saved window, which differs from an unreadable one (outer none).
  if (v.is_null()) return std::optional<SavedWindow>{};
  if (v.is_object()) {
    // All five keys must be present; extra keys are neither read nor refused.
    for (auto key : kWindowKeys)
      if (!v.contains(key)) return std::nullopt;
    auto w = read_window_fields(v["x"], v["y"], v["width"], v["height"], v["maximized"]);
    if (!w) return std::nullopt;
    return std::optional<SavedWindow>{*w};
  }
  if (v.is_array()) {
    if (v.size() != 5) return std::nullopt;
    auto w = read_window_fields(v[0], v[1], v[2], v[3], v[4]);
    if (!w) return std::nullopt;
    return std::optional<SavedWindow>{*w};
  }
  return std::nullopt;
}

// Reads member `i` of the record into `out`; false when present but of the wrong form.
bool read_member(size_t i, const json& v, Prefs& out) {
  if (i < 2) {
    auto b = read_bool(v);
    if (!b) return false;
    (i == 0 ? out.close_to_tray : out.tray_notice_seen) = *b;
    return true;
  }
  auto w = read_window(v);
  if (!w) return false;
  out.window = *w;
  return true;
}
}  // namespace

std::optional<Prefs> parse(std::string_view text) {
  // A byte-order mark is not one of the blanks allowed around a value; the JSON library
  // would end the text at a NUL byte, which JSON allows nowhere.
  if (text.starts_with("\xEF\xBB\xBF") || text.contains('\0')) return std::nullopt;
  RepeatedKeys repeated;
  // With exceptions off, a syntax error yields a discarded value instead of throwing.
  json value = json::parse(common::clamp_huge_numbers(text), std::ref(repeated),
                           /*allow_exceptions=*/false);
  if (value.is_discarded() || repeated.found()) return std::nullopt;

  Prefs out;
  // Missing members keep their defaults and unknown keys are ignored.
  if (value.is_object()) {
    for (size_t i = 0; i < kPrefsKeys.size(); ++i) {
      auto it = value.find(kPrefsKeys[i]);
      if (it != value.end() && !read_member(i, *it, out)) return std::nullopt;
    }
    return out;
  }
  if (value.is_array()) {
    // A shorter array fills only its leading members, so [false] sets just closeToTray; a longer
    // one is refused.
    if (value.size() > kPrefsKeys.size()) return std::nullopt;
    for (size_t i = 0; i < value.size(); ++i)
      if (!read_member(i, value[i], out)) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

std::string serialize(const Prefs& p) {
  // Fixed key order and whole numbers, so parse reads the text back to an equal record.
  auto flag = [](bool b) -> std::string { return b ? "true" : "false"; };
  std::string out = "{\n  \"closeToTray\": " + flag(p.close_to_tray) +
                    ",\n  \"trayNoticeSeen\": " + flag(p.tray_notice_seen) + ",\n";
  if (!p.window) return out + "  \"window\": null\n}";
  const SavedWindow& w = *p.window;
  return out + "  \"window\": {\n    \"x\": " + std::to_string(w.x) +
         ",\n    \"y\": " + std::to_string(w.y) + ",\n    \"width\": " + std::to_string(w.width) +
         ",\n    \"height\": " + std::to_string(w.height) +
         ",\n    \"maximized\": " + flag(w.maximized) + "\n  }\n}";
}

// Only the source is locked, because the new store's mutex is fresh and not yet shared.
Store::Store(Store&& other) noexcept {
  std::lock_guard lock(other.mutex_);
  path_ = std::move(other.path_);
  prefs_ = other.prefs_;
}

// Without a directory the store has no path, so save_locked writes nothing; a missing or
// unparsable file leaves the defaults.
Store Store::open(std::optional<std::filesystem::path> dir) {
  Store store;
  if (!dir) return store;
  store.path_ = *dir / "desktop-prefs.json";
  if (auto bytes = common::read_file(*store.path_))
    if (auto read = parse(*bytes)) store.prefs_ = *read;
  return store;
}

Prefs Store::get() const {
  std::lock_guard lock(mutex_);
  return prefs_;
}

// The caller holds mutex_; a failed write is ignored.
void Store::save_locked() const {
  if (!path_) return;
  common::ignore(common::write_file_atomic(*path_, serialize(prefs_)),
                 "the file keeps its previous content until a later change");
}
}  // namespace prefs
