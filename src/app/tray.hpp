// The tray icon with its menu, and the F11 shortcut: bring the main window
// back, quit, and switch the main window's full screen.
#pragma once

#include <optional>
#include <string_view>

#include "shell/shell.hpp"

namespace fairwind {

inline constexpr std::string_view kTrayOpenId = "tray-open";
inline constexpr std::string_view kTrayQuitId = "tray-quit";
inline constexpr std::string_view kF11Event = "hotkey:f11-fullscreen";

// The tray as set-up builds it: the icon (none when absent), tooltip
// "Fairwind", "Открыть" and "Выход", the menu on the right button only.
TraySpec tray_spec(Shell& shell, std::optional<RgbaImage> icon);
[[nodiscard]] Status build_tray(Shell& shell, std::optional<RgbaImage> icon);

void on_tray_menu_event(Shell& shell, std::string_view id);
void on_tray_icon_event(Shell& shell, const TrayIconEvent& event);

// Another start of the program: its main window (or, before that exists, the
// preloader) is shown and focused.
void on_second_start(Shell& shell);

// Registers F11 system-wide; a failure is logged and the program goes on.
void register_f11_shortcut(Shell& shell);
void on_global_shortcut(Shell& shell, const Shortcut& shortcut, ShortcutState state);

// Task: switches the main window's full screen to the opposite of its state.
void toggle_main_fullscreen(Shell& shell);

}  // namespace fairwind
