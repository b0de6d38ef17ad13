// The set-up step the shell runs once on its main thread when the loop
// starts: the base URL, the preloader, the listener that opens the main
// window, the tray, the match watcher and F11.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "os/known_folders.hpp"
#include "shell/shell.hpp"
#include "state/shared_state.hpp"

namespace fairwind {

inline constexpr std::string_view kSettingsFileName = "app-settings.json";
// A settings file holds a few keys; a larger one is not read.
inline constexpr std::size_t kMaxSettingsFileBytes = std::size_t{4} << 20;
inline constexpr std::string_view kNoTrayHostWarning =
    "No tray host on this desktop: the tray icon is not shown, and hiding the main window minimises it instead";

// What set-up takes from outside; tests replace it, the program uses the
// defaults.
struct SetupOptions {
  // The origin the windows load; empty means the test back-end origin.
  std::string base_url;
  // Where the settings file is looked for; null means the user's folders.
  const KnownFolders* folders = nullptr;
  // Starts the match watcher; empty means the real watcher.
  std::function<void(Shell&, SharedStateHandle)> start_watcher;
  // The tray's picture; absent means the program's window icon.
  std::optional<RgbaImage> tray_icon;
};

[[nodiscard]] Status setup_app(Shell& shell, SharedStateHandle state);
[[nodiscard]] Status setup_app_with(Shell& shell, SharedStateHandle state, const SetupOptions& options);

// "test" or "stable" from "app-settings.json" in the application's folder of
// the roaming settings; every failure gives "stable" and nothing is logged.
std::string read_update_channel(const KnownFolders& folders);
// The same rule over the file's bytes.
std::string update_channel_from_text(std::string_view bytes);

}  // namespace fairwind
