// Kept apart from the tests: Xlib's macros clash with the program's names.
#include <X11/Xlib.h>

#include <string>

namespace fairwind::gui {

bool system_tray_running() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(XDefaultScreen(display));
  const bool owned = XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False)) != 0;
  XCloseDisplay(display);
  return owned;
}

}  // namespace fairwind::gui
