/*
 * Converts between logical and physical pixels and finds the monitor under a point; each step from
 * double to an integer goes through round_clamped.
 */
#include "shell/geometry.hpp"

#include <cmath>
#include <limits>

namespace shell {
namespace {
// NaN becomes 0 and values beyond the type's range saturate: -3.7 gives -4 as int32_t, while any
// negative value gives 0 as uint32_t.
template <typename T>
T round_clamped(double value) {
  if (std::isnan(value)) return 0;
  double rounded = std::round(value);
  if (rounded <= static_cast<double>(std::numeric_limits<T>::min()))
    return std::numeric_limits<T>::min();
  if (rounded >= static_cast<double>(std::numeric_limits<T>::max()))
    return std::numeric_limits<T>::max();
  return static_cast<T>(rounded);
}
}  // namespace

double effective_scale(double scale) {
  return std::isfinite(scale) && scale > 0 ? scale : 1.0;
}

int32_t to_physical(double logical, double scale) {
  return round_clamped<int32_t>(logical * effective_scale(scale));
}

uint32_t to_physical_size(double logical, double scale) {
  return round_clamped<uint32_t>(logical * effective_scale(scale));
}

// Divides by the scale: physical 3 at scale 2 is 1.5, which rounds to 2.
int to_logical(double physical, double scale) {
  return round_clamped<int>(physical / effective_scale(scale));
}

std::optional<std::size_t> monitor_at(std::span<const Monitor> monitors, double x, double y) {
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const PhysicalRect& b = monitors[i].bounds;
    double left = b.position.x, top = b.position.y;
    if (x >= left && y >= top && x < left + b.size.width && y < top + b.size.height) return i;
  }
  return std::nullopt;
}
}  // namespace shell
