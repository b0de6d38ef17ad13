// The see-through window (the loading-screen overlay) on X11 and Wayland
// desktops, and the place of a window that fills the work area.
//
// With a compositor the window is drawn with alpha, and it shows frames of
// its page. The engine draws the program's pages without its own compositing:
// the web view then keeps a store of what its page drew and lays each update
// over it, alpha on alpha, so a see-through page that draws a translucent
// panel again darkens it with every drawing until it is opaque, and text that
// has gone stays under the new. The window therefore never shows that store.
// When the page has drawn, the engine is asked, on a coming frame of the
// screen, for a frame of the whole page over full transparency; the window
// keeps its own copy of what it shows, takes from that frame only the parts
// where the page drew and something changed, and draws only those anew. A
// page that animates (a spinner) thus costs one frame of the page every
// second frame of the screen, and the window draws, and the compositor
// takes, only the spinner.
//
// Without a compositor the X server has no alpha to honour and a transparent
// window would paint its whole area black over the game: the window is then
// cut (an X shape) to the boxes its page paints, which show as small opaque
// panels on the page's own dark background, and nothing else of it is seen.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "log/log.hpp"
#include "platform/linux/gobject.hpp"
#include "platform/linux/overlay_frame.hpp"
#include "platform/linux/shell_parts.hpp"
#include "platform/linux/x11.hpp"

namespace fairwind::linux_shell {

// Every box with something on it: text (by its line boxes), pictures,
// canvases, and elements with a background or border. The page's own html
// and body are its backdrop, not a panel; a box of more than half the window
// is taken for a backdrop too, so the cut window can never cover the screen.
const char* const kPaintedBoxesScript = R"JS((() => {
  const boxes = [];
  const w = innerWidth, h = innerHeight, pad = 4;
  const add = (r) => {
    const x0 = Math.max(0, Math.floor(r.left) - pad), y0 = Math.max(0, Math.floor(r.top) - pad);
    const x1 = Math.min(w, Math.ceil(r.right) + pad), y1 = Math.min(h, Math.ceil(r.bottom) + pad);
    if (x1 <= x0 || y1 <= y0 || (x1 - x0) * (y1 - y0) > (w * h) / 2) return;
    boxes.push([x0, y0, x1 - x0, y1 - y0]);
  };
  const clear = (c) => !c || c === "transparent" || /^rgba\(.*,\s*0\)$/.test(c);
  const root = document.body || document.documentElement;
  if (!root) return JSON.stringify({boxes: [], text: ""});
  let text = "";
  const walk = (node) => {
    if (boxes.length >= 256) return;
    if (node.nodeType === Node.TEXT_NODE) {
      if (!node.textContent.trim()) return;
      if (text.length < 4096) text += node.textContent + "\n";
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const r of range.getClientRects()) add(r);
      return;
    }
    if (node.nodeType !== Node.ELEMENT_NODE) return;
    const s = getComputedStyle(node);
    if (s.display === "none" || s.visibility === "hidden" || parseFloat(s.opacity) === 0) return;
    if (node !== document.body && node !== document.documentElement) {
      const border = ["Top", "Right", "Bottom", "Left"].some(
          (side) => parseFloat(s["border" + side + "Width"]) > 0 && !clear(s["border" + side + "Color"]));
      const media = /^(IMG|CANVAS|VIDEO|svg|SVG|IFRAME)$/.test(node.tagName);
      if (media || border || !clear(s.backgroundColor) || s.backgroundImage !== "none") {
        add(node.getBoundingClientRect());
        if (media) return;
      }
    }
    for (const child of node.childNodes) walk(child);
  };
  walk(root);
  return JSON.stringify({boxes, text});
})())JS";

