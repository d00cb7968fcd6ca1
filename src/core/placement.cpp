/*
 * Picks the main window's physical bounds from a saved window and the monitors' work areas.
 * choose_placement tries restored_bounds, which keeps the saved window on the qualifying area it
 * overlaps most, and otherwise centres the default size on a fallback area. Both paths size the
 * window through sizes_of, which works in logical units (physical size divided by the effective
 * scale) and converts back, and both keep the result inside the chosen area.
 */
#include "core/placement.hpp"

#include <algorithm>
#include <cmath>

#include "shell/geometry.hpp"

namespace window_mode {
namespace {
using shell::effective_scale;
using shell::to_physical_size;

struct AreaSizes {
  shell::PhysicalSize default_size;
  shell::PhysicalSize min_size;
};

AreaSizes sizes_of(const WorkArea& area) {
  const shell::PhysicalSize& size = area.rect.size;
  const double f = effective_scale(area.scale);
  const double w = size.width / f;
  const double h = size.height / f;
  // The default is three quarters of the width, but no wider than a 1.6:1 window three quarters as
  // high, floored at 1024x640 and capped by the area. With a factor of 1 on 1920x1080: base =
  // min(1440, 1296) = 1296, giving a default of 1296x810 and a minimum of min(1728, 960) x
  // min(972, 620) = 960x620.
  const double base = std::min(w * 0.75, (0.75 * h) * 1.6);
  const double default_w = std::min(std::max(base, 1024.0), w);
  const double default_h = std::min(std::max(base / 1.6, 640.0), h);
  AreaSizes out;
  out.default_size = {std::min(to_physical_size(default_w, f), size.width),
                      std::min(to_physical_size(default_h, f), size.height)};
  out.min_size = {to_physical_size(std::min(w * 0.9, 960.0), f),
                  to_physical_size(std::min(h * 0.9, 620.0), f)};
  return out;
}

// Length of the intersection of two spans, 0 when they are disjoint: a span at 0 of length 100 and
// one at 50 of length 150 overlap by 100 - 50 = 50.
int64_t overlap(int64_t a_start, int64_t a_len, int64_t s_start, int64_t s_len) {
  return std::max<int64_t>(0,
                           std::min(a_start + a_len, s_start + s_len) - std::max(a_start, s_start));
}

int32_t clamp_to(int64_t value, int64_t low, int64_t high) {
  // std::clamp needs low <= high; raising high to low pins an inverted range, where the window is
  // larger than the area, at low.
  return static_cast<int32_t>(std::clamp(value, low, std::max(low, high)));
}
}  // namespace

std::optional<WorkArea> work_area(const shell::Monitor& monitor) {
  const auto& wa = monitor.work_area;
  if (wa.size.width <= 1 || wa.size.height <= 1) return std::nullopt;
  return WorkArea{monitor.scale_factor, wa};
}

std::optional<Placement> restored_bounds(const prefs::SavedWindow& saved,
                                         std::span<const WorkArea> areas) {
  const WorkArea* chosen = nullptr;
  // Starts below any product, so the first qualifying area is always taken.
  int64_t best = -1;
  for (const auto& area : areas) {
    const auto& [at, size] = area.rect;
    const double f = effective_scale(area.scale);
    const int64_t vertical = overlap(at.y, size.height, saved.y, saved.height);
    const int64_t horizontal = overlap(at.x, size.width, saved.x, saved.width);
    // The saved top edge must lie within the area's height, or up to 8 pixels above it, and the
    // overlap must reach 160 by 48 pixels times the effective scale.
    const bool qualifies = int64_t{saved.y} >= int64_t{at.y} - 8 &&
                           int64_t{saved.y} < int64_t{at.y} + int64_t{size.height} &&
                           static_cast<double>(horizontal) >= 160.0 * f &&
                           static_cast<double>(vertical) >= 48.0 * f;
    if (!qualifies) continue;
    const int64_t product = horizontal * vertical;
    if (product >= best) {  // on equal products the later area wins
      best = product;
      chosen = &area;
    }
  }
  if (!chosen) return std::nullopt;

  const auto& [at, size] = chosen->rect;
  const AreaSizes sizes = sizes_of(*chosen);
  const uint32_t min_w = std::min({sizes.default_size.width, size.width, sizes.min_size.width});
  const uint32_t min_h = std::min({sizes.default_size.height, size.height, sizes.min_size.height});
  // The saved size is raised to the smallest of the default, minimum and area sizes, but never
  // beyond the area.
  const uint32_t width = std::min(size.width, std::max(saved.width, min_w));
  const uint32_t height = std::min(size.height, std::max(saved.height, min_h));
  Placement p;
  p.size = {width, height};
  // Keeps the whole window inside the area: a window 1296 wide, saved at x 1000 on an area at 0
  // that is 1920 wide, moves to x 624.
  p.position = {clamp_to(saved.x, at.x, int64_t{at.x} + (int64_t{size.width} - width)),
                clamp_to(saved.y, at.y, int64_t{at.y} + (int64_t{size.height} - height))};
  p.min_size = {std::min(min_w, width), std::min(min_h, height)};
  p.maximize = saved.maximized;
  return p;
}

std::optional<Placement> default_placement(const WorkArea& area) {
  const auto& [at, size] = area.rect;
  if (size.width <= 1 || size.height <= 1) return std::nullopt;
  const AreaSizes sizes = sizes_of(area);
  Placement p;
  p.size = sizes.default_size;
  // The default never exceeds the area, so the unsigned difference cannot wrap; 1920 - 1296 puts
  // the left edge at x 312.
  p.position = {static_cast<int32_t>(int64_t{at.x} + (size.width - p.size.width) / 2),
                static_cast<int32_t>(int64_t{at.y} + (size.height - p.size.height) / 2)};
  p.min_size = {std::min(sizes.min_size.width, p.size.width),
                std::min(sizes.min_size.height, p.size.height)};
  p.maximize = false;
  return p;
}

std::optional<prefs::SavedWindow> usable_saved(const std::optional<prefs::SavedWindow>& saved) {
  if (saved && saved->width > 1 && saved->height > 1) return saved;
  return std::nullopt;
}

std::optional<Placement> choose_placement(const std::optional<prefs::SavedWindow>& saved,
                                          std::span<const WorkArea> areas,
                                          const std::optional<WorkArea>& fallback) {
  // When no area qualifies, the saved window is dropped in favour of the fallback's default.
  if (auto s = usable_saved(saved); s && !areas.empty()) {
    if (auto restored = restored_bounds(*s, areas)) return restored;
  }
  if (!fallback) return std::nullopt;
  return default_placement(*fallback);
}
}  // namespace window_mode
