#include "context/icon.hpp"

namespace fairwind {
namespace {

using Pixels = std::array<std::uint8_t, kIconSize * kIconSize * 4>;

// A teal disc with a white sail: drawn at compile time so the pixels are
// constant data of the program.
constexpr Pixels draw_icon() {
  Pixels px{};
  constexpr int n = static_cast<int>(kIconSize);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // Distance from the centre in half pixels, squared.
      const int dx = 2 * x + 1 - n, dy = 2 * y + 1 - n;
      const int d2 = dx * dx + dy * dy;
      std::uint8_t r = 0, g = 0, b = 0, a = 0;
      if (d2 <= (n - 1) * (n - 1)) {
        r = 0x14, g = 0x8f, b = 0x86, a = 0xff;
        if (d2 > (n - 3) * (n - 3)) r = 0x0d, g = 0x5e, b = 0x58;  // rim
        // Sail: a right triangle leaning on the mast, above a hull line.
        const bool mast = x == 15 && y >= 7 && y <= 23;
        const bool sail = x >= 17 && y >= 8 && y <= 21 && (x - 17) <= (y - 8) * 7 / 13;
        const bool hull = y >= 24 && y <= 25 && x >= 9 && x <= 23;
        if (mast || sail || hull) r = 0xff, g = 0xff, b = 0xff;
      }
      const int i = (y * n + x) * 4;
      px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = a;
    }
  }
  return px;
}

constexpr Pixels kIcon = draw_icon();

}  // namespace

const Pixels& window_icon_pixels() { return kIcon; }

}  // namespace fairwind
