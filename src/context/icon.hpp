// The program's 32 x 32 RGBA icon: the windows' default icon and the tray's.
#pragma once

#include <array>
#include <cstdint>

namespace fairwind {

inline constexpr std::uint32_t kIconSize = 32;

// 4,096 bytes: rows top to bottom, four bytes per pixel (red, green, blue, alpha).
const std::array<std::uint8_t, kIconSize * kIconSize * 4>& window_icon_pixels();

}  // namespace fairwind
