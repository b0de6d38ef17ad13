/*
 * Tray actions for the main window. Each returns null on success, or rejects with "main window not
 * found" or with the shell's own error text. All three are registered as AtOnce commands.
 */
#include "commands/tray_commands.hpp"

#include "shell/window_labels.hpp"

namespace fairwind {

Answer tray_show_main_window(Shell& shell) {
  if (!shell.has_window(kMainWindow)) return std::unexpected("main window not found");
  // The window is shown before it is focused. If showing fails, focusing is never attempted.
  if (auto shown = shell.show(kMainWindow); !shown) return std::unexpected(shown.error());
  if (auto focused = shell.focus(kMainWindow); !focused) return std::unexpected(focused.error());
  return nullptr;
}

Answer tray_hide_main_window(Shell& shell) {
  if (!shell.has_window(kMainWindow)) return std::unexpected("main window not found");
  // Without a tray icon a hidden window could not be brought back: it goes to
  // the task bar instead.
  if (auto hidden = shell.has_tray_host() ? shell.hide(kMainWindow) : shell.minimize(kMainWindow); !hidden)
    return std::unexpected(hidden.error());
  return nullptr;
}

Answer tray_exit_app(Shell& shell) {
  // The exit code is 0, and the command's answer is null.
  shell.exit(0);
  return nullptr;
}

std::vector<CommandSpec> tray_commands() {
  return {
      {"tray_show_main_window", Runs::AtOnce, [](CommandCall& call) { return tray_show_main_window(call.shell()); }},
      {"tray_hide_main_window", Runs::AtOnce, [](CommandCall& call) { return tray_hide_main_window(call.shell()); }},
      {"tray_exit_app", Runs::AtOnce, [](CommandCall& call) { return tray_exit_app(call.shell()); }},
  };
}

}  // namespace fairwind
