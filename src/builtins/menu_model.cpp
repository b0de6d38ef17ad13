/*
 * Implements the menu group's commands: it builds menu items in the page's resource table, links
 * them into a shared graph, reads and changes them, and hands menus to a MenuHost to show. serve
 * dispatches by command name. Creation goes through create or create_default, list edits through
 * edit_items, and single-item reads and writes through edit_item; each helper answers nullopt for
 * commands that are not its own, so serve tries the next. Every successful change ends in
 * host.changed() so drawn menus are redrawn. Items are found by rid under the calling page's
 * label, and items_arg refuses any item that would close a cycle or outgrow a native menu, using
 * reaches and fits_native with the header's caps.
 */
#include "builtins/menu_model.hpp"

#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include <array>
#include <utility>

#include "text/ascii.hpp"

namespace fairwind::menus {
namespace {

using nlohmann::json;
using Item = std::shared_ptr<MenuItem>;

// Names pages pass as "kind". create looks them up by name and kind_name by value, so each Kind
// must appear exactly once here.
constexpr std::array<std::pair<Kind, std::string_view>, 6> kKinds{{
    {Kind::Menu, "Menu"},
    {Kind::Submenu, "Submenu"},
    {Kind::Item, "MenuItem"},
    {Kind::Check, "Check"},
    {Kind::Icon, "Icon"},
    {Kind::Predefined, "Predefined"},
}};

// One predefined action: the name pages pass as "item", and the label used when the page gives no
// text (empty for Separator).
struct ActionInfo {
  Action action;
  std::string_view name;
  std::string_view text;
};
// create looks this up by name, while predefined and action_name look it up by value.
constexpr std::array<ActionInfo, 9> kActions{{
    {Action::Separator, "Separator", ""},
    {Action::Undo, "Undo", "Undo"},
    {Action::Redo, "Redo", "Redo"},
    {Action::Cut, "Cut", "Cut"},
    {Action::Copy, "Copy", "Copy"},
    {Action::Paste, "Paste", "Paste"},
    {Action::SelectAll, "SelectAll", "Select All"},
    {Action::Minimize, "Minimize", "Minimize"},
    {Action::Maximize, "Maximize", "Maximize"},
}};

// Argument errors are passed on unchanged; lookup errors from the table are wrapped by
// call.failed.
std::expected<Item, std::string> item_arg(const BuiltinCall& call, ResourceTable& table, std::string_view name) {
  auto rid = call.arg<ResourceId>(name);
  if (!rid) return std::unexpected(rid.error());
  auto item = table.get<MenuItem>(call.caller.webview_label, *rid);
  if (!item) return std::unexpected(call.failed(item.error()));
  return *item;
}

// What a command accepts as its "rid": app and window menus must be menus.
enum class MenuRid { MenuOrSubmenu, MenuOnly };

// MenuOnly is used by set_as_app_menu and set_as_window_menu. The error text adds " or submenu"
// only when submenus are accepted.
std::expected<Item, std::string> menu_arg(const BuiltinCall& call, ResourceTable& table,
                                          MenuRid accepts = MenuRid::MenuOrSubmenu) {
  auto menu = item_arg(call, table, "rid");
  if (!menu) return menu;
  const bool submenu_too = accepts == MenuRid::MenuOrSubmenu;
  if ((*menu)->type == Kind::Menu || (submenu_too && (*menu)->type == Kind::Submenu)) return menu;
  return std::unexpected(
      call.failed(fmt::format("resource {} is not a menu{}", (*menu)->rid, submenu_too ? " or submenu" : "")));
}

// The "items" argument, one rid or a list of them, checked against `into`.
std::expected<std::vector<Item>, std::string> items_arg(const BuiltinCall& call, ResourceTable& table,
                                                        const MenuItem* into) {
  // A lone number is taken as a one-rid list; anything else must read as a list of rids.
  std::vector<ResourceId> rids;
  if (call.args.is_object() && call.args.contains("items") && call.args["items"].is_number()) {
    auto one = call.arg<ResourceId>("items");
    if (!one) return std::unexpected(one.error());
    rids.push_back(*one);
  } else {
    auto many = call.arg<std::vector<ResourceId>>("items");
    if (!many) return std::unexpected(many.error());
    rids = std::move(*many);
  }
  std::vector<Item> items;
  // Rids are checked in order, and the first bad one rejects the whole call, so an insert or
  // create never goes in half done.
  for (const ResourceId rid : rids) {
    auto item = table.get<MenuItem>(call.caller.webview_label, rid);
    if (!item) return std::unexpected(call.failed(item.error()));
    if ((*item)->type == Kind::Menu)
      return std::unexpected(call.failed(fmt::format("menu {} cannot be an item; make it a submenu", rid)));
    // If `into` lies below the item, adding it would close a cycle. `into` is null when creating,
    // since a new item has nothing above it yet.
    if (into != nullptr && (*item)->reaches(into))
      return std::unexpected(call.failed(fmt::format("submenu {} cannot hold itself", rid)));
    // The fit is checked for each added item on its own.
    if (!fits_native(**item))
      return std::unexpected(call.failed(
          fmt::format("submenu {} holds more than {} entries or {} levels", rid, kMaxShownEntries, kMaxMenuDepth)));
    items.push_back(std::move(*item));
  }
  return items;
}

// Lets create check seven optional arguments of different types in one loop, reporting the first
// error in argument order.
template <typename T>
const std::string* first_error(const std::expected<T, std::string>& value) {
  return value ? nullptr : &value.error();
}

// Answers null for a null item, such as when no menu was replaced or no id matched.
json described_or_null(const Item& item) { return item ? describe(*item) : json(nullptr); }

// The rid comes from table.add, so the id default must follow it: rid 7 with no id given gets id
// "7".
Item add(ResourceTable& table, std::string_view page, Item item) {
  item->owner = std::string(page);
  item->rid = table.add(page, item);
  if (item->id.empty()) item->id = std::to_string(item->rid);
  return item;
}

// The label comes from kActions; the Separator's label is empty.
Item predefined(ResourceTable& table, std::string_view page, Action action) {
  auto item = std::make_shared<MenuItem>();
  item->type = Kind::Predefined;
  item->action = action;
  for (const auto& info : kActions)
    if (info.action == action) item->text = info.text;
  return add(table, page, std::move(item));
}

Item submenu(ResourceTable& table, std::string_view page, std::string text, std::vector<Item> items) {
  auto menu = std::make_shared<MenuItem>();
  menu->type = Kind::Submenu;
  menu->text = std::move(text);
  menu->items = std::move(items);
  return add(table, page, std::move(menu));
}

// Builds Edit (Undo, Redo, separator, Cut, Copy, Paste, Select All) and Window (Minimize,
// Maximize) inside one Menu, which adds 12 resources to the table. Only the top menu is described
// in the answer. Braced-list elements are evaluated left to right, so rids rise in menu order.
Answer create_default(const BuiltinCall& call, ResourceTable& table) {
  const std::string_view page = call.caller.webview_label;
  auto edit = submenu(table, page, "Edit",
                      {predefined(table, page, Action::Undo), predefined(table, page, Action::Redo),
                       predefined(table, page, Action::Separator), predefined(table, page, Action::Cut),
                       predefined(table, page, Action::Copy), predefined(table, page, Action::Paste),
                       predefined(table, page, Action::SelectAll)});
  auto window = submenu(table, page, "Window",
                        {predefined(table, page, Action::Minimize), predefined(table, page, Action::Maximize)});
  auto menu = std::make_shared<MenuItem>();
  menu->type = Kind::Menu;
  menu->items = {std::move(edit), std::move(window)};
  return describe(*add(table, page, std::move(menu)));
}

Answer create(const BuiltinCall& call, ResourceTable& table) {
  auto kind_text = call.arg<std::string>("kind");
  if (!kind_text) return std::unexpected(kind_text.error());
  auto item = std::make_shared<MenuItem>();
  // An unknown kind fails the call before any other argument is read.
  const auto* kind = std::find_if(kKinds.begin(), kKinds.end(), [&](const auto& k) { return k.second == *kind_text; });
  if (kind == kKinds.end())
    return std::unexpected(argument_error(
        call.key, "kind", "expected \"Menu\", \"Submenu\", \"MenuItem\", \"Check\", \"Icon\" or \"Predefined\""));
  item->type = kind->first;

  // All optional arguments are read up front, and the first one of the wrong type fails the call
  // before anything is applied.
  auto id = call.optional_arg<std::string>("id");
  auto text = call.optional_arg<std::string>("text");
  auto enabled = call.optional_arg<bool>("enabled");
  auto checked = call.optional_arg<bool>("checked");
  auto accelerator = call.optional_arg<std::string>("accelerator");
  auto icon = call.optional_arg<ResourceId>("icon");
  auto action = call.optional_arg<std::string>("item");
  for (const auto* error : {first_error(id), first_error(text), first_error(enabled), first_error(checked),
                            first_error(accelerator), first_error(icon), first_error(action)})
    if (error != nullptr) return std::unexpected(*error);

  if (*id) item->id = std::move(**id);
  if (*text) item->text = std::move(**text);
  // Enabled defaults to true. Checked is kept only for Check items, so "checked": true on any
  // other kind is dropped.
  item->enabled = enabled->value_or(true);
  item->checked = item->type == Kind::Check && checked->value_or(false);
  // The accelerator is stored in GTK's form; text that does not parse fails the whole call.
  if (*accelerator) {
    auto gtk = gtk_accelerator(**accelerator);
    if (!gtk) return std::unexpected(argument_error(call.key, "accelerator", gtk.error()));
    item->accelerator = std::move(*gtk);
  }
  // The icon is looked up only for Icon items and ignored for other kinds. The item holds the
  // image by shared pointer.
  if (item->type == Kind::Icon && *icon) {
    auto image = table.get<images::Image>(call.caller.webview_label, **icon);
    if (!image) return std::unexpected(call.failed(image.error()));
    item->icon = std::move(*image);
  }
  // Predefined items require "item". Their label comes from kActions unless the page gave text.
  if (item->type == Kind::Predefined) {
    if (!*action) return std::unexpected(missing_argument_error(call.key, "item"));
    const auto* info =
        std::find_if(kActions.begin(), kActions.end(), [&](const auto& a) { return a.name == **action; });
    if (info == kActions.end())
      return std::unexpected(argument_error(call.key, "item",
                                            "expected \"Separator\", \"Undo\", \"Redo\", \"Cut\", \"Copy\", "
                                            "\"Paste\", \"SelectAll\", \"Minimize\" or \"Maximize\""));
    item->action = info->action;
    if (!*text) item->text = info->text;
  }
  // Items are read only for Menu and Submenu. Passing `into` as nullptr skips the cycle check,
  // since nothing is above a new item.
  if (item->holds_items() && call.args.contains("items")) {
    auto items = items_arg(call, table, nullptr);
    if (!items) return std::unexpected(items.error());
    item->items = std::move(*items);
  }
  // The item enters the table only after every check above, so a failed create leaves nothing
  // behind.
  return describe(*add(table, call.caller.webview_label, std::move(item)));
}

// The commands that take a menu and put items into it or take them out.
std::optional<Answer> edit_items(const BuiltinCall& call, ResourceTable& table, MenuHost& host) {
  // Answers nullopt for commands that are not list edits, so serve tries the next group.
  const std::string_view c = call.command;
  if (c != "append" && c != "prepend" && c != "insert" && c != "remove" && c != "remove_at") return std::nullopt;
  auto menu = menu_arg(call, table);
  if (!menu) return std::unexpected(menu.error());
  auto& items = (*menu)->items;
  json answer = nullptr;
  if (c == "remove") {
    auto item = item_arg(call, table, "item");
    if (!item) return std::unexpected(item.error());
    // Matching is by pointer, and only the first place the item sits is removed; a second copy
    // stays.
    const auto at = std::find(items.begin(), items.end(), *item);
    if (at == items.end())
      return std::unexpected(call.failed(fmt::format("item {} is not in menu {}", (*item)->rid, (*menu)->rid)));
    items.erase(at);
  } else if (c == "remove_at") {
    auto position = call.arg<std::uint32_t>("position");
    if (!position) return std::unexpected(position.error());
    // A position past the end answers null rather than an error, with nothing changed and no
    // redraw. For example, 3 items with position 3 gives null.
    if (*position >= items.size()) return json(nullptr);
    answer = describe(*items[*position]);
    items.erase(items.begin() + *position);
  } else {
    auto added = items_arg(call, table, menu->get());
    if (!added) return std::unexpected(added.error());
    // Append inserts at the end and prepend at 0. For insert, a position equal to the size
    // appends: with 2 items, position 2 goes after both, while 3 fails with "0 to 2".
    std::size_t at = c == "append" ? items.size() : 0;
    if (c == "insert") {
      auto position = call.arg<std::uint32_t>("position");
      if (!position) return std::unexpected(position.error());
      if (*position > items.size())
        return std::unexpected(
            argument_error(call.key, "position", fmt::format("expected a position from 0 to {}", items.size())));
      at = *position;
    }
    // All added items go in as one block, keeping the order in which they were given.
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), added->begin(), added->end());
  }
  host.changed();
  return answer;
}

