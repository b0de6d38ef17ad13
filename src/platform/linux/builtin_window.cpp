// The window group's GTK half: the screen, its monitors and pointer, and the
// program's windows as GTK has them. builtins/window.cpp reads the calls.
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>

#include "builtins/window.hpp"
#include "platform/linux/builtin_commands.hpp"
#include "platform/linux/x11.hpp"

namespace fairwind {
namespace {

using NativeWindow = LinuxShell::NativeWindow;
using window_group::Area;
using window_group::Flag;
using window_group::Monitor;

// The process's default GDK display, which every lookup in this file goes through.
GdkDisplay* display() { return gdk_display_get_default(); }

// Null when the display has no default seat, so callers must check before reading the pointer.
GdkDevice* pointer_device() {
  GdkSeat* seat = gdk_display_get_default_seat(display());
  return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

// Turns a GDK monitor into the window group's Monitor. A null monitor gives nullopt, so a lookup
// can be passed straight in. The scale is kept beside the geometry and work area so callers can
// convert them. The name stays empty when GDK knows no model.
std::optional<Monitor> monitor_of(GdkMonitor* monitor) {
  if (monitor == nullptr) return std::nullopt;
  Monitor out;
  GdkRectangle geometry;
  GdkRectangle work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  out.geometry = {geometry.x, geometry.y, geometry.width, geometry.height};
  out.work_area = {work.x, work.y, work.width, work.height};
  out.scale = gdk_monitor_get_scale_factor(monitor);
  if (const char* model = gdk_monitor_get_model(monitor)) out.name = model;
  return out;
}

// Borrows a NativeWindow that the shell owns, so a view must not outlive that window.
// Screen::window makes a fresh view for each call.
class GtkWindowView final : public window_group::Window {
 public:
  explicit GtkWindowView(NativeWindow& w) : w_(w), window_(GTK_WINDOW(w.window)) {}

  const std::string& label() const override { return w_.label; }

  // Flags read from the GDK window state (AlwaysOnTop, Minimized) come out false while the window
  // is not realized, because state() then yields an empty state.
  bool flag(Flag which) const override {
    switch (which) {
      case Flag::AlwaysOnTop: return (state() & GDK_WINDOW_STATE_ABOVE) != 0;
      case Flag::Closable: return gtk_window_get_deletable(window_) != FALSE;
      case Flag::Decorated: return gtk_window_get_decorated(window_) != FALSE;
      case Flag::Enabled: return gtk_widget_is_sensitive(w_.window) != FALSE;
      case Flag::Focused: return gtk_window_is_active(window_) != FALSE;
      case Flag::Fullscreen: return w_.fullscreen;
      // The window manager maximizes only windows that may change size.
      case Flag::Maximizable: return gtk_window_get_resizable(window_) != FALSE;
      case Flag::Maximized: return gtk_window_is_maximized(window_) != FALSE;
      // Dialogs, utility windows and other non-normal type hints count as not minimizable.
      case Flag::Minimizable: return gtk_window_get_type_hint(window_) == GDK_WINDOW_TYPE_HINT_NORMAL;
      case Flag::Minimized: return (state() & GDK_WINDOW_STATE_ICONIFIED) != 0;
      case Flag::Resizable: return gtk_window_get_resizable(window_) != FALSE;
      case Flag::Visible: return gtk_widget_get_visible(w_.window) != FALSE;
    }
    // Reached only for a value outside the enumerators.
    return false;
  }

  int scale() const override { return linux_shell::scale_of(w_); }

  std::string title() const override {
    const char* title = gtk_window_get_title(window_);
    return title ? title : "";
  }

  void set_title(const std::string& title) override { gtk_window_set_title(window_, title.c_str()); }

  // The monitor GDK assigns to the window. It is nullopt before the window is on screen.
  std::optional<Monitor> monitor() const override {
    GdkWindow* gdk_window = on_screen();
    return monitor_of(gdk_window ? gdk_display_get_monitor_at_window(display(), gdk_window) : nullptr);
  }

  // Width and height come from the GDK window, and the origin is then overwritten with its
  // position on the root window.
  std::optional<Area> client_area() const override {
    GdkWindow* gdk_window = on_screen();
    if (gdk_window == nullptr) return std::nullopt;
    Area area{0, 0, gdk_window_get_width(gdk_window), gdk_window_get_height(gdk_window)};
    gdk_window_get_origin(gdk_window, &area.x, &area.y);
    return area;
  }

  // Unlike client_area, this includes the window manager's decorations.
  std::optional<Area> frame() const override {
    GdkWindow* gdk_window = on_screen();
    if (gdk_window == nullptr) return std::nullopt;
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk_window, &frame);
    return Area{frame.x, frame.y, frame.width, frame.height};
  }

  void maximize() override { gtk_window_maximize(window_); }
  void minimize() override { gtk_window_iconify(window_); }
  void toggle_maximized() override {
    if (gtk_window_is_maximized(window_))
      gtk_window_unmaximize(window_);
    else
      gtk_window_maximize(window_);
  }

  // The window manager takes over the pointer while the button that pressed
  // on the page is still down.
  Status start_dragging() override {
    // Both the window and a pointer device are needed. Without either, dragging fails instead of
    // being started blind.
    GdkWindow* gdk_window = on_screen();
    GdkDevice* device = pointer_device();
    if (gdk_window == nullptr || device == nullptr) return std::unexpected("the window cannot be dragged now");
    GdkModifierType mask{};
    gdk_device_get_state(device, gdk_window, nullptr, &mask);
    // The lowest held button wins. For example, with buttons 1 and 3 both down, the drag uses
    // button 1.
    const int button = (mask & GDK_BUTTON1_MASK)   ? 1
                       : (mask & GDK_BUTTON2_MASK) ? 2
                       : (mask & GDK_BUTTON3_MASK) ? 3
                                                   : 0;
    if (button == 0) return std::unexpected("no mouse button is down: dragging starts while a button is pressed");
    int x = 0;
    int y = 0;
    // A null screen argument gives root-window coordinates, which is what begin_move_drag expects.
    gdk_device_get_position(device, nullptr, &x, &y);
    // The X server's current time is used as the timestamp, because no triggering event is at
    // hand.
    gtk_window_begin_move_drag(window_, button, x, y, x11::server_time(gdk_window));
    return {};
  }

 private:
  GdkWindow* on_screen() const { return gtk_widget_get_window(w_.window); }
  // An empty state when the widget has no GDK window yet.
  GdkWindowState state() const {
    GdkWindow* gdk_window = on_screen();
    return gdk_window ? gdk_window_get_state(gdk_window) : GdkWindowState{};
  }

  NativeWindow& w_;
  GtkWindow* window_;
};

}  // namespace

// Built on the stack for each window-group call and borrows the shell, so it must not be kept past
// the call.
class LinuxShell::Builtins::Screen final : public window_group::Screen {
 public:
  explicit Screen(LinuxShell& shell) : shell_(shell) {}

