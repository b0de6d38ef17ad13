// The few X11 calls the shell makes, kept apart: Xlib's headers define macros
// (Status, Always, None) that clash with ordinary C++ names.
#pragma once

#include <gdk/gdk.h>

#include <string>
#include <vector>

namespace fairwind::x11 {

bool is_x11_display(GdkDisplay* display);
bool is_x11_window(GdkWindow* window);
// An X server that XWayland runs for a Wayland compositor, whose monitors are
// the compositor's outputs. Releases from 23.1 on have an X extension named
// "XWAYLAND" and name their outputs after the compositor's ("DP-1", "eDP-1");
// earlier ones have no such extension and name every output "XWAYLAND<n>".
bool is_xwayland(GdkDisplay* display);
// The same from what the X server shows of itself: whether it has the
// "XWAYLAND" extension, and the names of its outputs.
bool is_xwayland_server(bool has_xwayland_extension, const std::vector<std::string>& output_names);
unsigned long window_id(GdkWindow* window);
// The X server's current time, which window managers want with a focus request.
guint32 server_time(GdkWindow* window);

// A window manager that puts a window into a frame of its own may not carry
// the window's input shape over to the frame, which then catches every click.
// This gives the frame (if there is one) an empty input shape, or its full one
// back.
void set_frame_click_through(GdkWindow* window, bool click_through);

// Whether a system tray (the XEmbed kind) owns the tray selection of the
// default screen.
bool has_system_tray(GdkDisplay* display);

}  // namespace fairwind::x11
