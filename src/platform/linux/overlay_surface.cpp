// The see-through window (the loading-screen overlay) on X11 and Wayland
// desktops. With a compositor the window is drawn with alpha: it is cleared to
// transparent before every frame, so an old frame never shows under a new one.
// Without a compositor the X server has no alpha to honour and a transparent
// window would paint its whole area black over the game: the window is then
// cut (an X shape) to the boxes its page paints, which show as small opaque
// panels on the page's own dark background, and nothing else of it is seen.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "log/log.hpp"
#include "platform/linux/gobject.hpp"
#include "platform/linux/shell_parts.hpp"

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

gboolean on_restore_view_size(gpointer data) {
  auto* w = static_cast<LinuxShell::NativeWindow*>(data);
  w->restore_timer = 0;
  GtkWidget* view = GTK_WIDGET(w->view);
  int width = 0;
  int height = 0;
  gtk_widget_get_size_request(view, &width, &height);
  gtk_widget_set_margin_bottom(view, 0);
  gtk_widget_set_size_request(view, width, height + 1);
  return G_SOURCE_REMOVE;
}

// Without the engine's own compositing, the web view keeps a store of what
// its page drew and lays each update over it: where a see-through page drew
// text that has since gone, the old text would stay under the new. A view of
// another size gets a new, empty store and a whole fresh drawing, so the view
// is made a pixel shorter (the window keeps its size) and then given its
// height back.
void redraw_from_scratch(LinuxShell::NativeWindow& w) {
  if (w.restore_timer != 0) return;
  GtkWidget* view = GTK_WIDGET(w.view);
  int width = 0;
  int height = 0;
  gtk_widget_get_size_request(view, &width, &height);
  if (width <= 0 || height <= 1) return;
  gtk_widget_set_size_request(view, width, height - 1);
  gtk_widget_set_margin_bottom(view, 1);
  w.restore_timer = g_timeout_add(100, on_restore_view_size, &w);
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
  if (w->composited) {
    redraw_from_scratch(*w);
    return;
  }
  gtk_widget_shape_combine_region(w->window, region.get());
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
  if (w.restore_timer != 0) g_source_remove(w.restore_timer);
  w.restore_timer = 0;
}

void start_shape_timer(LinuxShell::NativeWindow& w) {
  if (w.shape_timer == 0) w.shape_timer = g_timeout_add(kShapeInterval, on_shape_timer, &w);
}

// A hidden overlay costs no wake-ups.
void on_map_changed(GtkWidget* widget, gpointer data) {
  auto* w = static_cast<LinuxShell::NativeWindow*>(data);
  if (gtk_widget_get_mapped(widget)) {
    start_shape_timer(*w);
  } else {
    stop_shape_timer(*w);
    // The next show starts from nothing rather than the last game's panels.
    if (!w->composited) cut_away_all(w->window);
    w->shape_boxes.clear();
  }
}

void follow_compositing(LinuxShell::NativeWindow& w) {
  const bool composited = gdk_screen_is_composited(gtk_widget_get_screen(w.window)) != FALSE;
  w.composited = composited;
  w.shape_boxes.clear();
  webkit_web_view_set_background_color(w.view, composited ? &kClear : &kPanel);
  if (composited) {
    gtk_widget_shape_combine_region(w.window, nullptr);
  } else {
    // Nothing shows until the page says what it paints.
    cut_away_all(w.window);
  }
  // Either way the page is watched while it shows: without a compositor its
  // boxes cut the window, with one a change of its content redraws the view
  // from scratch.
  if (gtk_widget_get_mapped(w.window)) start_shape_timer(w);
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
  g_signal_connect(w.window, "draw", G_CALLBACK(on_draw), &w);
  g_signal_connect(w.window, "map", G_CALLBACK(on_map_changed), &w);
  g_signal_connect(w.window, "unmap", G_CALLBACK(on_map_changed), &w);
  g_signal_connect(gtk_widget_get_screen(w.window), "composited-changed", G_CALLBACK(on_composited_changed), &w);
  follow_compositing(w);
}

void fit_to_work_area(LinuxShell::NativeWindow& w) {
  GdkDisplay* display = gtk_widget_get_display(w.window);
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  if (area.width <= 0 || area.height <= 0) return;
  log::debug(kTarget, "Window {}: placed on the work area {},{} {}x{}", w.label, area.x, area.y, area.width,
             area.height);
  // A window that does not resize takes its size from its view's request,
  // or from its default size when that is larger.
  gtk_widget_set_size_request(GTK_WIDGET(w.view), area.width, area.height);
  gtk_window_set_default_size(GTK_WINDOW(w.window), area.width, area.height);
  gtk_window_resize(GTK_WINDOW(w.window), area.width, area.height);
  gtk_window_move(GTK_WINDOW(w.window), area.x, area.y);
}

void tear_down_transparent_surface(LinuxShell::NativeWindow& w) {
  stop_shape_timer(w);
  if (w.shape_cancel) g_cancellable_cancel(w.shape_cancel.get());
  g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(w.window), &w);
}

}  // namespace fairwind::linux_shell