  // Labels come back in the iteration order of the shell's window map.
  std::vector<std::string> window_labels() const override {
    std::vector<std::string> labels;
    for (const auto& [label, w] : shell_.windows_) labels.push_back(label);
    return labels;
  }

  // Indexes whose monitor cannot be read are skipped, so the list can be shorter than the count.
  std::vector<Monitor> monitors() const override {
    std::vector<Monitor> out;
    for (int i = 0, n = gdk_display_get_n_monitors(display()); i < n; ++i)
      if (auto monitor = monitor_of(gdk_display_get_monitor(display(), i))) out.push_back(std::move(*monitor));
    return out;
  }

  std::optional<Monitor> primary_monitor() const override {
    return monitor_of(gdk_display_get_primary_monitor(display()));
  }

  // The scale is that of the monitor under the pointer, falling back to 1 when no monitor lies
  // there.
  std::optional<window_group::Pointer> pointer() const override {
    GdkDevice* device = pointer_device();
    if (device == nullptr) return std::nullopt;
    window_group::Pointer at;
    gdk_device_get_position(device, nullptr, &at.x, &at.y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display(), at.x, at.y);
    at.scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
    return at;
  }

  // Dark is preferred when the GTK setting asks for it or the theme name ends in a dark variant.
  // For example, "Adwaita-Dark" lowers to "adwaita-dark" and matches, while "Adwaita" does not.
  bool prefers_dark() const override {
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) return false;
    gboolean dark = FALSE;
    gchar* name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &name, nullptr);
    // Owns the theme name so it is freed on return.
    const GCharPtr owned(name);
    std::string theme = name ? name : "";
    std::transform(theme.begin(), theme.end(), theme.begin(), [](unsigned char c) { return std::tolower(c); });
    return dark || theme.ends_with("-dark") || theme.ends_with(":dark");
  }

  // Unknown labels give the shell's not-found message rather than a null view.
  std::expected<std::unique_ptr<window_group::Window>, std::string> window(std::string_view label) override {
    NativeWindow* w = shell_.find(label);
    if (w == nullptr) return std::unexpected(linux_shell::not_found(label));
    return std::make_unique<GtkWindowView>(*w);
  }

 private:
  LinuxShell& shell_;
};

// Hands the call to the shared window logic, with this file's Screen as its GTK backend.
Answer LinuxShell::Builtins::window(LinuxShell& shell, const BuiltinCall& call) {
  Screen screen(shell);
  return window_group::serve(call, shell, screen);
}

}  // namespace fairwind
