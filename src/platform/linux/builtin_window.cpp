// The window group: the program's windows by label (the calling page's own by
// default), their monitors and the cursor. Positions and sizes are physical
// pixels: GTK's logical pixels times the scale factor, which pages can ask for.
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/linux/builtin_commands.hpp"
#include "platform/linux/x11.hpp"
#include "shell/window_labels.hpp"

namespace fairwind {

using linux_shell::physical_position;
using linux_shell::physical_size;
using linux_shell::scale_of;
using nlohmann::json;

namespace {

using NativeWindow = LinuxShell::NativeWindow;

GdkWindowState state_of(const NativeWindow& w) {
  GdkWindow* gdk_window = gtk_widget_get_window(w.window);
  return gdk_window ? gdk_window_get_state(gdk_window) : GdkWindowState{};
}

json monitor_json(GdkMonitor* monitor) {
  if (monitor == nullptr) return nullptr;
  GdkRectangle geometry;
  GdkRectangle work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return {
      {"name", model ? json(model) : json(nullptr)},
      {"position", physical_position(geometry.x, geometry.y, scale)},
      {"size", physical_size(geometry.width, geometry.height, scale)},
      {"workArea",
       {{"position", physical_position(work.x, work.y, scale)},
        {"size", physical_size(work.width, work.height, scale)}}},
      {"scaleFactor", static_cast<double>(scale)},
  };
}

GdkDisplay* display() { return gdk_display_get_default(); }

GdkDevice* pointer() {
  GdkSeat* seat = gdk_display_get_default_seat(display());
  return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

// The monitor whose area, in physical pixels, holds the point; none outside
// every monitor.
GdkMonitor* monitor_at(double x, double y) {
  for (int i = 0, n = gdk_display_get_n_monitors(display()); i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display(), i);
    GdkRectangle g;
    gdk_monitor_get_geometry(monitor, &g);
    const int s = gdk_monitor_get_scale_factor(monitor);
    if (x >= g.x * s && x < (g.x + g.width) * s && y >= g.y * s && y < (g.y + g.height) * s) return monitor;
  }
  return nullptr;
}

bool prefers_dark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return false;
  gboolean dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &name, nullptr);
  const GCharPtr owned(name);
  std::string theme = name ? name : "";
  std::transform(theme.begin(), theme.end(), theme.begin(), [](unsigned char c) { return std::tolower(c); });
  return dark || theme.ends_with("-dark") || theme.ends_with(":dark");
}

void toggle_maximized(GtkWindow* window) {
  if (gtk_window_is_maximized(window))
    gtk_window_unmaximize(window);
  else
    gtk_window_maximize(window);
}

// Moving a window by its page's own title bar: the window manager takes over
// the pointer while the button that pressed on the page is still down.
Status begin_drag(NativeWindow& w) {
  GdkWindow* gdk_window = gtk_widget_get_window(w.window);
  GdkDevice* device = pointer();
  if (gdk_window == nullptr || device == nullptr) return std::unexpected("the window cannot be dragged now");
  GdkModifierType mask{};
  gdk_device_get_state(device, gdk_window, nullptr, &mask);
  const int button = (mask & GDK_BUTTON1_MASK) ? 1 : (mask & GDK_BUTTON2_MASK) ? 2 : (mask & GDK_BUTTON3_MASK) ? 3 : 0;
  if (button == 0) return std::unexpected("no mouse button is down: dragging starts while a button is pressed");
  int x = 0;
  int y = 0;
  gdk_device_get_position(device, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(w.window), button, x, y, x11::server_time(gdk_window));
  return {};
}

using StateQuery = bool (*)(const NativeWindow&);

constexpr std::pair<std::string_view, StateQuery> kStateQueries[] = {
    {"is_always_on_top", [](const NativeWindow& w) { return (state_of(w) & GDK_WINDOW_STATE_ABOVE) != 0; }},
    {"is_closable", [](const NativeWindow& w) { return gtk_window_get_deletable(GTK_WINDOW(w.window)) != FALSE; }},
    {"is_decorated", [](const NativeWindow& w) { return gtk_window_get_decorated(GTK_WINDOW(w.window)) != FALSE; }},
    {"is_enabled", [](const NativeWindow& w) { return gtk_widget_is_sensitive(w.window) != FALSE; }},
    {"is_focused", [](const NativeWindow& w) { return gtk_window_is_active(GTK_WINDOW(w.window)) != FALSE; }},
    {"is_fullscreen", [](const NativeWindow& w) { return w.fullscreen; }},
    // The window manager maximizes only windows that may change size.
    {"is_maximizable", [](const NativeWindow& w) { return gtk_window_get_resizable(GTK_WINDOW(w.window)) != FALSE; }},
    {"is_maximized", [](const NativeWindow& w) { return gtk_window_is_maximized(GTK_WINDOW(w.window)) != FALSE; }},
    {"is_minimizable",
     [](const NativeWindow& w) {
       return gtk_window_get_type_hint(GTK_WINDOW(w.window)) == GDK_WINDOW_TYPE_HINT_NORMAL;
     }},
    {"is_minimized", [](const NativeWindow& w) { return (state_of(w) & GDK_WINDOW_STATE_ICONIFIED) != 0; }},
    {"is_resizable", [](const NativeWindow& w) { return gtk_window_get_resizable(GTK_WINDOW(w.window)) != FALSE; }},
    {"is_visible", [](const NativeWindow& w) { return gtk_widget_get_visible(w.window) != FALSE; }},
};

