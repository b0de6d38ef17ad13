// The shell's own command groups that pages call through the page bridge
// once the access rule has allowed them: one small table from group name to
// the group's handler (builtin_<group>.cpp). Not for code outside the shell.
#pragma once

#include <string_view>

#include "bridge/listeners.hpp"
#include "bridge/plugin_table.hpp"
#include "builtins/app_info.hpp"
#include "builtins/builtin_call.hpp"
#include "builtins/path_ops.hpp"
#include "platform/linux/shell_parts.hpp"

namespace fairwind {

// A group answers on the main thread, where every window lives: the page
// bridge calls it there, so no answer waits for another thread.
struct LinuxShell::Builtins {
  using Group = Answer (*)(LinuxShell& shell, const BuiltinCall& call);

  explicit Builtins(LinuxShell& shell);

  // A page has gone (it navigated away or its window closed): what it
  // registered goes with it.
  void page_gone(std::string_view webview);

  static Answer window(LinuxShell& shell, const BuiltinCall& call);
  static Answer webview(LinuxShell& shell, const BuiltinCall& call);
  static Answer app(LinuxShell& shell, const BuiltinCall& call);
  static Answer path(LinuxShell& shell, const BuiltinCall& call);

  // The window (and web view) a call is about: its "label" argument, else the
  // calling page's own.
  [[nodiscard]] static std::expected<NativeWindow*, std::string> target(LinuxShell& shell, const BuiltinCall& call);

  // The groups by name, as the page bridge consults them.
  PluginTable table;
  PageListeners app_listeners;
  app_info::AppFacts app_facts;
  paths::Folders folders;
};

namespace linux_shell {

// What the program says of itself (builtin_app.cpp).
[[nodiscard]] app_info::AppFacts app_facts(const AppContext& context);
// The user's folders of this session, the program's under `identifier`
// (builtin_path.cpp).
[[nodiscard]] paths::Folders system_folders(std::string identifier);

// The window's scale factor: logical pixels times it are physical pixels.
[[nodiscard]] int scale_of(const LinuxShell::NativeWindow& w);

[[nodiscard]] nlohmann::json physical_position(int x, int y, int scale);
[[nodiscard]] nlohmann::json physical_size(int width, int height, int scale);

}  // namespace linux_shell
}  // namespace fairwind
