// The menu group's model: menus and their items as pages build them, held in
// the page's resource table. The shell draws native menus from it (popups,
// window menu bars, tray menus) and draws them again after every change, so
// one item may show in several menus at once.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builtins/builtin_call.hpp"
#include "builtins/image.hpp"
#include "builtins/resource_table.hpp"

namespace fairwind::menus {

enum class Kind { Menu, Submenu, Item, Check, Icon, Predefined };

// What a predefined item does, natively, in the window that shows its menu.
enum class Action { Separator, Undo, Redo, Cut, Copy, Paste, SelectAll, Minimize, Maximize };

class MenuItem final : public Resource {
 public:
  static constexpr std::string_view kKind = "a menu or menu item";
  [[nodiscard]] std::string_view kind() const override { return kKind; }

  [[nodiscard]] bool holds_items() const { return type == Kind::Menu || type == Kind::Submenu; }
  // Whether `other` is this or lies anywhere below it. One item may sit in
  // several menus, so menus form a shared graph: each item is looked at
  // once, and a graph past the caps below counts as reaching (the caller
  // then refuses to nest).
  [[nodiscard]] bool reaches(const MenuItem* other) const;
  // The first item below this one whose id is `wanted`, depth first; each
  // item looked at once, within the caps below.
  [[nodiscard]] std::shared_ptr<MenuItem> find(std::string_view wanted) const;

  Kind type = Kind::Item;
  ResourceId rid = 0;
  std::string owner;  // the page that made it: its clicks go there
  std::string id;     // what click events report; the rid as text unless the page names it
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::string accelerator;  // in GTK's form ("<Control><Shift>s"); empty: none
  std::shared_ptr<images::Image> icon;
  Action action = Action::Separator;
  std::vector<std::shared_ptr<MenuItem>> items;
};

// "CmdOrCtrl+Shift+S" as GTK writes it ("<Control><Shift>s"). Modifiers:
// Ctrl/Control/CmdOrCtrl/CommandOrControl, Shift, Alt/Option, Super/Meta/
// Cmd/Command; the key: a letter, digit or punctuation mark, F1 to F24, or a
// named key (Enter, Tab, Space, Escape, Backspace, Delete, Insert, Home, End,
// PageUp, PageDown, Up, Down, Left, Right, Plus).
[[nodiscard]] std::expected<std::string, std::string> gtk_accelerator(std::string_view text);

// How far one page call walks a menu graph: its distinct items and its
// levels. A native menu draws every place an item sits in, so what one menu
// would draw is capped too.
inline constexpr std::size_t kMaxMenuItems = 4096;
inline constexpr std::size_t kMaxMenuDepth = 32;
inline constexpr std::size_t kMaxShownEntries = 4096;

// Whether a native menu can draw `menu`: at most kMaxMenuDepth levels and
// kMaxShownEntries entries with every shared item drawn where it sits.
// Linear in the distinct items.
[[nodiscard]] bool fits_native(const MenuItem& menu);

[[nodiscard]] std::string_view kind_name(Kind kind);
[[nodiscard]] std::string_view action_name(Action action);

// What only the native side can do.
class MenuHost {
 public:
  virtual ~MenuHost() = default;
  // Shows `menu` at the pointer over window `window`.
  [[nodiscard]] virtual std::expected<void, std::string> popup(const std::shared_ptr<MenuItem>& menu,
                                                               std::string_view window) = 0;
  // The menu bar of every window without a menu of its own; null removes it.
  // Answers the menu it replaced.
  virtual std::shared_ptr<MenuItem> set_app_menu(std::string_view page, std::shared_ptr<MenuItem> menu) = 0;
  // The menu bar of one window; null removes it. Answers the one it replaced.
  [[nodiscard]] virtual std::expected<std::shared_ptr<MenuItem>, std::string> set_window_menu(
      std::string_view page, std::string_view window, std::shared_ptr<MenuItem> menu) = 0;
  // An item changed: menus on screen are drawn again.
  virtual void changed() = 0;
};

// Serves "plugin:menu|<command>" for the calling page.
[[nodiscard]] Answer serve(const BuiltinCall& call, ResourceTable& table, MenuHost& host);

// { rid, id, kind } of an item, as commands answer it.
[[nodiscard]] nlohmann::json describe(const MenuItem& item);

// The group as pages call it.
inline constexpr PageCommand kMenuCommands[] = {
    {"append"},
    {"create_default"},
    {"get"},
    {"insert"},
    {"is_checked"},
    {"is_enabled"},
    {"items"},
    {"new"},
    {"popup"},
    {"prepend"},
    {"remove"},
    {"remove_at"},
    {"set_accelerator"},
    {"set_as_app_menu"},
    {"set_as_help_menu_for_nsapp"},
    {"set_as_window_menu"},
    {"set_as_windows_menu_for_nsapp"},
    {"set_checked"},
    {"set_enabled"},
    {"set_icon"},
    {"set_text"},
    {"text"},
};
inline constexpr CommandGroup kMenuGroup{"menu", "menu", kMenuCommands};

}  // namespace fairwind::menus
