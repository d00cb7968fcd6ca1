/*
 * Works out where the tray popup goes next to the tray icon, and which tray image edge suits a
 * scale factor. place finds the screen under the anchor's centre, then tries the cursor, then an
 * icon-sized square on the primary monitor. It picks the side from the work-area edge the anchor
 * touches, clamps the rectangle into the work area, and rounds it to whole pixels. anchor_from
 * turns the shell's icon rectangle into physical pixels, and nothing here keeps state between
 * calls.
 */
#include "tray/placement.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace tray_menu {
namespace {
// Logical pixels; place and fallback_anchor multiply these by the screen's scale factor.
constexpr double kWidth = 340;
constexpr double kMargin = 8;
constexpr double kHeightReserve = 16;
constexpr double kIconSize = 24;

// NaN gives 0 and values beyond T's range pin to its min or max, so the cast only sees values in
// range; saturate<uint32_t>(-5.0) gives 0.
template <typename T>
T saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (v >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

// Half-open: a point on the right or bottom edge belongs to the next monitor, not this one.
bool contains(const Screen& s, double px, double py) {
  return s.x <= px && px < s.x + s.width && s.y <= py && py < s.y + s.height;
}

// The first screen in list order that holds the point wins.
const Screen* screen_at(std::span<const Screen> screens, double px, double py) {
  for (const auto& s : screens)
    if (contains(s, px, py)) return &s;
  return nullptr;
}

// The low bound wins when the range is empty (a work area smaller than the popup).
double clamp_low_first(double v, double lo, double hi) {
  return std::fmax(lo, std::fmin(v, hi));
}

// to_chars writes the shortest form that reads back exactly, and ".0" is added to finite integral
// values, so 1700 prints as "1700.0"; infinities and NaN stay as they are.
std::string shortest(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string text(buf, end);
  if (std::isfinite(v) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}
}  // namespace

std::string debug_string(const Anchor& a) {
  return "Anchor { x: " + shortest(a.x) + ", y: " + shortest(a.y) + ", w: " + shortest(a.w) +
         ", h: " + shortest(a.h) + " }";
}

Screen screen_of(const shell::Monitor& m) {
  return Screen{double(m.bounds.position.x),
                double(m.bounds.position.y),
                double(m.bounds.size.width),
                double(m.bounds.size.height),
                double(m.work_area.position.x),
                double(m.work_area.position.y),
                double(m.work_area.size.width),
                double(m.work_area.size.height),
                m.scale_factor};
}

Anchor fallback_anchor(const shell::Monitor& primary) {
  Screen p = screen_of(primary);
  // At scale 2 on a 1920x1080 monitor at the origin, s is 48, giving x 1728, y 1032, w 48 and h
  // 48.
  double s = kIconSize * p.scale;
  return Anchor{p.x + p.width - 4 * s, p.y + p.height - s, s, s};
}

std::optional<Rect> place(const Desktop& desktop, const Anchor& anchor, double height) {
  Anchor a = anchor;
  const Screen* screen = screen_at(desktop.screens, a.x + a.w * 0.5, a.y + a.h * 0.5);
  if (!screen && desktop.cursor) {
    double cx = desktop.cursor->x, cy = desktop.cursor->y;
    // Tests the centre of the cursor's pixel; the anchor then becomes a 1x1 box at the cursor.
    screen = screen_at(desktop.screens, cx + 0.5, cy + 0.5);
    if (screen) a = Anchor{cx, cy, 1, 1};
  }
  if (!screen) {
    if (!desktop.primary) return std::nullopt;
    a = fallback_anchor(*desktop.primary);
    // The square's centre may still lie on no listed screen, and then there is no placement.
    screen = screen_at(desktop.screens, a.x + a.w * 0.5, a.y + a.h * 0.5);
    if (!screen) return std::nullopt;
  }

  const double wx = screen->work_x, wy = screen->work_y;
  const double ww = screen->work_width, wh = screen->work_height;
  const double f = std::isfinite(screen->scale) && screen->scale > 0 ? screen->scale : 1;
  const double w = kWidth * f;
  const double m = kMargin * f;
  // The height is capped 16 logical pixels short of the work area and is at least 1; at scale 1
  // with a 1040-high work area, 2000 becomes 1024.
  const double l = std::fmax(1, std::fmin(height * f, wh - kHeightReserve * f));

  double top, left;
  // The bottom test comes first, so an anchor that touches both the bottom and a side edge counts
  // as a bottom panel.
  if (a.y >= wy + wh - 1) {  // panel at the bottom
    top = wy + wh - l - m;
    left = a.x + a.w / 2 - w / 2;
  } else if (wy + 1 >= a.y + a.h) {  // panel at the top: aligned with the icon's left edge
    top = wy + m;
    left = a.x;
  } else if (a.x >= wx + ww - 1) {  // panel at the right
    top = a.y + a.h / 2 - l / 2;
    left = wx + ww - w - m;
  } else if (wx + 1 >= a.x + a.w) {  // panel at the left
    top = a.y + a.h / 2 - l / 2;
    left = wx + m;
  } else {
    // Above the icon, or below it when that would start above the work area.
    top = a.y - l - m;
    if (top < wy) top = a.y + a.h + m;
    left = a.x + a.w / 2 - w / 2;
  }
  left = clamp_low_first(left, wx + m, wx + ww - w - m);
  top = clamp_low_first(top, wy + m, wy + wh - l - m);

  return Rect{{saturate<int32_t>(std::round(left)), saturate<int32_t>(std::round(top))},
              {saturate<uint32_t>(std::round(w)), saturate<uint32_t>(std::round(l))}};
}

// Position and size are scaled separately, depending on which of the two the shell reports in
// logical units; sizes below 1 become 1.
std::optional<Anchor> anchor_from(const IconRect& r, double s) {
  double x = r.logical_position ? r.x * s : r.x;
  double y = r.logical_position ? r.y * s : r.y;
  double w = r.logical_size ? r.width * s : r.width;
  double h = r.logical_size ? r.height * s : r.height;
  // The window shell answers an empty rectangle at the origin when it does not know the place.
  if (!(w > 0) && !(h > 0) && x == 0 && y == 0) return std::nullopt;
  return Anchor{x, y, std::fmax(w, 1), std::fmax(h, 1)};
}
}  // namespace tray_menu

namespace tray {
// The rounded 16×scale picks the edge: 1.25 gives 20 and 20, 1.5 gives 24 and 24, 1.75 gives 28
// and 32.
uint32_t icon_size(std::optional<double> primary_scale) {
  if (!primary_scale) return 16;
  uint32_t s = tray_menu::saturate<uint32_t>(std::round(*primary_scale * 16));
  if (s < 18) return 16;
  if (s < 22) return 20;
  if (s < 28) return 24;
  if (s < 36) return 32;
  if (s < 44) return 40;
  return 48;
}
}  // namespace tray
