/*
 * Builds the tray and the F11 shortcut as callbacks that hold the shell by reference, so the shell
 * must outlive both. Menu ids and left clicks go to handlers that act on the main window only once
 * it exists. F11 first emits an event to the pages, then switches full screen in a task.
 */
#include "app/tray.hpp"

#include "app/windows.hpp"
#include "log/log.hpp"

namespace fairwind {
namespace {

constexpr std::string_view kTarget = "fairwind_desktop";

// The tray's and the shortcut's window operations report to nobody: a failed
// one leaves the window as it was, and the program goes on.
void show_and_focus_main(Shell& shell) {
  (void)shell.show(kMainWindow);
  (void)shell.focus(kMainWindow);
}

}  // namespace

TraySpec tray_spec(Shell& shell, std::optional<RgbaImage> icon) {
  TraySpec spec;
  spec.icon = icon;
  spec.tooltip = "Fairwind";
  // These ids are the ones on_tray_menu_event compares; the labels are only what the user sees.
  spec.menu = {{std::string(kTrayOpenId), "Открыть", true}, {std::string(kTrayQuitId), "Выход", true}};
  // Keeps the left button free for on_tray_icon_event, which shows the main window instead of
  // opening the menu.
  spec.menu_on_left_click = false;
  spec.on_menu = [&shell](std::string_view id) { on_tray_menu_event(shell, id); };
  spec.on_icon = [&shell](const TrayIconEvent& event) { on_tray_icon_event(shell, event); };
  return spec;
}

Status build_tray(Shell& shell, std::optional<RgbaImage> icon) { return shell.create_tray(tray_spec(shell, icon)); }

void on_tray_menu_event(Shell& shell, std::string_view id) {
  // Before the main window exists, "Open" does nothing; any id other than the two is ignored.
  if (id == kTrayOpenId) {
    if (shell.has_window(kMainWindow)) show_and_focus_main(shell);
  } else if (id == kTrayQuitId) {
    shell.exit(0);
  }
}

void on_tray_icon_event(Shell& shell, const TrayIconEvent& event) {
  // The press and the release of one left click each count.
  if (event.kind != TrayIconEventKind::Click || event.button != MouseButton::Left) return;
  // While only the preloader is up, a left click changes nothing.
  if (!shell.has_window(kMainWindow)) return;
  show_and_focus_main(shell);
  if (shell.has_window(kPreloaderWindow)) (void)shell.close(kPreloaderWindow);
}

void on_second_start(Shell& shell) {
  if (shell.has_window(kMainWindow)) {
    show_and_focus_main(shell);
  } else if (shell.has_window(kPreloaderWindow)) {
    (void)shell.show(kPreloaderWindow);
    (void)shell.focus(kPreloaderWindow);
  }
}

void register_f11_shortcut(Shell& shell) {
  auto registered = shell.register_global_shortcut(
      Shortcut{0, "F11"},
      [&shell](const Shortcut& shortcut, ShortcutState state) { on_global_shortcut(shell, shortcut, state); });
  if (!registered) log::warn(kTarget, "Failed to register F11 global shortcut: {}", registered.error());
}

void on_global_shortcut(Shell& shell, const Shortcut& shortcut, ShortcutState state) {
  // Only the press of F11 with no modifiers passes; its release and any other key or modifier set
  // are dropped.
  if (state != ShortcutState::Pressed || shortcut.modifiers != 0 || shortcut.key != "F11") return;
  (void)shell.emit(kF11Event, nullptr);
  // The event goes out even without a main window; the switch itself runs as a task, not in this
  // callback.
  if (shell.has_window(kMainWindow)) shell.spawn([&shell] { toggle_main_fullscreen(shell); });
}

void toggle_main_fullscreen(Shell& shell) {
  auto fullscreen = shell.is_fullscreen(kMainWindow);
  // A state that cannot be read leaves the window as it is.
  if (!fullscreen) return;
  (void)shell.set_fullscreen(kMainWindow, !*fullscreen);
}

}  // namespace fairwind
