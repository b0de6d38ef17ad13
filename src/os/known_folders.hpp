// Where the program finds per-user folders. On Linux the roaming
// application-data folder is the XDG configuration folder.
#pragma once

#include <filesystem>
#include <optional>

namespace fairwind {

class KnownFolders {
 public:
  virtual ~KnownFolders() = default;
  // The folder of per-user settings that follow the user; absent when it
  // cannot be determined.
  virtual std::optional<std::filesystem::path> roaming_app_data() const = 0;
};

// Reads the environment: $XDG_CONFIG_HOME, else $HOME/.config.
class SystemKnownFolders final : public KnownFolders {
 public:
  std::optional<std::filesystem::path> roaming_app_data() const override;
};

// The rule behind SystemKnownFolders, given the two variables (null when
// unset). Only absolute paths count: a relative or empty $XDG_CONFIG_HOME is
// ignored, and a relative or empty $HOME gives no folder.
// An XDG base folder: the variable's value when it is an absolute path, else
// `home` / `fallback` when home is absolute, else none.
std::optional<std::filesystem::path> xdg_home_from(const char* xdg_value, const char* home,
                                                   const std::filesystem::path& fallback);
std::optional<std::filesystem::path> config_home_from(const char* xdg_config_home, const char* home);

}  // namespace fairwind