// The commands that read or change one item.
std::optional<Answer> edit_item(const BuiltinCall& call, ResourceTable& table, MenuHost& host) {
  // Answers nullopt for commands that do not read or write a single item.
  const std::string_view c = call.command;
  if (c != "text" && c != "set_text" && c != "is_enabled" && c != "set_enabled" && c != "is_checked" &&
      c != "set_checked" && c != "set_accelerator" && c != "set_icon")
    return std::nullopt;
  auto item = item_arg(call, table, "rid");
  if (!item) return std::unexpected(item.error());
  MenuItem& it = **item;
  // Reads return here, before host.changed(), so they never cause a redraw.
  if (c == "text") return it.text;
  if (c == "is_enabled") return it.enabled;
  // Checked state belongs only to Check items, and icons only to Icon items; other kinds fail
  // here.
  if ((c == "is_checked" || c == "set_checked") && it.type != Kind::Check)
    return std::unexpected(call.failed(fmt::format("resource {} is not a check item", it.rid)));
  if (c == "is_checked") return it.checked;
  if (c == "set_icon" && it.type != Kind::Icon)
    return std::unexpected(call.failed(fmt::format("resource {} is not an icon item", it.rid)));

  if (c == "set_text") {
    auto text = call.arg<std::string>("text");
    if (!text) return std::unexpected(text.error());
    it.text = std::move(*text);
  } else if (c == "set_enabled") {
    auto enabled = call.arg<bool>("enabled");
    if (!enabled) return std::unexpected(enabled.error());
    it.enabled = *enabled;
  } else if (c == "set_checked") {
    auto checked = call.arg<bool>("checked");
    if (!checked) return std::unexpected(checked.error());
    it.checked = *checked;
  } else if (c == "set_accelerator") {
    // A missing or null accelerator clears it to the empty string; otherwise the text must parse.
    auto text = call.optional_arg<std::string>("accelerator");
    if (!text) return std::unexpected(text.error());
    std::string gtk;
    if (*text) {
      auto parsed = gtk_accelerator(**text);
      if (!parsed) return std::unexpected(argument_error(call.key, "accelerator", parsed.error()));
      gtk = std::move(*parsed);
    }
    it.accelerator = std::move(gtk);
  } else {  // set_icon
    // A missing or null icon clears it.
    auto icon = call.optional_arg<ResourceId>("icon");
    if (!icon) return std::unexpected(icon.error());
    std::shared_ptr<images::Image> image;
    if (*icon) {
      auto found = table.get<images::Image>(call.caller.webview_label, **icon);
      if (!found) return std::unexpected(call.failed(found.error()));
      image = std::move(*found);
    }
    it.icon = std::move(image);
  }
  host.changed();
  return nullptr;
}

}  // namespace

