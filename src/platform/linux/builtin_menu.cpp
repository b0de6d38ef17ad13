// The menu group: native GTK menus drawn from the pages' menu model, shown as
// popups at the pointer and as menu bars of windows. Clicks go back to the
// page that made the item as the event "menu:click".
#include "log/log.hpp"
#include "platform/linux/builtin_commands.hpp"
#include "shell/window_labels.hpp"

namespace fairwind {

using linux_shell::kTarget;
using menus::Action;
using menus::Kind;
using menus::MenuItem;
using Menus = LinuxShell::Builtins::Menus;

namespace {

constexpr std::string_view kClickEvent = "menu:click";
constexpr int kIconSize = 16;

void act(LinuxShell::NativeWindow& w, Action action) {
  const auto edit = [&w](const char* command) { webkit_web_view_execute_editing_command(w.view, command); };
  switch (action) {
    case Action::Undo: return edit(WEBKIT_EDITING_COMMAND_UNDO);
    case Action::Redo: return edit(WEBKIT_EDITING_COMMAND_REDO);
    case Action::Cut: return edit(WEBKIT_EDITING_COMMAND_CUT);
    case Action::Copy: return edit(WEBKIT_EDITING_COMMAND_COPY);
    case Action::Paste: return edit(WEBKIT_EDITING_COMMAND_PASTE);
    case Action::SelectAll: return edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
    case Action::Minimize: return gtk_window_iconify(GTK_WINDOW(w.window));
    case Action::Maximize:
      if (gtk_window_is_maximized(GTK_WINDOW(w.window)))
        gtk_window_unmaximize(GTK_WINDOW(w.window));
      else
        gtk_window_maximize(GTK_WINDOW(w.window));
      return;
    case Action::Separator: return;
  }
}

// Shown beside the item; in a menu bar (`group` set) it is also the window's
// keyboard shortcut for it.
void add_accelerator(GtkWidget* item, GtkWidget* label, const std::string& accelerator, GtkAccelGroup* group) {
  if (accelerator.empty()) return;
  guint key = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(accelerator.c_str(), &key, &mods);
  if (key == 0) return;
  if (group != nullptr)
    gtk_widget_add_accelerator(item, "activate", group, key, mods, GTK_ACCEL_VISIBLE);
  else if (label != nullptr && GTK_IS_ACCEL_LABEL(label))
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
}

// A labelled item, with the picture of an icon item before the text.
GtkWidget* labelled_item(const MenuItem& model, GtkWidget*& label) {
  GtkWidget* item = model.type == Kind::Check ? gtk_check_menu_item_new() : gtk_menu_item_new();
  label = gtk_accel_label_new(model.text.c_str());
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
  if (model.type != Kind::Icon) {
    gtk_container_add(GTK_CONTAINER(item), label);
    return item;
  }
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  if (model.icon) {
    if (auto pixbuf = linux_shell::pixbuf_of(*model.icon)) {
      GObjectPtr<GdkPixbuf> small(gdk_pixbuf_scale_simple(pixbuf.get(), kIconSize, kIconSize, GDK_INTERP_BILINEAR));
      if (small) gtk_container_add(GTK_CONTAINER(box), gtk_image_new_from_pixbuf(small.get()));
    }
  }
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(item), box);
  return item;
}

// The box that holds a window's menu bar above its web view; made on first
// use.
GtkWidget* bar_holder(LinuxShell::NativeWindow& w) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(w.window));
  if (child != nullptr && GTK_IS_BOX(child)) return child;
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  if (child != nullptr) {
    g_object_ref(child);
    gtk_container_remove(GTK_CONTAINER(w.window), child);
    gtk_box_pack_end(GTK_BOX(box), child, TRUE, TRUE, 0);
    g_object_unref(child);
  }
  gtk_container_add(GTK_CONTAINER(w.window), box);
  gtk_widget_show(box);
  return box;
}

}  // namespace

// What one native item's "activate" needs; GLib lets it go with the item.
struct Menus::Click {
  Menus* menus;
  std::weak_ptr<MenuItem> item;
  std::string window;

