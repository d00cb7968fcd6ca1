#include "context/window_icon.hpp"

namespace context {
namespace {
using Pixels = std::array<unsigned char, kWindowIconSize * kWindowIconSize * 4>;

// A light fish on a deep-water disc, drawn when the executable is compiled.
constexpr Pixels draw_icon() {
  Pixels px{};
  constexpr int n = static_cast<int>(kWindowIconSize);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // Twice the distance from the centre, so the maths stays in whole numbers.
      const int dx = 2 * x + 1 - n, dy = 2 * y + 1 - n;
      unsigned char r = 0, g = 0, b = 0, a = 0;
      if (dx * dx + dy * dy <= (n - 1) * (n - 1)) {
        r = 5, g = 21, b = 32, a = 255;
        // Body: an ellipse left of centre; tail: a triangle on its right.
        const int bx = dx + 4;
        const bool body = bx * bx * 9 + dy * dy * 25 <= 18 * 18 * 9;
        const bool tail = dx >= 12 && dx <= 24 && (dy < 0 ? -dy : dy) <= (dx - 12);
        const bool eye = (dx + 14) * (dx + 14) + (dy + 2) * (dy + 2) <= 6;
        if ((body || tail) && !eye) r = 255, g = 160, b = 64;
      }
      const int i = (y * n + x) * 4;
      px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = a;
    }
  }
  return px;
}
}  // namespace

constinit const Pixels kWindowIconRgba = draw_icon();
}  // namespace context