// A depth-first walk with an explicit stack. `other` is compared before the seen test, so an item
// met again still counts as reached. A graph with more than kMaxMenuItems distinct items, or one
// deeper than kMaxMenuDepth, answers true, which makes items_arg refuse to nest.
bool MenuItem::reaches(const MenuItem* other) const {
  std::unordered_set<const MenuItem*> seen;
  std::vector<std::pair<const MenuItem*, std::size_t>> left = {{this, 0}};
  while (!left.empty()) {
    const auto [item, depth] = left.back();
    left.pop_back();
    if (item == other) return true;
    if (!seen.insert(item).second) continue;
    if (seen.size() > kMaxMenuItems || depth > kMaxMenuDepth) return true;
    for (const auto& below : item->items) left.emplace_back(below.get(), depth + 1);
  }
  return false;
}

namespace {

// Ids are compared before the seen test, so an item already visited can still match. Only the
// children of unvisited items are searched, and once seen holds kMaxMenuItems entries the search
// stops going down but still compares ids at the current level.
std::shared_ptr<MenuItem> find_below(const MenuItem& menu, std::string_view wanted,
                                     std::unordered_set<const MenuItem*>& seen, std::size_t depth) {
  if (depth >= kMaxMenuDepth) return nullptr;
  for (const auto& item : menu.items) {
    if (item->id == wanted) return item;
    if (seen.size() >= kMaxMenuItems || !seen.insert(item.get()).second) continue;
    if (auto below = find_below(*item, wanted, seen, depth + 1)) return below;
  }
  return nullptr;
}

// `entries` counts the item itself plus every entry below it, and `levels` is how deep the levels
// under it go.
struct Extent {
  std::size_t entries = 0;  // with every shared item counted where it sits
  std::size_t levels = 0;
};

// Nothing once past a cap; `known` holds what was counted of each item.
std::optional<Extent> extent_of(const MenuItem& menu, std::size_t depth,
                                std::unordered_map<const MenuItem*, Extent>& known) {
  // The cache means each shared item is worked out once, but its extent is added at every place it
  // sits. For example, a root holding the same 3-leaf submenu twice: the submenu is {4, 1} and the
  // root is {9, 2}.
  if (const auto found = known.find(&menu); found != known.end()) return found->second;
  // An item enters `known` only after its children are done, so a cycle keeps recursing until it
  // hits the depth cap and answers nothing.
  if (depth > kMaxMenuDepth || known.size() > kMaxMenuItems) return std::nullopt;
  Extent extent{1, 0};
  for (const auto& item : menu.items) {
    const auto below = extent_of(*item, depth + 1, known);
    if (!below) return std::nullopt;
    extent.entries += below->entries;
    extent.levels = std::max(extent.levels, below->levels + 1);
    // Stops as soon as the running total passes a cap, without walking the rest.
    if (extent.entries > kMaxShownEntries || extent.levels > kMaxMenuDepth) return std::nullopt;
  }
  known.emplace(&menu, extent);
  return extent;
}

}  // namespace

