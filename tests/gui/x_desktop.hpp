// The desktop under the windows in the tests that look at see-through parts.
// Free of GTK and Xlib, so that both sides can include it.
#pragma once

#include <array>
#include <cstdint>

namespace fairwind::gui {

// A checkerboard of two colours, so that a tint or a wrong offset shows.
inline constexpr int kCheckerSquare = 16;
inline constexpr std::array<std::uint8_t, 3> kCheckerLight{228, 228, 228};
inline constexpr std::array<std::uint8_t, 3> kCheckerDark{40, 120, 80};

// The checkerboard as the X desktop, until the object goes: the root
// window's background and the root picture that X compositors draw
// (x_desktop.cpp).
class CheckerboardDesktop {
 public:
  CheckerboardDesktop();
  ~CheckerboardDesktop();
  CheckerboardDesktop(const CheckerboardDesktop&) = delete;
  CheckerboardDesktop& operator=(const CheckerboardDesktop&) = delete;

 private:
  void* display_ = nullptr;
  unsigned long pixmap_ = 0;
};

}  // namespace fairwind::gui
