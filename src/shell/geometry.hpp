// Conversions between logical and physical pixels, and the monitor that holds a point.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "shell/types.hpp"

namespace shell {
// A scale that is not finite or not above zero counts as 1.
double effective_scale(double scale);

// Logical to physical: multiply, round half away from zero, clamp to the target range.
int32_t to_physical(double logical, double scale);
uint32_t to_physical_size(double logical, double scale);

// Physical to the logical pixels of GDK, rounded half away from zero.
int to_logical(double physical, double scale);

// Index of the first monitor whose bounds contain the physical point (right and bottom
// edges excluded).
std::optional<std::size_t> monitor_at(std::span<const Monitor> monitors, double x, double y);
}  // namespace shell