std::shared_ptr<MenuItem> MenuItem::find(std::string_view wanted) const {
  // Seeding `seen` with this stops a loop back to the root from being searched again.
  std::unordered_set<const MenuItem*> seen = {this};
  return find_below(*this, wanted, seen, 0);
}

bool fits_native(const MenuItem& menu) {
  // A fresh cache for each call, so counts from earlier graphs never carry over.
  std::unordered_map<const MenuItem*, Extent> known;
  return extent_of(menu, 0, known).has_value();
}

std::string_view kind_name(Kind kind) {
  for (const auto& [k, name] : kKinds)
    if (k == kind) return name;
  // Reached only for a Kind missing from kKinds.
  return "MenuItem";
}

std::string_view action_name(Action action) {
  for (const auto& info : kActions)
    if (info.action == action) return info.name;
  return "Separator";
}

json describe(const MenuItem& item) {
  json out{{"rid", item.rid}, {"id", item.id}, {"kind", kind_name(item.type)}};
  // Only Predefined items report their action.
  if (item.type == Kind::Predefined) out["item"] = action_name(item.action);
  return out;
}

// Splits on '+'. Every part but the last is a modifier and the last is the key, all matched
// without regard to case. For example, "CmdOrCtrl+Shift+S" gives <Control>, then <Shift>, then
// "s", which makes "<Control><Shift>s".
std::expected<std::string, std::string> gtk_accelerator(std::string_view text) {
  const std::string bad = "expected modifiers and a key joined by '+', such as \"CmdOrCtrl+Shift+S\"";
  constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kModifiers{{
      {"ctrl", "<Control>"},
      {"control", "<Control>"},
      {"cmdorctrl", "<Control>"},
      {"commandorcontrol", "<Control>"},
      {"shift", "<Shift>"},
      {"alt", "<Alt>"},
      {"option", "<Alt>"},
      {"super", "<Super>"},
      {"meta", "<Super>"},
      {"cmd", "<Super>"},
  }};
  constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kKeys{{
      {"enter", "Return"},
      {"return", "Return"},
      {"tab", "Tab"},
      {"space", "space"},
      {"escape", "Escape"},
      {"esc", "Escape"},
      {"backspace", "BackSpace"},
      {"delete", "Delete"},
      {"insert", "Insert"},
      {"home", "Home"},
      {"end", "End"},
      {"pageup", "Page_Up"},
      {"pagedown", "Page_Down"},
      {"up", "Up"},
      {"down", "Down"},
      {"left", "Left"},
      {"right", "Right"},
  }};
  std::string modifiers;
  std::string key;
  std::size_t start = 0;
  while (true) {
    // "+" alone is the last part when the text ends in "++".
    std::size_t plus = text.find('+', start);
    // For "Ctrl++", the second search starts at index 5 and finds '+' at 5, the last character, so
    // "+" is taken as the key and the result is "<Control>plus".
    if (plus == start && plus + 1 == text.size()) plus = std::string_view::npos;
    const std::string_view part = text.substr(start, plus == std::string_view::npos ? plus : plus - start);
    // Empty parts fail: a leading '+', "a++b", or a trailing "Ctrl+" (whose last part is empty).
    if (part.empty()) return std::unexpected(bad);
    const std::string lower = ascii_lowered(part);
    const bool last = plus == std::string_view::npos;
    if (!last) {
      const auto* m =
          std::find_if(kModifiers.begin(), kModifiers.end(), [&](const auto& x) { return x.first == lower; });
      // "Command" maps to <Super> alongside the table's entries.
      const bool command = lower == "command";
      if (m == kModifiers.end() && !command) return std::unexpected(fmt::format("unknown modifier \"{}\"", part));
      // A repeated modifier is written once, in the order first seen, so "Ctrl+Control+A" gives
      // "<Control>a".
      if (const std::string_view gtk = command ? "<Super>" : m->second; modifiers.find(gtk) == std::string::npos)
        modifiers += gtk;
      start = plus + 1;
      continue;
    }
    if (const auto* k = std::find_if(kKeys.begin(), kKeys.end(), [&](const auto& x) { return x.first == lower; });
        k != kKeys.end()) {
      key = k->second;
    } else if (lower == "plus" || part == "+") {
      key = "plus";
    } else if (lower.size() >= 2 && lower.size() <= 3 && lower[0] == 'f' &&
               std::all_of(lower.begin() + 1, lower.end(), [](char ch) { return ch >= '0' && ch <= '9'; }) &&
               std::stoi(lower.substr(1)) >= 1 && std::stoi(lower.substr(1)) <= 24) {
      key = "F" + lower.substr(1);
    } else if (part.size() == 1 && part[0] > ' ' && part[0] < 0x7f) {
      key = std::string(1, ascii_lower(part[0]));
    } else {
      return std::unexpected(fmt::format("unknown key \"{}\"", part));
    }
    break;
  }
  return modifiers + key;
}

