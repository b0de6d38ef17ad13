/*
 * Wraps the few Xlib and GDK-X11 calls the shell makes. Each one gives a neutral result (false, 0,
 * GDK_CURRENT_TIME, or does nothing) when the display or window is not an X11 one, so callers need
 * not check the backend first. XWayland detection is split into a query of the live server and a
 * pure test of what that server reports. Finding a window's frame walks the X window tree upward.
 */
#include "platform/linux/x11.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <string>
#include <vector>

#include "platform/linux/gobject.hpp"

namespace fairwind::x11 {
namespace {

// The ancestor of `window` that is a child of the root window, when it is not
// `window` itself; 0 when the window has no frame.
Window frame_of(Display* display, Window window) {
  // Climbs one parent per pass until the parent is the root. For window W reparented into frame F
  // under the root, the first pass moves to F and the second returns F; an unframed window returns
  // 0 on its first pass.
  Window current = window;
  while (true) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // A failed query, for a window destroyed meanwhile for example, ends the walk with no frame.
    if (XQueryTree(display, current, &root, &parent, &children, &count) == 0) return 0;
    if (children != nullptr) XFree(children);
    if (parent == 0 || parent == root) return current == window ? 0 : current;
    current = parent;
  }
}

}  // namespace

bool is_x11_display(GdkDisplay* display) { return display != nullptr && GDK_IS_X11_DISPLAY(display); }

bool is_x11_window(GdkWindow* window) { return window != nullptr && GDK_IS_X11_WINDOW(window); }

// Either sign is enough: the extension, or any output whose name starts with "XWAYLAND", so
// "XWAYLAND0" counts but "DP-1" alone does not.
bool is_xwayland_server(bool has_xwayland_extension, const std::vector<std::string>& output_names) {
  if (has_xwayland_extension) return true;
  for (const auto& name : output_names)
    if (name.starts_with("XWAYLAND")) return true;
  return false;
}

bool is_xwayland(GdkDisplay* display) {
  if (!is_x11_display(display)) return false;
  int opcode = 0;
  int first_event = 0;
  int first_error = 0;
  const bool extension =
      XQueryExtension(GDK_DISPLAY_XDISPLAY(display), "XWAYLAND", &opcode, &first_event, &first_error) != 0;
  // GDK names an X monitor after its output.
  std::vector<std::string> names;
  // Monitors without a model are skipped, not added as empty names.
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
    if (const char* model = gdk_monitor_get_model(gdk_display_get_monitor(display, i)); model != nullptr)
      names.emplace_back(model);
  return is_xwayland_server(extension, names);
}

unsigned long window_id(GdkWindow* window) { return is_x11_window(window) ? gdk_x11_window_get_xid(window) : 0; }

guint32 server_time(GdkWindow* window) {
  return is_x11_window(window) ? gdk_x11_get_server_time(window) : GDK_CURRENT_TIME;
}

void set_frame_click_through(GdkWindow* window, bool click_through) {
  if (!is_x11_window(window)) return;
  GdkDisplay* display = gdk_window_get_display(window);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  gdk_x11_display_error_trap_push(display);  // the frame may vanish meanwhile
  if (const Window frame = frame_of(xdisplay, gdk_x11_window_get_xid(window)); frame != 0) {
    if (const GObjectPtr<GdkWindow> foreign(gdk_x11_window_foreign_new_for_display(display, frame)); foreign) {
      // An empty region lets every click through the frame; a null region removes the input shape
      // and gives the frame its full input area back.
      const RegionPtr empty(click_through ? cairo_region_create() : nullptr);
      gdk_window_input_shape_combine_region(foreign.get(), empty.get(), 0, 0);
    }
  }
  gdk_x11_display_error_trap_pop_ignored(display);
}

bool has_system_tray(GdkDisplay* display) {
  if (!is_x11_display(display)) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  // Screen 0 gives "_NET_SYSTEM_TRAY_S0"; a tray is present when some client owns that selection,
  // that is, when the owner is not 0.
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(XDefaultScreen(x));
  return XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False)) != 0;
}

}  // namespace fairwind::x11
