#include "config/page_scripts.hpp"

namespace fairwind {

// The texts come with the desktop shell's page bridge; until then each slot is
// empty.
const std::array<std::string_view, kPageScriptCount>& global_api_scripts() {
  static constexpr std::array<std::string_view, kPageScriptCount> scripts{"", "", "", "", "", "", "", "", ""};
  return scripts;
}

}  // namespace fairwind