Answer serve(const BuiltinCall& call, ResourceTable& table, MenuHost& host) {
  const std::string_view c = call.command;
  // These commands are accepted and answer null without doing anything.
  if (c == "set_as_help_menu_for_nsapp" || c == "set_as_windows_menu_for_nsapp") return nullptr;
  if (c == "new" || c == "create_default") {
    // The page's table must admit more before anything is created, so a refusal leaves nothing
    // added.
    if (auto room = table.admit(call.caller.webview_label, 0); !room) return std::unexpected(call.failed(room.error()));
    return c == "new" ? create(call, table) : create_default(call, table);
  }
  if (auto answer = edit_items(call, table, host)) return *answer;
  if (auto answer = edit_item(call, table, host)) return *answer;
  if (c == "items") {
    auto menu = menu_arg(call, table);
    if (!menu) return std::unexpected(menu.error());
    json out = json::array();
    for (const auto& item : (*menu)->items) out.push_back(describe(*item));
    return out;
  }
  if (c == "get") {
    auto menu = menu_arg(call, table);
    if (!menu) return std::unexpected(menu.error());
    auto id = call.arg<std::string>("id");
    if (!id) return std::unexpected(id.error());
    // Searches below the menu, so the menu's own id never matches.
    return described_or_null((*menu)->find(*id));
  }
  if (c == "popup") {
    auto menu = menu_arg(call, table);
    if (!menu) return std::unexpected(menu.error());
    auto window = call.optional_arg<std::string>("window");
    if (!window) return std::unexpected(window.error());
    // The window defaults to the caller's own window.
    if (auto shown = host.popup(*menu, window->value_or(call.caller.window_label)); !shown)
      return std::unexpected(call.failed(shown.error()));
    return nullptr;
  }
  if (c == "set_as_app_menu") {
    auto menu = menu_arg(call, table, MenuRid::MenuOnly);
    if (!menu) return std::unexpected(menu.error());
    // Answers the app menu that was replaced, or null if there was none.
    return described_or_null(host.set_app_menu(call.caller.webview_label, *menu));
  }
  if (c == "set_as_window_menu") {
    auto menu = menu_arg(call, table, MenuRid::MenuOnly);
    if (!menu) return std::unexpected(menu.error());
    auto window = call.optional_arg<std::string>("window");
    if (!window) return std::unexpected(window.error());
    // The window defaults to the caller's window. Errors from the host, such as an unknown window,
    // fail the call.
    auto replaced = host.set_window_menu(call.caller.webview_label, window->value_or(call.caller.window_label), *menu);
    if (!replaced) return std::unexpected(call.failed(replaced.error()));
    return described_or_null(*replaced);
  }
  // Any command not handled above ends here.
  return std::unexpected(call.not_available());
}

}  // namespace fairwind::menus