namespace {

constexpr GdkRGBA kClear{0, 0, 0, 0};
// The web app's own dark background: the colour of the panels that a window
// without a compositor shows.
constexpr GdkRGBA kPanel{0x12 / 255.0, 0x0e / 255.0, 0x22 / 255.0, 1.0};
constexpr guint kShapeInterval = 250;  // ms: the page's boxes are asked for this often while it shows

// The window's shape from the page's answer; none when it holds no list of
// boxes.
RegionPtr region_of(const std::string& text) {
  const auto answer = nlohmann::json::parse(text, nullptr, false);
  if (!answer.is_object() || !answer.contains("boxes") || !answer["boxes"].is_array()) return nullptr;
  const auto& boxes = answer["boxes"];
  RegionPtr region(cairo_region_create());
  for (const auto& box : boxes) {
    if (!box.is_array() || box.size() != 4) continue;
    bool numbers = true;
    for (const auto& n : box) numbers = numbers && n.is_number_integer();
    if (!numbers) continue;
    const cairo_rectangle_int_t rect{box[0].get<int>(), box[1].get<int>(), box[2].get<int>(), box[3].get<int>()};
    if (rect.width > 0 && rect.height > 0) cairo_region_union_rectangle(region.get(), &rect);
  }
  return region;
}

// Nothing of the window shows.
void cut_away_all(GtkWidget* window) {
  const RegionPtr empty(cairo_region_create());
  gtk_widget_shape_combine_region(window, empty.get());
}

// The whole page, in its own coordinates.
cairo_rectangle_int_t page_area(const LinuxShell::NativeWindow& w) {
  return {0, 0, gtk_widget_get_allocated_width(GTK_WIDGET(w.view)),
          gtk_widget_get_allocated_height(GTK_WIDGET(w.view))};
}

void ask_for_frame(LinuxShell::NativeWindow& w);

// Frames are asked for on frames of the screen, on every second one at most:
// a page that keeps drawing (an animation, such as a loading screen's
// spinner) would otherwise cost a frame of the whole page on every frame of
// the screen besides its own drawing, about twice what the same page costs
// without a compositor. The screen's frames run only while something draws,
// so a page that draws after a pause is shown on the next.
gboolean on_frame_tick(GtkWidget*, GdkFrameClock* clock, gpointer data) {
  auto* w = static_cast<LinuxShell::NativeWindow*>(data);
  const gint64 frame = gdk_frame_clock_get_frame_counter(clock);
  // (A window made anew has a clock of its own, counting from 0.)
  if (frame >= w->frame_asked_on && frame - w->frame_asked_on < 2) return G_SOURCE_CONTINUE;
  w->frame_tick = 0;
  w->frame_asked_on = frame;
  ask_for_frame(*w);
  return G_SOURCE_REMOVE;
}

// One frame at a time, and one only when the page drew since the last.
void want_frame(LinuxShell::NativeWindow& w) {
  if (w.frame_pending || w.frame_tick != 0 || !w.drawn || cairo_region_is_empty(w.drawn.get())) return;
  w.frame_tick = gtk_widget_add_tick_callback(GTK_WIDGET(w.view), on_frame_tick, &w, nullptr);
}

void stop_frames(LinuxShell::NativeWindow& w) {
  if (w.frame_tick != 0) gtk_widget_remove_tick_callback(GTK_WIDGET(w.view), w.frame_tick);
  w.frame_tick = 0;
  w.frame.reset();
  w.drawn.reset(cairo_region_create());
  w.drawn_before_frame.reset();
}

// The window draws anew where what it shows changed. The drawing this asks
// for is the window's own, not the page's: the page drew nothing there.
void show_changes(LinuxShell::NativeWindow& w, const cairo_region_t* changed) {
  if (cairo_region_is_empty(changed)) return;
  w.presenting = true;
  gtk_widget_queue_draw_region(GTK_WIDGET(w.view), changed);
  w.presenting = false;
}

void on_frame(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  SurfacePtr frame(webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error));
  if (!frame && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    // A cancelled request belongs to a window that may be gone: `data` is
    // not touched then.
    g_error_free(error);
    return;
  }
  auto* w = static_cast<LinuxShell::NativeWindow*>(data);
  w->frame_pending = false;
  const RegionPtr drawn = std::move(w->drawn_before_frame);
  if (!frame || cairo_surface_get_type(frame.get()) != CAIRO_SURFACE_TYPE_IMAGE) {
    // Nothing is shown rather than the store of updates laid over each other.
    log::debug(kTarget, "Window {}: no frame of its page: {}", w->label, error ? error->message : "not a picture");
    if (error != nullptr) g_error_free(error);
    // The next frame, if the page draws again, is taken whole.
    w->frame.reset();
    want_frame(*w);
    return;
  }
  // A frame that comes after the window went is the last game's: dropped.
  if (!gtk_widget_get_mapped(w->window) || !w->composited) return;
  // So is one asked for before the window was last shown: its page is
  // drawn anew from the next.
  if (!drawn) {
    want_frame(*w);
    return;
  }
  // Only where the page had drawn when the frame was asked for: what it
  // drew since is taken from the next frame.
  const RegionPtr changed = take_changes(w->frame, frame.get(), drawn.get());
  cairo_rectangle_int_t box;
  cairo_region_get_extents(changed.get(), &box);
  log::log(log::Level::Trace, kTarget, "Window {}: a frame of its page; changed {}x{}+{}+{}", w->label, box.width,
           box.height, box.x, box.y);
  show_changes(*w, changed.get());
  want_frame(*w);
}

