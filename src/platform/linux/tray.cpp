// The Linux shell's tray: a desktop indicator with the program's icon and a
// menu of entries, shown by the desktop's tray host: a StatusNotifier host on
// the session bus, or (through the indicator's stand-in, which also reports
// clicks on the icon) a system tray of the older XEmbed kind.
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "fairwind/settings.hpp"
#include "log/log.hpp"
#include "platform/linux/indicator.hpp"
#include "platform/linux/png.hpp"
#include "platform/linux/shell_parts.hpp"
#include "platform/linux/x11.hpp"

namespace fairwind {

using linux_shell::kTarget;

namespace {

constexpr const char* kNotifierWatcher = "org.kde.StatusNotifierWatcher";
constexpr int kBusQueryLimitMs = 1000;

void on_tray_item(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<std::pair<LinuxShell::Tray*, std::string>*>(data);
  if (item->first->spec.on_menu) item->first->spec.on_menu(item->second);
}

// Whether a StatusNotifier host runs on the session bus now.
bool notifier_host_running() {
  GErrorOwner error;
  const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus) return false;
  const GVariantPtr reply(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "NameHasOwner",
                                                      g_variant_new("(s)", kNotifierWatcher), G_VARIANT_TYPE("(b)"),
                                                      G_DBUS_CALL_FLAGS_NONE, kBusQueryLimitMs, nullptr, nullptr));
  if (!reply) return false;
  gboolean has_owner = FALSE;
  g_variant_get(reply.get(), "(b)", &has_owner);
  return has_owner != FALSE;
}

void on_notifier_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  static_cast<std::atomic<bool>*>(data)->store(true);
}

void on_notifier_vanished(GDBusConnection*, const gchar*, gpointer data) {
  static_cast<std::atomic<bool>*>(data)->store(false);
}

// The indicator takes its picture from a file: the icon goes into the
// program's private runtime folder. Without it the tray shows no picture.
void set_indicator_picture(AppIndicator* indicator, const RgbaImage& icon, const std::string& tooltip) {
  const auto pixbuf = linux_shell::pixbuf_of(icon);
  if (!pixbuf) return;
  const auto folder = linux_shell::store_png(pixbuf.get(), "tray-icon.png");
  if (!folder) {
    log::debug(kTarget, "the tray icon has no picture: {}", folder.error());
    return;
  }
  app_indicator_set_icon_theme_path(indicator, folder->c_str());
  app_indicator_set_icon_full(indicator, "tray-icon", tooltip.c_str());
}

void make_indicator(LinuxShell::Tray& tray) {
  tray.indicator.reset(linux_shell::new_indicator(
      settings::identifier, {.menu_on_left_click = tray.spec.menu_on_left_click, .on_icon = tray.spec.on_icon}));
  if (!tray.indicator) return;
  AppIndicator* indicator = tray.indicator.get();
  if (tray.spec.icon) set_indicator_picture(indicator, *tray.spec.icon, tray.spec.tooltip);
  // The indicator has no tooltip of its own; hosts show its title instead.
  app_indicator_set_title(indicator, tray.spec.tooltip.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(tray.menu.get()));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
}

}  // namespace

LinuxShell::Tray::~Tray() {
  if (bus_watch != 0) g_bus_unwatch_name(bus_watch);
  if (indicator) app_indicator_set_status(indicator.get(), APP_INDICATOR_STATUS_PASSIVE);
}

Status LinuxShell::create_tray(TraySpec spec) {
  if (!on_main_thread()) return std::unexpected("the tray is made on the main thread");
  if (tray_) return std::unexpected("the tray icon exists already");
  auto tray = std::make_unique<Tray>();
  tray->spec = std::move(spec);

  GtkWidget* menu = gtk_menu_new();
  tray->menu.reset(GTK_WIDGET(g_object_ref_sink(menu)));
  for (const auto& entry : tray->spec.menu) {
    GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
    gtk_widget_set_sensitive(item, entry.enabled);
    auto& data = tray->items.emplace_back(std::make_unique<std::pair<Tray*, std::string>>(tray.get(), entry.id));
    g_signal_connect(item, "activate", G_CALLBACK(on_tray_item), data.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);

  notifier_host_.store(notifier_host_running());
  tray->bus_watch = g_bus_watch_name(G_BUS_TYPE_SESSION, kNotifierWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     on_notifier_appeared, on_notifier_vanished, &notifier_host_, nullptr);
  // Without a host the indicator is made all the same: it shows once one
  // starts.
  make_indicator(*tray);
  if (!tray->indicator) return std::unexpected("the tray icon cannot be created");
  tray_ = std::move(tray);
  return {};
}

bool LinuxShell::has_tray_host() {
  if (on_main_thread()) tray_host_.store(notifier_host_.load() || x11::has_system_tray(gdk_display_get_default()));
  return tray_host_.load();
}

}  // namespace fairwind
