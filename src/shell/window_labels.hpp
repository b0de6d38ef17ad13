// The labels of the program's own windows. Pages, commands and shells name
// these windows by label, so a label is written here and nowhere else.
#pragma once

#include <array>
#include <string_view>

namespace fairwind {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kPreloaderWindow = "preloader";
inline constexpr std::string_view kOverlayWindow = "overlay";

inline constexpr std::array<std::string_view, 3> kProgramWindows{kMainWindow, kPreloaderWindow, kOverlayWindow};

}  // namespace fairwind