void ask_for_frame(LinuxShell::NativeWindow& w) {
  if (w.frame_pending || !gtk_widget_get_mapped(w.window)) return;
  w.frame_pending = true;
  w.drawn_before_frame = std::move(w.drawn);
  w.drawn.reset(cairo_region_create());
  webkit_web_view_get_snapshot(w.view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND,
                               w.shape_cancel.get(), on_frame, &w);
}

// The window of the view (a GDK window) names the window record it
// belongs to under this key while the record lives.
constexpr const char* kWindowKey = "fairwind-transparent-window";

// The page drew: the engine asks for a drawing of its view where it did.
// Every such ask (and any other, such as a newly shown window's) is noted,
// except the window's own for a new frame.
void on_invalidated(GdkWindow* gdk_window, cairo_region_t* region) {
  auto* w = static_cast<LinuxShell::NativeWindow*>(g_object_get_data(G_OBJECT(gdk_window), kWindowKey));
  if (w == nullptr || w->presenting || !w->composited) return;
  RegionPtr in_page(cairo_region_copy(region));
  // A view without a window of its own is told in its window's coordinates.
  if (!gtk_widget_get_has_window(GTK_WIDGET(w->view))) {
    GtkAllocation at;
    gtk_widget_get_allocation(GTK_WIDGET(w->view), &at);
    cairo_region_translate(in_page.get(), -at.x, -at.y);
  }
  const cairo_rectangle_int_t area = page_area(*w);
  cairo_region_intersect_rectangle(in_page.get(), &area);
  if (!w->drawn) w->drawn.reset(cairo_region_create());
  cairo_region_union(w->drawn.get(), in_page.get());
  want_frame(*w);
}

void watch_drawing(GtkWidget* view, gpointer data) {
  GdkWindow* gdk_window = gtk_widget_get_window(view);
  if (gdk_window == nullptr) return;
  g_object_set_data(G_OBJECT(gdk_window), kWindowKey, data);
  gdk_window_set_invalidate_handler(gdk_window, on_invalidated);
}

// The view's drawing while a compositor runs: the last frame of its page.
// The engine still draws, into nothing, so that what it does on a draw
// (such as asking the page for its first drawing at a new size) goes on.
gboolean on_view_draw(GtkWidget* view, cairo_t* cr, gpointer data) {
  auto* w = static_cast<LinuxShell::NativeWindow*>(data);
  if (!w->composited) return FALSE;
  {
    const SurfacePtr nothing(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    const CairoPtr into_nothing(cairo_create(nothing.get()));
    GTK_WIDGET_GET_CLASS(view)->draw(view, into_nothing.get());
  }
  if (w->frame) {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, w->frame.get(), 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  return TRUE;
}

// The whole page is to be shown anew, from its next frame.
void draw_all_anew(LinuxShell::NativeWindow& w) {
  stop_frames(w);
  const cairo_rectangle_int_t area = page_area(w);
  cairo_region_union_rectangle(w.drawn.get(), &area);
  if (gtk_widget_get_mapped(w.window)) want_frame(w);
}

void on_boxes(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  const GObjectPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error));
  if (!value) {
    // A cancelled question belongs to a window that may be gone: `data` is
    // not touched then.
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (!cancelled) log::debug(kTarget, "the overlay page's boxes could not be read: {}", error->message);
    g_error_free(error);
    return;
  }
  auto* w = static_cast<LinuxShell::NativeWindow*>(data);
  const GCharPtr text(jsc_value_to_string(value.get()));
  const std::string boxes = text ? text.get() : "";
  if (boxes == w->shape_boxes) return;
  const RegionPtr region = region_of(boxes);
  if (!region) return;
  w->shape_boxes = boxes;
  if (!w->composited) gtk_widget_shape_combine_region(w->window, region.get());
}

