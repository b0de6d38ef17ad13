/*
 * Resolves XDG base folders from variable values passed in, so the rule can be tested without the
 * environment; only SystemKnownFolders reads the real variables.
 */
#include "os/known_folders.hpp"

#include <cstdlib>

namespace fairwind {

std::optional<std::filesystem::path> xdg_home_from(const char* xdg_value, const char* home,
                                                   const std::filesystem::path& fallback) {
  if (xdg_value != nullptr) {
    std::filesystem::path xdg(xdg_value);
    // A relative value falls through to the home-based default instead of failing.
    if (xdg.is_absolute()) return xdg;
  }
  if (home != nullptr) {
    std::filesystem::path base(home);
    // For example, HOME "/h" with fallback ".config" gives "/h/.config".
    if (base.is_absolute()) return base / fallback;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> config_home_from(const char* xdg_config_home, const char* home) {
  return xdg_home_from(xdg_config_home, home, ".config");
}

std::optional<std::filesystem::path> SystemKnownFolders::roaming_app_data() const {
  return config_home_from(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

}  // namespace fairwind
