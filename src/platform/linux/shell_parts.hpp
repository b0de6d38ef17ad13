// What the source files of the Linux shell share: the native records behind
// its windows, tray, shortcuts and web context, and a few small helpers. Not
// for code outside the shell.
#pragma once

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/gobject.hpp"
#include "platform/linux/linux_shell.hpp"

namespace fairwind {

struct LinuxShell::NativeWindow {
  LinuxShell* shell = nullptr;
  std::string label;
  GtkWidget* window = nullptr;    // owned by GTK until it is destroyed
  WebKitWebView* view = nullptr;  // owned by the window
  GObjectPtr<WebKitUserContentManager> content;
  // The address of the document on screen. The web view's own address moves
  // on as soon as a navigation starts, while the old document can still call.
  std::string committed_uri;
  // What that document may call, worked out when it committed.
  std::shared_ptr<const PageProfile> profile;
  bool resizable = true;
  bool transparent = false;
  bool fullscreen = false;
  bool ignore_cursor_events = false;
  bool fill_work_area = false;
  // A transparent window without a compositor is cut to the boxes its page
  // paints (overlay_surface.cpp): the boxes last applied, the timer that
  // asks the page for them, and what cancels a question still out.
  bool composited = true;
  std::string shape_boxes;
  guint shape_timer = 0;
  GObjectPtr<GCancellable> shape_cancel;
  // With a compositor it shows frames of its page (overlay_surface.cpp):
  // the one shown, where the page drew since the frame being taken (or the
  // last one), where it had drawn when that frame was asked for, whether one
  // is being taken, the screen's frame that will ask for the next, on which
  // frame of the screen the last was asked for, and whether the window
  // itself is asking for a drawing of what it shows.
  SurfacePtr frame;
  RegionPtr drawn;
  RegionPtr drawn_before_frame;
  bool frame_pending = false;
  guint frame_tick = 0;
  gint64 frame_asked_on = 0;
  bool presenting = false;
  // This window that fills the work area was found elsewhere since it was
  // last fitted, and moved by the difference.
  bool placement_corrected = false;
  // A page that did not load: the address that the offline page stands in
  // for, whether that page is being loaded, how many retries went before and
  // the timer of the next one.
  std::string failed_uri;
  // The address last handed to the player's browser in this navigation.
  std::string opened_elsewhere;
  bool offline_loading = false;
  unsigned retry_attempt = 0;
  guint retry_timer = 0;
  // Asks whether the page's address answers again, and stops the question.
  GObjectPtr<SoupSession> retry_session;
  GObjectPtr<GCancellable> retry_probe;
};

namespace linux_shell {
// The transparent window's surface (overlay_surface.cpp): set up once it is
// realised, let go before it goes.
void set_up_transparent_surface(LinuxShell::NativeWindow& w);
// A window that fills the work area: made so that it can be placed there,
// fitted to it once realised and each time it shows, its place checked once
// the window manager has put it.
GtkWidget* new_window(GdkDisplay* display, const WindowSettings& settings);
void set_up_work_area_placement(LinuxShell::NativeWindow& w);
void fit_to_work_area(LinuxShell::NativeWindow& w);
// The work area of the primary monitor (else the first one); none without a
// monitor.
std::optional<GdkRectangle> primary_work_area(GdkDisplay* display);
void tear_down_transparent_surface(LinuxShell::NativeWindow& w);
// The page script that lists the boxes a page paints, as JSON text.
extern const char* const kPaintedBoxesScript;
}  // namespace linux_shell

// A widget that its owner holds a reference of: destroyed, then let go.
struct OwnedWidgetDeleter {
  void operator()(GtkWidget* widget) const {
    gtk_widget_destroy(widget);
    g_object_unref(widget);
  }
};

struct LinuxShell::Tray {
  // Takes the indicator off the panel before it goes.
  ~Tray();

  TraySpec spec;
  // What each menu entry's signal receives; lives as long as the menu.
  std::vector<std::unique_ptr<std::pair<Tray*, std::string>>> items;
  std::unique_ptr<GtkWidget, OwnedWidgetDeleter> menu;
  GObjectPtr<AppIndicator> indicator;
  // Watches the session bus for a StatusNotifier host.
  guint bus_watch = 0;
};

struct LinuxShell::Shortcuts {
  // Gives the keys back to the X server.
  ~Shortcuts();

  bool initialised = false;
  std::vector<std::unique_ptr<std::pair<Shortcut, ShortcutHandler>>> bound;
};

struct LinuxShell::Web {
  GObjectPtr<WebKitWebContext> context;
  // Shared by every web view.
  GObjectPtr<WebKitSettings> settings;
};

namespace linux_shell {

inline constexpr std::string_view kTarget = "fairwind_desktop::shell";

inline std::string not_found(std::string_view label) { return "window not found: " + std::string(label); }

inline int to_pixels(double logical) { return static_cast<int>(std::lround(logical)); }

// Runs `fn` from the main loop, also when called on the main thread. Safe
// from any thread; work that never runs is dropped with the loop.
void post_idle(std::function<void()> fn);

// The picture as GDK takes it, referring to the pixels in place; null when
// the image is not a whole RGBA picture.
GObjectPtr<GdkPixbuf> pixbuf_of(const RgbaImage& image);

// Pages save no files (downloads.cpp). A window's web view carries its
// window's label, so that a download started in it is told by window; the
// context refuses every download; an answer whose disposition is attachment
// is one the engine would save rather than show.
void name_view(WebKitWebView* view, std::string_view label);
void refuse_downloads(WebKitWebContext* context);
[[nodiscard]] bool is_attachment(WebKitURIResponse* response);
// Logs that a download of `address` in the window `label` was refused.
void refuse_download(std::string_view label, std::string_view address);
// Where an address leads, as far as a log may say: the origin of a web
// address (and of a blob's), else its scheme. The rest may carry tokens.
[[nodiscard]] std::string address_for_log(std::string_view address);

// The page bridge's part of a new window: the page scripts, the shell's own
// script and the handler of the pages' calls, which answers through `w`.
GObjectPtr<WebKitUserContentManager> page_content(LinuxShell::NativeWindow& w, const AppContext& context);

}  // namespace linux_shell
}  // namespace fairwind