gboolean on_shape_timer(gpointer data) {
  auto* w = static_cast<LinuxShell::NativeWindow*>(data);
  webkit_web_view_evaluate_javascript(w->view, kPaintedBoxesScript, -1, nullptr, nullptr, w->shape_cancel.get(),
                                      on_boxes, w);
  return G_SOURCE_CONTINUE;
}

void stop_shape_timer(LinuxShell::NativeWindow& w) {
  if (w.shape_timer != 0) g_source_remove(w.shape_timer);
  w.shape_timer = 0;
}

void start_shape_timer(LinuxShell::NativeWindow& w) {
  if (w.shape_timer == 0) w.shape_timer = g_timeout_add(kShapeInterval, on_shape_timer, &w);
}

// A hidden overlay costs no wake-ups.
void on_map_changed(GtkWidget* widget, gpointer data) {
  auto* w = static_cast<LinuxShell::NativeWindow*>(data);
  if (gtk_widget_get_mapped(widget)) {
    if (w->composited)
      draw_all_anew(*w);
    else
      start_shape_timer(*w);
  } else {
    stop_shape_timer(*w);
    // The next show starts from nothing rather than the last game's panels
    // or frame.
    if (!w->composited) cut_away_all(w->window);
    w->shape_boxes.clear();
    stop_frames(*w);
  }
}

void follow_compositing(LinuxShell::NativeWindow& w) {
  const bool composited = gdk_screen_is_composited(gtk_widget_get_screen(w.window)) != FALSE;
  w.composited = composited;
  w.shape_boxes.clear();
  webkit_web_view_set_background_color(w.view, composited ? &kClear : &kPanel);
  if (composited) {
    stop_shape_timer(w);
    gtk_widget_shape_combine_region(w.window, nullptr);
    draw_all_anew(w);
  } else {
    stop_frames(w);
    // Nothing shows until the page says what it paints; its boxes are
    // asked for while it shows.
    cut_away_all(w.window);
    if (gtk_widget_get_mapped(w.window)) start_shape_timer(w);
  }
  gtk_widget_queue_draw(w.window);
  log::info(kTarget, "Window {}: {}", w.label,
            composited ? "a compositor runs: drawn see-through"
                       : "no compositor: cut to the panels its page paints, the rest of the screen stays clear");
}

void on_composited_changed(GdkScreen*, gpointer data) {
  follow_compositing(*static_cast<LinuxShell::NativeWindow*>(data));
}

// Every frame starts from nothing: with a compositor, what the last frame
// drew would otherwise stay under what this one draws.
gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

}  // namespace

void set_up_transparent_surface(LinuxShell::NativeWindow& w) {
  w.shape_cancel.reset(g_cancellable_new());
  w.drawn.reset(cairo_region_create());
  g_signal_connect(w.window, "draw", G_CALLBACK(on_draw), &w);
  g_signal_connect(w.view, "draw", G_CALLBACK(on_view_draw), &w);
  g_signal_connect_after(w.view, "realize", G_CALLBACK(watch_drawing), &w);
  if (gtk_widget_get_realized(GTK_WIDGET(w.view))) watch_drawing(GTK_WIDGET(w.view), &w);
  g_signal_connect(w.window, "map", G_CALLBACK(on_map_changed), &w);
  g_signal_connect(w.window, "unmap", G_CALLBACK(on_map_changed), &w);
  g_signal_connect(gtk_widget_get_screen(w.window), "composited-changed", G_CALLBACK(on_composited_changed), &w);
  follow_compositing(w);
}