  static void activated(GtkMenuItem* native, gpointer data) {
    auto* click = static_cast<Click*>(data);
    click->menus->activated(native, *click);
  }
  static void free(gpointer data, GClosure*) { std::unique_ptr<Click>(static_cast<Click*>(data)); }
};

// A window's menu bar and the keyboard shortcuts of its items.
struct Menus::Bar {
  ~Bar() {
    if (!gtk_widget_in_destruction(window.get())) {
      gtk_window_remove_accel_group(GTK_WINDOW(window.get()), group.get());
      if (!gtk_widget_in_destruction(widget.get())) gtk_widget_destroy(widget.get());
    }
  }
  GObjectPtr<GtkWidget> window;
  GObjectPtr<GtkWidget> widget;
  GObjectPtr<GtkAccelGroup> group;
};

Menus::Menus(LinuxShell& shell) : shell_(shell) {}

Menus::~Menus() {
  bars_.clear();
  popup_.reset();
}

void Menus::activated(GtkMenuItem* native, const Click& click) {
  auto item = click.item.lock();
  if (!item) return;
  if (item->type == Kind::Predefined) {
    if (NativeWindow* w = shell_.find(click.window)) act(*w, item->action);
    return;
  }
  nlohmann::json payload{{"id", item->id}, {"rid", item->rid}};
  if (item->type == Kind::Check) {
    item->checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(native)) != FALSE;
    payload["checked"] = item->checked;
    changed();  // other menus that show the item follow
  }
  if (auto sent = shell_.emit_to(item->owner, kClickEvent, payload); !sent)
    log::debug(kTarget, "a menu click was not delivered: {}", sent.error());
}

void Menus::fill(GtkMenuShell* into, const MenuItem& menu, std::string_view window, GtkAccelGroup* group) {
  // A graph of shared submenus would draw every place an item sits in: one
  // past the caps is drawn empty rather than freezing the program.
  if (!menus::fits_native(menu)) {
    log::warn(kTarget, "menu {} is too large to show", menu.rid);
    return;
  }
  for (const auto& model : menu.items) {
    GtkWidget* item = nullptr;
    GtkWidget* label = nullptr;
    if (model->type == Kind::Predefined && model->action == Action::Separator) {
      gtk_menu_shell_append(into, gtk_separator_menu_item_new());
      continue;
    }
    item = labelled_item(*model, label);
    gtk_widget_set_sensitive(item, model->enabled);
    if (model->type == Kind::Check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), model->checked);
    if (model->type == Kind::Submenu) {
      GtkWidget* submenu = gtk_menu_new();
      if (group != nullptr) gtk_menu_set_accel_group(GTK_MENU(submenu), group);
      fill(GTK_MENU_SHELL(submenu), *model, window, group);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
    } else {
      add_accelerator(item, label, model->accelerator, group);
      // Connected after the check state is set: setting it activates.
      auto click = std::make_unique<Click>(Click{this, model, std::string(window)});
      g_signal_connect_data(item, "activate", G_CALLBACK(&Click::activated), click.release(), &Click::free,
                            GConnectFlags{});
    }
    gtk_menu_shell_append(into, item);
  }
}

std::unique_ptr<GtkWidget, OwnedWidgetDeleter> Menus::build(const MenuItem& menu, std::string_view window) {
  GtkWidget* native = gtk_menu_new();
  std::unique_ptr<GtkWidget, OwnedWidgetDeleter> owned(GTK_WIDGET(g_object_ref_sink(native)));
  fill(GTK_MENU_SHELL(native), menu, window, nullptr);
  gtk_widget_show_all(native);
  return owned;
}