Answer done(const Status& status) {
  if (!status) return std::unexpected(status.error());
  return nullptr;
}

}  // namespace

Answer LinuxShell::Builtins::window(LinuxShell& shell, const BuiltinCall& call) {
  const std::string_view command = call.command;

  // About no window in particular.
  if (command == "get_all_windows") {
    json labels = json::array();
    for (const auto& [label, w] : shell.windows_) labels.push_back(label);
    return labels;
  }
  if (command == "available_monitors") {
    json monitors = json::array();
    for (int i = 0, n = gdk_display_get_n_monitors(display()); i < n; ++i)
      monitors.push_back(monitor_json(gdk_display_get_monitor(display(), i)));
    return monitors;
  }
  if (command == "primary_monitor") return monitor_json(gdk_display_get_primary_monitor(display()));
  if (command == "monitor_from_point") {
    auto x = call.arg<double>("x");
    if (!x) return std::unexpected(x.error());
    auto y = call.arg<double>("y");
    if (!y) return std::unexpected(y.error());
    return monitor_json(monitor_at(*x, *y));
  }
  if (command == "cursor_position") {
    GdkDevice* device = pointer();
    if (device == nullptr) return std::unexpected("command " + std::string(call.key) + " failed: there is no pointer");
    int x = 0;
    int y = 0;
    gdk_device_get_position(device, nullptr, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display(), x, y);
    return physical_position(x, y, monitor ? gdk_monitor_get_scale_factor(monitor) : 1);
  }
  if (command == "theme") return prefers_dark() ? "dark" : "light";

  auto found = target(shell, call);
  if (!found) return std::unexpected(found.error());
  NativeWindow& w = **found;
  GtkWindow* window = GTK_WINDOW(w.window);
  GdkWindow* gdk_window = gtk_widget_get_window(w.window);
  const int scale = scale_of(w);

  for (const auto& [name, query] : kStateQueries)
    if (command == name) return query(w);
  if (command == "scale_factor") return static_cast<double>(scale);
  if (command == "title") {
    const char* title = gtk_window_get_title(window);
    return title ? title : "";
  }
  if (command == "current_monitor")
    return monitor_json(gdk_window ? gdk_display_get_monitor_at_window(display(), gdk_window) : nullptr);
  if (command == "inner_position" || command == "inner_size" || command == "outer_position" ||
      command == "outer_size") {
    if (gdk_window == nullptr)
      return std::unexpected("command " + std::string(call.key) + " failed: " + w.label +
                             " has no window on the screen");
    if (command == "inner_size")
      return physical_size(gdk_window_get_width(gdk_window), gdk_window_get_height(gdk_window), scale);
    if (command == "inner_position") {
      int x = 0;
      int y = 0;
      gdk_window_get_origin(gdk_window, &x, &y);
      return physical_position(x, y, scale);
    }
    // The frame that the window manager drew around the window.
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk_window, &frame);
    return command == "outer_size" ? physical_size(frame.width, frame.height, scale)
                                   : physical_position(frame.x, frame.y, scale);
  }

  if (command == "show") return done(shell.show(w.label));
  if (command == "hide") return done(shell.hide(w.label));
  if (command == "close") {
    // The main window only goes out of sight: the program lives on in the
    // tray, whose "Открыть" brings it back.
    if (w.label == kMainWindow) return done(shell.hide(w.label));
    // Not while the window's own page is still being answered.
    if (!shell.post_main([&shell, label = w.label] { (void)shell.close(label); }))
      return std::unexpected("the event loop has stopped");
    return nullptr;
  }
  if (command == "maximize") {
    gtk_window_maximize(window);
    return nullptr;
  }
  if (command == "minimize") {
    gtk_window_iconify(window);
    return nullptr;
  }
  if (command == "toggle_maximize") {
    toggle_maximized(window);
    return nullptr;
  }
  if (command == "internal_toggle_maximize") {
    // A double click on a page's own title bar: only what the window manager
    // would maximize.
    if (gtk_window_get_resizable(window)) toggle_maximized(window);
    return nullptr;
  }
  if (command == "start_dragging") {
    if (auto started = begin_drag(w); !started)
      return std::unexpected("command " + std::string(call.key) + " failed: " + started.error());
    return nullptr;
  }
  if (command == "set_fullscreen" || command == "set_ignore_cursor_events") {
    auto value = call.arg<bool>("value");
    if (!value) return std::unexpected(value.error());
    // The same switches as the F11 key and the overlay's click-through.
    return done(command == "set_fullscreen" ? shell.set_fullscreen(w.label, *value)
                                            : shell.set_ignore_cursor_events(w.label, *value));
  }
  if (command == "set_title") {
    auto value = call.arg<std::string>("value");
    if (!value) return std::unexpected(value.error());
    gtk_window_set_title(window, value->c_str());
    return nullptr;
  }
  if (command == "set_size") {
    auto width = call.arg<std::uint32_t>("width");
    if (!width) return std::unexpected(width.error());
    auto height = call.arg<std::uint32_t>("height");
    if (!height) return std::unexpected(height.error());
    for (const auto& [key, value] : {std::pair{"width", *width}, std::pair{"height", *height}})
      if (value == 0 || value > 65535)
        return std::unexpected(argument_error(call.key, key, "expected physical pixels from 1 to 65535"));
    const auto logical = [scale](std::uint32_t pixels) { return std::ceil(static_cast<double>(pixels) / scale); };
    return done(shell.set_size(w.label, LogicalSize{logical(*width), logical(*height)}));
  }
  return std::unexpected(call.not_available());
}

}  // namespace fairwind