namespace {

GdkMonitor* primary_monitor(GdkDisplay* display) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  return monitor != nullptr ? monitor : gdk_display_get_monitor(display, 0);
}

// Where the window landed, checked once it shows and whenever it moves: a
// window manager may frame every window, an undecorated one too, and place
// new windows where it likes. A window found anywhere but at the work area's
// origin is moved once by the difference, which puts it there under a window
// manager that honours moves. (Under XWayland, whose window manager honours
// none, the window places itself: see new_window.) A Wayland client has no
// screen coordinates to check: there the compositor alone places the window.
gboolean on_placed(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* w = static_cast<LinuxShell::NativeWindow*>(data);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (w->placement_corrected || !gtk_widget_get_mapped(widget) || !x11::is_x11_window(gdk_window)) return FALSE;
  const auto area = primary_work_area(gtk_widget_get_display(widget));
  if (!area) return FALSE;
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gdk_window, &x, &y);
  if (x == area->x && y == area->y) return FALSE;
  log::info(kTarget, "Window {}: the window manager placed it at {},{} rather than at the work area's {},{}", w->label,
            x, y, area->x, area->y);
  w->placement_corrected = true;
  gtk_window_move(GTK_WINDOW(widget), area->x - (x - area->x), area->y - (y - area->y));
  return FALSE;
}

}  // namespace

std::optional<GdkRectangle> primary_work_area(GdkDisplay* display) {
  GdkMonitor* monitor = primary_monitor(display);
  if (monitor == nullptr) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  if (area.width <= 0 || area.height <= 0) return std::nullopt;
  return area;
}

void fit_to_work_area(LinuxShell::NativeWindow& w) {
  const auto area = primary_work_area(gtk_widget_get_display(w.window));
  if (!area) return;
  w.placement_corrected = false;
  log::debug(kTarget, "Window {}: placed on the work area {},{} {}x{}", w.label, area->x, area->y, area->width,
             area->height);
  // A window that does not resize takes its size from its view's request,
  // or from its default size when that is larger.
  gtk_widget_set_size_request(GTK_WIDGET(w.view), area->width, area->height);
  gtk_window_set_default_size(GTK_WINDOW(w.window), area->width, area->height);
  gtk_window_resize(GTK_WINDOW(w.window), area->width, area->height);
  gtk_window_move(GTK_WINDOW(w.window), area->x, area->y);
}

void set_up_work_area_placement(LinuxShell::NativeWindow& w) {
  g_signal_connect(w.window, "map-event", G_CALLBACK(on_placed), &w);
  g_signal_connect(w.window, "configure-event", G_CALLBACK(on_placed), &w);
  fit_to_work_area(w);
}

GtkWidget* new_window(GdkDisplay* display, const WindowSettings& settings) {
  // Under XWayland the X window manager is the Wayland compositor's, which
  // frames X windows its own way and may ignore where they ask to go
  // (weston's frames an undecorated window too, below its panel, and honours
  // no move). A window that fills the work area is kept from it there
  // (override-redirect, which it must be from its making) and is placed
  // where it asks.
  const bool places_itself = settings.fill_work_area && x11::is_xwayland(display);
  return gtk_window_new(places_itself ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
}

void tear_down_transparent_surface(LinuxShell::NativeWindow& w) {
  stop_shape_timer(w);
  stop_frames(w);
  if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w.view)); gdk_window != nullptr) {
    gdk_window_set_invalidate_handler(gdk_window, nullptr);
    g_object_set_data(G_OBJECT(gdk_window), kWindowKey, nullptr);
  }
  if (w.shape_cancel) g_cancellable_cancel(w.shape_cancel.get());
  g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(w.window), &w);
}

}  // namespace fairwind::linux_shell
