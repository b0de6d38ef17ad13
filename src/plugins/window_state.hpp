// The window-state plug-in: where the program's windows were and how they
// showed, kept in one JSON file in the program's configuration folder
// ("<config home>/<identifier>/.window-state.json") so that they reopen the
// same way in the next run. Excluded windows ("main") are never saved or
// restored.
//
// How a saved state meets the window's own settings: the window is created
// with the settings that the program gives it, and its saved state is then
// applied over them before any later step of the window sequence. So
// - position, maximized, decorations and full screen come from the saved
//   state when it has them;
// - the size comes from it only for a resizable window: a fixed-size window
//   (the preloader's 400 x 300 page, the overlay sized to the main window's
//   monitor) keeps the size the program computed for this run;
// - visibility is recorded but not applied at creation: whether the preloader
//   and the overlay show is the window sequence's and the watcher's decision;
// - steps after creation still apply: set-up centres the preloader, so it
//   opens centred whatever position was saved.
// A page's "restore_state" applies exactly the kinds it asks for, visibility
// included, with the same rule for the size of fixed-size windows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bridge/command_group.hpp"
#include "bridge/plugin_host.hpp"

namespace fairwind {

// The kinds of state, as bits of the "flags" argument of the page commands.
namespace window_state_flags {
inline constexpr std::uint32_t kSize = 1u << 0;
inline constexpr std::uint32_t kPosition = 1u << 1;
inline constexpr std::uint32_t kMaximized = 1u << 2;
inline constexpr std::uint32_t kVisible = 1u << 3;
inline constexpr std::uint32_t kDecorations = 1u << 4;
inline constexpr std::uint32_t kFullscreen = 1u << 5;
inline constexpr std::uint32_t kAll = (1u << 6) - 1;
}  // namespace window_state_flags

struct WindowStateSettings {
  std::string filename = ".window-state.json";
  std::uint32_t kinds = window_state_flags::kAll;
  std::vector<std::string> excluded;
};

// The plug-in's settings as start-up gives them: "stateFlags" (names "size",
// "position", "maximized", "visible", "decorations", "fullscreen"),
// "filename" (a plain file name) and "denylist" (window labels). Absent
// members keep their defaults; a malformed one is an error.
[[nodiscard]] std::expected<WindowStateSettings, std::string> window_state_settings_from(
    const nlohmann::json& settings);

// One window's saved state as read from the file: a member is present only
// when the file holds a usable value for it (a size of finite positive
// numbers, a finite position, true or false for the rest).
struct SavedWindowState {
  std::optional<LogicalSize> size;
  std::optional<LogicalPosition> position;
  std::optional<bool> maximized;
  std::optional<bool> visible;
  std::optional<bool> decorations;
  std::optional<bool> fullscreen;
  bool operator==(const SavedWindowState&) const = default;
};

SavedWindowState saved_window_state_from(const nlohmann::json& entry);

// `entry` with the kinds in `flags` taken from `placement`. Size and position
// are not taken while the window is maximized or full screen: the entry keeps
// the normal placement to return to.
nlohmann::json record_window_state(nlohmann::json entry, const WindowPlacement& placement, std::uint32_t flags);

// Thread-safe: the shell calls it on the main thread as windows come and go,
// and a page's command or the program's end may call from another thread.
// One lock covers the open windows and the file; no shell call is made
// under it.
class WindowStateKeeper final : public WindowObserver {
 public:
  // `config_folder` is the program's configuration folder; absent, nothing
  // is saved or restored and the commands fail.
  WindowStateKeeper(std::optional<std::filesystem::path> config_folder, WindowStateSettings settings);

  std::optional<std::filesystem::path> file() const;
  const WindowStateSettings& settings() const { return settings_; }
  bool excluded(std::string_view label) const;

  // Called by the shell: after a window was created (restores it), before a
  // window closes and when the program ends (record its state).
  void window_created(Shell& shell, const WindowSettings& settings) override;
  void window_closing(Shell& shell, std::string_view label) override;
  void program_exiting(Shell& shell) override;

  // Records the kinds in `flags` of every open window that is not excluded.
  [[nodiscard]] Status save(Shell& shell, std::uint32_t flags);
  // Applies the kinds in `flags` of the saved state of `label`; a window with
  // no saved state is left as it is.
  [[nodiscard]] Status restore(Shell& shell, std::string_view label, std::uint32_t flags);

 private:
  [[nodiscard]] Status record(Shell& shell, const std::vector<std::string>& labels, std::uint32_t flags);
  [[nodiscard]] std::expected<nlohmann::json, std::string> read_states() const;

  std::optional<std::filesystem::path> config_folder_;
  WindowStateSettings settings_;
  mutable std::mutex mutex_;
  std::map<std::string, bool, std::less<>> open_;  // label -> resizable
};

// "save_window_state" (argument "flags", all kinds when absent),
// "restore_state" (arguments "label" and "flags") and "filename" (the file's
// name).
PluginHandler make_window_state_plugin(std::shared_ptr<WindowStateKeeper> keeper);

// The plug-in as pages call it.
inline constexpr PageCommand kWindowStateCommands[] = {
    {"filename"},
    {"restore_state"},
    {"save_window_state"},
};
inline constexpr CommandGroup kWindowStateGroup{"window-state", "windowState", kWindowStateCommands};

}  // namespace fairwind
