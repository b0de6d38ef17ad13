// Kept apart from the tests: Xlib's macros clash with the program's names.
#include "x_desktop.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace fairwind::gui {

// Opens its own connection to the default display and keeps it for the object's life, because the
// pixmap it installs belongs to that connection and goes when it closes; if no display opens, the
// object does nothing and the destructor returns at once.
CheckerboardDesktop::CheckerboardDesktop() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  display_ = display;
  const int screen = XDefaultScreen(display);
  const Window root = XRootWindow(display, screen);
  // The tile is two squares a side, 32 x 32 pixels with kCheckerSquare at 16, and the root
  // background repeats it across the whole screen.
  const unsigned side = 2 * kCheckerSquare;
  const Pixmap pixmap = XCreatePixmap(display, root, side, side, XDefaultDepth(display, screen));
  pixmap_ = pixmap;
  GC gc = XCreateGC(display, pixmap, 0, nullptr);
  const auto pixel = [](const std::array<std::uint8_t, 3>& c) {
    // Packs the triple as 0xRRGGBB: kCheckerDark {40, 120, 80} becomes 0x287850.
    return (static_cast<unsigned long>(c[0]) << 16) | (static_cast<unsigned long>(c[1]) << 8) | c[2];
  };
  XSetForeground(display, gc, pixel(kCheckerLight));
  // The whole tile goes light first; the two dark squares then fill the top-right and bottom-left,
  // so repeated tiles make an even checkerboard.
  XFillRectangle(display, pixmap, gc, 0, 0, side, side);
  XSetForeground(display, gc, pixel(kCheckerDark));
  XFillRectangle(display, pixmap, gc, kCheckerSquare, 0, kCheckerSquare, kCheckerSquare);
  XFillRectangle(display, pixmap, gc, 0, kCheckerSquare, kCheckerSquare, kCheckerSquare);
  XFreeGC(display, gc);
  XSetWindowBackgroundPixmap(display, root, pixmap);
  // Repaints the root with its new background now instead of at the next exposure.
  XClearWindow(display, root);
  // Compositors draw the desktop from this picture, not from the root
  // window's background.
  XChangeProperty(display, root, XInternAtom(display, "_XROOTPMAP_ID", False), XA_PIXMAP, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pixmap_), 1);
  // Waits until the server has handled every request, so the desktop is in place before a test
  // puts windows over it.
  XSync(display, False);
}

// Undoes the constructor in reverse order: the root picture property, then a black background,
// then the pixmap, then the connection.
CheckerboardDesktop::~CheckerboardDesktop() {
  auto* display = static_cast<Display*>(display_);
  if (display == nullptr) return;
  const Window root = XDefaultRootWindow(display);
  XDeleteProperty(display, root, XInternAtom(display, "_XROOTPMAP_ID", False));
  XSetWindowBackground(display, root, XBlackPixel(display, XDefaultScreen(display)));
  XClearWindow(display, root);
  // Freed only once the root no longer uses it as its background.
  XFreePixmap(display, pixmap_);
  XCloseDisplay(display);
}

}  // namespace fairwind::gui
