// The tray group: further tray icons that pages make, each a desktop
// indicator of its own beside the program's tray icon, with its own picture,
// menu, title and tooltip. An indicator has no tooltip and reports no clicks
// on its icon: the tooltip becomes the indicator's title, which hosts show
// where they show a name, and a click opens its menu.
#include <fmt/format.h>
#include <glib/gstdio.h>

#include <filesystem>

#include "fairwind/settings.hpp"
#include "platform/linux/builtin_commands.hpp"
#include "platform/linux/indicator.hpp"
#include "platform/linux/png.hpp"

namespace fairwind {

namespace {

class TrayIcon final : public Resource, public linux_shell::MenuView {
 public:
  static constexpr std::string_view kKind = "a tray icon";
  [[nodiscard]] std::string_view kind() const override { return kKind; }

  TrayIcon(LinuxShell::Builtins::Menus& menus, std::string id, std::string window)
      : menus_(menus), id(std::move(id)), window(std::move(window)) {}
  ~TrayIcon() override {
    if (indicator) app_indicator_set_status(indicator.get(), APP_INDICATOR_STATUS_PASSIVE);
    drop_icon_file();
  }

  void redraw() override {
    // An indicator shows only with a menu; an empty one stands in.
    auto native = menu ? menus_.build(*menu, window) : nullptr;
    if (!native) {
      native.reset(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
      gtk_widget_show_all(native.get());
    }
    app_indicator_set_menu(indicator.get(), GTK_MENU(native.get()));
    native_menu = std::move(native);
  }

  // The indicator takes its picture from a file of the program's runtime
  // folder, under a new name each time, as hosts keep pictures by name. The
  // file holds the picture as long as the icon shows it, often in memory
  // (the runtime folder is a tmpfs): it counts as the page's, like the image.
  std::expected<void, std::string> set_icon(const images::Image* image, ResourceId rid, ResourceTable& table,
                                            std::string_view page) {
    drop_icon_file();
    if (image == nullptr) {
      app_indicator_set_icon_full(indicator.get(), "", tooltip.c_str());
      return {};
    }
    const auto pixbuf = linux_shell::pixbuf_of(*image);
    if (!pixbuf) return std::unexpected("the image cannot be shown");
    const std::string name = fmt::format("page-tray-{}-{}", rid, ++icon_serial);
    const auto folder = linux_shell::store_png(pixbuf.get(), name + ".png");
    if (!folder) return std::unexpected("the picture cannot be stored: " + folder.error());
    icon_file = (*folder / (name + ".png")).string();
    std::error_code error;
    const std::size_t size = std::filesystem::file_size(icon_file, error);
    if (auto room = table.admit_bytes(page, error ? 0 : size); !room) {
      drop_icon_file();
      app_indicator_set_icon_full(indicator.get(), "", tooltip.c_str());
      return std::unexpected(room.error());
    }
    icon_charge = table.charge(page, error ? 0 : size);
    app_indicator_set_icon_theme_path(indicator.get(), folder->c_str());
    app_indicator_set_icon_full(indicator.get(), name.c_str(), tooltip.c_str());
    return {};
  }

  void drop_icon_file() {
    if (!icon_file.empty()) g_remove(icon_file.c_str());
    icon_file.clear();
    icon_charge = Charge();
  }

  LinuxShell::Builtins::Menus& menus_;
  std::string id;
  ResourceId rid = 0;
  std::string window;  // predefined menu items act on the window of the page
  GObjectPtr<AppIndicator> indicator;
  std::shared_ptr<menus::MenuItem> menu;
  std::unique_ptr<GtkWidget, OwnedWidgetDeleter> native_menu;
  std::string tooltip;
  std::string icon_file;
  Charge icon_charge;  // the file's bytes, on the page's account
  unsigned icon_serial = 0;
};

// The page's tray icon with the given id.
std::shared_ptr<TrayIcon> by_id(ResourceTable& table, std::string_view page, std::string_view id) {
  std::shared_ptr<TrayIcon> found;
  table.for_each(page, [&](ResourceId, const std::shared_ptr<Resource>& held) {
    auto tray = std::dynamic_pointer_cast<TrayIcon>(held);
    if (!found && tray && tray->id == id) found = std::move(tray);
  });
  return found;
}

// The optional image argument `name`: none, or the page's image.
std::expected<std::shared_ptr<images::Image>, std::string> image_arg(const BuiltinCall& call, ResourceTable& table,
                                                                     std::string_view name) {
  auto rid = call.optional_arg<ResourceId>(name);
  if (!rid) return std::unexpected(rid.error());
  if (!*rid) return nullptr;
  auto image = table.get<images::Image>(call.caller.webview_label, **rid);
  if (!image) return std::unexpected(call.failed(image.error()));
  return *image;
}

std::expected<std::shared_ptr<menus::MenuItem>, std::string> menu_arg(const BuiltinCall& call, ResourceTable& table) {
  auto rid = call.optional_arg<ResourceId>("menu");
  if (!rid) return std::unexpected(rid.error());
  if (!*rid) return nullptr;
  auto menu = table.get<menus::MenuItem>(call.caller.webview_label, **rid);
  if (!menu) return std::unexpected(call.failed(menu.error()));
  if ((*menu)->type != menus::Kind::Menu && (*menu)->type != menus::Kind::Submenu)
    return std::unexpected(call.failed(fmt::format("resource {} is not a menu", **rid)));
  return *menu;
}

std::expected<void, std::string> set_menu(const BuiltinCall& call, ResourceTable& table, TrayIcon& tray) {
  auto menu = menu_arg(call, table);
  if (!menu) return std::unexpected(menu.error());
  tray.menu = std::move(*menu);
  tray.redraw();
  return {};
}

std::expected<void, std::string> set_icon(const BuiltinCall& call, ResourceTable& table, TrayIcon& tray,
                                          ResourceId rid) {
  auto image = image_arg(call, table, "icon");
  if (!image) return std::unexpected(image.error());
  if (auto shown = tray.set_icon(image->get(), rid, table, call.caller.webview_label); !shown)
    return std::unexpected(call.failed(shown.error()));
  return {};
}

// A text member: absent or null clears it.
std::expected<std::string, std::string> text_arg(const BuiltinCall& call, std::string_view name) {
  auto text = call.optional_arg<std::string>(name);
  if (!text) return std::unexpected(text.error());
  return text->value_or("");
}

void set_title(TrayIcon& tray, const std::string& title) {
  app_indicator_set_label(tray.indicator.get(), title.c_str(), title.c_str());
}

void set_tooltip(TrayIcon& tray, std::string tooltip) {
  tray.tooltip = std::move(tooltip);
  app_indicator_set_title(tray.indicator.get(), tray.tooltip.c_str());
}

void set_visible(TrayIcon& tray, bool visible) {
  app_indicator_set_status(tray.indicator.get(), visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
}

Answer make(const BuiltinCall& call, LinuxShell::Builtins& builtins) {
  ResourceTable& table = builtins.objects;
  const std::string_view page = call.caller.webview_label;
  auto id = call.optional_arg<std::string>("id");
  if (!id) return std::unexpected(id.error());
  auto title = text_arg(call, "title");
  if (!title) return std::unexpected(title.error());
  auto tooltip = text_arg(call, "tooltip");
  if (!tooltip) return std::unexpected(tooltip.error());
  auto visible = call.optional_arg<bool>("visible");
  if (!visible) return std::unexpected(visible.error());
  if (*id && by_id(table, page, **id))
    return std::unexpected(call.failed(fmt::format("a tray icon with id \"{}\" exists already", **id)));

  auto tray = std::make_shared<TrayIcon>(*builtins.menus, id->value_or(""), call.caller.window_label);
  const ResourceId rid = table.add(page, tray);
  tray->rid = rid;
  if (tray->id.empty()) tray->id = std::to_string(rid);
  const std::string indicator_id = fmt::format("{}-page-tray-{}", settings::identifier, rid);
  tray->indicator.reset(linux_shell::new_indicator(indicator_id.c_str(), {}));
  std::expected<void, std::string> done;
  if (!tray->indicator) done = std::unexpected(call.failed("the tray icon cannot be created"));
  if (done) set_tooltip(*tray, std::move(*tooltip));
  if (done) set_title(*tray, *title);
  if (done) done = set_menu(call, table, *tray);
  if (done && call.args.contains("icon")) done = set_icon(call, table, *tray, rid);
  if (!done) {
    (void)table.close(page, rid);
    return std::unexpected(done.error());
  }
  set_visible(*tray, visible->value_or(true));
  builtins.menus->watch(tray);
  return nlohmann::json{{"rid", rid}, {"id", tray->id}};
}

}  // namespace

Answer LinuxShell::Builtins::tray(LinuxShell& shell, const BuiltinCall& call) {
  auto& builtins = *shell.builtins_;
  ResourceTable& table = builtins.objects;
  const std::string_view page = call.caller.webview_label;
  const std::string_view c = call.command;

  if (c == "new") {
    if (auto room = builtins.objects.admit(call.caller.webview_label, 0); !room)
      return std::unexpected(call.failed(room.error()));
    return make(call, builtins);
  }
  if (c == "get_by_id" || c == "remove_by_id") {
    auto id = call.arg<std::string>("id");
    if (!id) return std::unexpected(id.error());
    auto found = by_id(table, page, *id);
    if (c == "get_by_id") return found ? nlohmann::json{{"rid", found->rid}, {"id", *id}} : nlohmann::json(nullptr);
    if (!found) return std::unexpected(call.failed(fmt::format("no tray icon has the id \"{}\"", *id)));
    (void)table.close(page, found->rid);
    return nullptr;
  }

  auto rid = call.arg<ResourceId>("rid");
  if (!rid) return std::unexpected(rid.error());
  auto held = table.get<TrayIcon>(page, *rid);
  if (!held) return std::unexpected(call.failed(held.error()));
  TrayIcon& tray = **held;
  // Only another desktop draws template icons or opens the menu on a
  // particular button; the indicator opens it on any click. The icon's files
  // always go to the program's runtime folder, never where a page says.
  if (c == "set_icon_as_template" || c == "set_show_menu_on_left_click" || c == "set_temp_dir_path") return nullptr;
  std::expected<void, std::string> done;
  if (c == "set_icon") {
    done = set_icon(call, table, tray, *rid);
  } else if (c == "set_menu") {
    done = set_menu(call, table, tray);
  } else if (c == "set_title" || c == "set_tooltip") {
    auto text = text_arg(call, c == "set_title" ? "title" : "tooltip");
    if (!text) return std::unexpected(text.error());
    if (c == "set_title")
      set_title(tray, *text);
    else
      set_tooltip(tray, std::move(*text));
  } else if (c == "set_visible") {
    auto visible = call.arg<bool>("visible");
    if (!visible) return std::unexpected(visible.error());
    set_visible(tray, *visible);
  } else {
    return std::unexpected(call.not_available());
  }
  if (!done) return std::unexpected(done.error());
  return nullptr;
}

}  // namespace fairwind