std::expected<void, std::string> Menus::popup(const std::shared_ptr<MenuItem>& menu, std::string_view window) {
  NativeWindow* w = shell_.find(window);
  if (w == nullptr) return std::unexpected(linux_shell::not_found(window));
  GdkWindow* surface = gtk_widget_get_window(w->window);
  if (surface == nullptr || !gtk_widget_get_visible(w->window))
    return std::unexpected("window " + std::string(window) + " is not shown");
  popup_ = build(*menu, window);
  gtk_menu_attach_to_widget(GTK_MENU(popup_.get()), w->window, nullptr);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(surface)));
  GdkRectangle at{0, 0, 1, 1};
  gdk_window_get_device_position(surface, pointer, &at.x, &at.y, nullptr);
  // The page's call is no input event; GTK takes the pointer for the menu
  // from an event, so one stands in for the click that would have opened it.
  const std::unique_ptr<GdkEvent, decltype(&gdk_event_free)> trigger(gdk_event_new(GDK_BUTTON_PRESS), &gdk_event_free);
  trigger->button.window = GDK_WINDOW(g_object_ref(surface));
  trigger->button.time = GDK_CURRENT_TIME;
  gdk_event_set_device(trigger.get(), pointer);
  gtk_menu_popup_at_rect(GTK_MENU(popup_.get()), surface, &at, GDK_GRAVITY_SOUTH_EAST, GDK_GRAVITY_NORTH_WEST,
                         trigger.get());
  return {};
}

std::shared_ptr<MenuItem> Menus::set_app_menu(std::string_view page, std::shared_ptr<MenuItem> menu) {
  auto replaced = std::exchange(app_menu_, std::move(menu));
  app_menu_page_ = std::string(page);
  show_bars();
  return replaced;
}

std::expected<std::shared_ptr<MenuItem>, std::string> Menus::set_window_menu(std::string_view page,
                                                                             std::string_view window,
                                                                             std::shared_ptr<MenuItem> menu) {
  if (shell_.find(window) == nullptr) return std::unexpected(linux_shell::not_found(window));
  auto& slot = window_menus_[std::string(window)];
  auto replaced = std::exchange(slot, {std::string(page), std::move(menu)}).second;
  show_bars();
  return replaced;
}

void Menus::changed() {
  if (redraw_posted_) return;
  redraw_posted_ = true;
  // Drawn again once the menu that was clicked has closed, and once for a
  // run of changes.
  linux_shell::post_idle([this, alive = std::weak_ptr<int>(alive_)] {
    if (!alive.lock()) return;
    redraw_posted_ = false;
    show_bars();
    std::erase_if(views_, [](const auto& view) { return view.expired(); });
    for (const auto& weak : views_)
      if (auto view = weak.lock()) view->redraw();
  });
}

void Menus::watch(std::weak_ptr<linux_shell::MenuView> view) { views_.push_back(std::move(view)); }

void Menus::page_gone(std::string_view page) {
  if (app_menu_page_ == page) app_menu_.reset();
  std::erase_if(window_menus_, [page](const auto& entry) { return entry.second.first == page; });
  show_bars();
}

void Menus::show_bars() {
  std::erase_if(bars_, [this](const auto& entry) {
    NativeWindow* w = shell_.find(entry.first);
    return w == nullptr || gtk_widget_in_destruction(w->window);
  });
  for (const auto& [label, window] : shell_.windows_) {
    if (gtk_widget_in_destruction(window->window)) continue;
    const auto own = window_menus_.find(label);
    // The app menu is the main window's: the overlay and the preloader are
    // no windows to work in.
    const std::shared_ptr<MenuItem> menu =
        own != window_menus_.end() ? own->second.second : (label == kMainWindow ? app_menu_ : nullptr);
    bars_.erase(label);
    if (!menu) continue;
    auto bar = std::make_unique<Bar>();
    bar->window.reset(GTK_WIDGET(g_object_ref(window->window)));
    bar->group.reset(gtk_accel_group_new());
    GtkWidget* native = gtk_menu_bar_new();
    bar->widget.reset(GTK_WIDGET(g_object_ref_sink(native)));
    fill(GTK_MENU_SHELL(native), *menu, label, bar->group.get());
    gtk_window_add_accel_group(GTK_WINDOW(window->window), bar->group.get());
    GtkWidget* holder = bar_holder(*window);
    gtk_box_pack_start(GTK_BOX(holder), native, FALSE, FALSE, 0);
    gtk_widget_show_all(native);
    bars_.emplace(label, std::move(bar));
  }
}

Answer LinuxShell::Builtins::menu(LinuxShell& shell, const BuiltinCall& call) {
  return menus::serve(call, shell.builtins_->objects, *shell.builtins_->menus);
}

}  // namespace fairwind
