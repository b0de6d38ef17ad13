// The shell's own command groups that pages call through the page bridge
// once the access rule has allowed them: one small table from each group's
// table (builtins/) to the group's GTK half (builtin_<group>.cpp). Not for
// code outside the shell.
#pragma once

#include <memory>
#include <string_view>

#include "bridge/listeners.hpp"
#include "bridge/plugin_table.hpp"
#include "builtins/app_info.hpp"
#include "builtins/builtin_call.hpp"
#include "builtins/image.hpp"
#include "builtins/menu_model.hpp"
#include "builtins/path_ops.hpp"
#include "builtins/resource_table.hpp"
#include "platform/linux/shell_parts.hpp"

namespace fairwind {

// A group answers on the main thread, where every window lives: the page
// bridge calls it there, so no answer waits for another thread.
struct LinuxShell::Builtins {
  using Group = Answer (*)(LinuxShell& shell, const BuiltinCall& call);

  explicit Builtins(LinuxShell& shell);
  ~Builtins();

  // A page has gone (it navigated away or its window closed): what it
  // registered goes with it.
  void page_gone(std::string_view webview);

  static Answer window(LinuxShell& shell, const BuiltinCall& call);
  static Answer webview(LinuxShell& shell, const BuiltinCall& call);
  static Answer app(LinuxShell& shell, const BuiltinCall& call);
  static Answer path(LinuxShell& shell, const BuiltinCall& call);
  static Answer image(LinuxShell& shell, const BuiltinCall& call);
  static Answer resources(LinuxShell& shell, const BuiltinCall& call);
  static Answer menu(LinuxShell& shell, const BuiltinCall& call);
  static Answer tray(LinuxShell& shell, const BuiltinCall& call);

  // The window (and web view) a call is about: its "label" argument, else the
  // calling page's own.
  [[nodiscard]] static std::expected<NativeWindow*, std::string> target(LinuxShell& shell, const BuiltinCall& call);

  // The groups by name, as the page bridge consults them.
  PluginTable table;
  PageListeners app_listeners;
  app_info::AppFacts app_facts;
  paths::Folders folders;
  // What pages made: images, menus and their items, tray icons.
  ResourceTable objects;
  images::Sources image_sources;
  // Menus on screen: popups and menu bars (builtin_menu.cpp).
  class Menus;
  // The screen and windows as the window group sees them (builtin_window.cpp).
  class Screen;
  std::unique_ptr<Menus> menus;
};

namespace linux_shell {

// The shell's own command groups, as pages call them.
[[nodiscard]] std::vector<const CommandGroup*> builtin_groups();

// What the program says of itself (builtin_app.cpp).
[[nodiscard]] app_info::AppFacts app_facts(const AppContext& context);
// The user's folders of this session, the program's under `identifier`
// (builtin_path.cpp).
[[nodiscard]] paths::Folders system_folders(std::string identifier);

// The window's scale factor: logical pixels times it are physical pixels.
[[nodiscard]] int scale_of(const LinuxShell::NativeWindow& w);

// The program's resource folders, where image|from_path may read: the
// folders of its data files beside the installed program.
[[nodiscard]] std::vector<std::filesystem::path> resource_folders(std::string_view identifier);

// A picture for GTK, from a page's image, referring to its pixels in place:
// for use while the image lives (scaled or written out at once).
[[nodiscard]] GObjectPtr<GdkPixbuf> pixbuf_of(const images::Image& image);

// Something on screen that shows a page's menu and is drawn again when a
// menu changes.
class MenuView {
 public:
  virtual ~MenuView() = default;
  virtual void redraw() = 0;
};

}  // namespace linux_shell

// Builds native menus from the model and keeps those on screen current.
class LinuxShell::Builtins::Menus final : public menus::MenuHost {
 public:
  explicit Menus(LinuxShell& shell);
  ~Menus() override;

  [[nodiscard]] std::expected<void, std::string> popup(const std::shared_ptr<menus::MenuItem>& menu,
                                                       std::string_view window) override;
  std::shared_ptr<menus::MenuItem> set_app_menu(std::string_view page, std::shared_ptr<menus::MenuItem> menu) override;
  [[nodiscard]] std::expected<std::shared_ptr<menus::MenuItem>, std::string> set_window_menu(
      std::string_view page, std::string_view window, std::shared_ptr<menus::MenuItem> menu) override;
  void changed() override;

  // A GtkMenu (one reference held by the caller) of `menu`; predefined items
  // act on window `window`.
  [[nodiscard]] std::unique_ptr<GtkWidget, OwnedWidgetDeleter> build(const menus::MenuItem& menu,
                                                                     std::string_view window);
  // Views that show menus (tray icons) register to be drawn again on changes.
  void watch(std::weak_ptr<linux_shell::MenuView> view);
  void page_gone(std::string_view page);

 private:
  struct Bar;
  struct Click;
  void fill(GtkMenuShell* into, const menus::MenuItem& menu, std::string_view window, GtkAccelGroup* group);
  void activated(GtkMenuItem* native, const Click& click);
  void show_bars();

  LinuxShell& shell_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::unique_ptr<GtkWidget, OwnedWidgetDeleter> popup_;
  // The app menu and its page; window menus by window label.
  std::shared_ptr<menus::MenuItem> app_menu_;
  std::string app_menu_page_;
  std::map<std::string, std::pair<std::string, std::shared_ptr<menus::MenuItem>>, std::less<>> window_menus_;
  std::map<std::string, std::unique_ptr<Bar>, std::less<>> bars_;
  std::vector<std::weak_ptr<linux_shell::MenuView>> views_;
  bool redraw_posted_ = false;
};

}  // namespace fairwind
