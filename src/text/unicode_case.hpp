// Lower-casing by the full Unicode mapping (one character may become two, a
// final capital sigma becomes "ς"), for texts of the game that are shown or
// sent on rather than compared as names.
#pragma once

#include <string>
#include <string_view>

namespace fairwind {

// `text` must be UTF-8; malformed bytes come out as U+FFFD.
[[nodiscard]] std::string unicode_lowered(std::string_view text);

}  // namespace fairwind
