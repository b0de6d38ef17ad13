// Lower-casing by the full Unicode mapping (one character may become two, a
// final capital sigma becomes "ς"), as the game's own texts need it.
#pragma once

#include <string>
#include <string_view>

namespace fairwind {

// `text` must be UTF-8; malformed bytes come out as U+FFFD.
std::string to_lower_unicode(std::string_view text);

}  // namespace fairwind
