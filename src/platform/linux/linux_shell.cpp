#include "platform/linux/linux_shell.hpp"

#include "json/bounded_parse.hpp"

#include "json/writer.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <keybinder.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <mutex>

#include "config/assets.hpp"
#include "fairwind/settings.hpp"
#include "log/fatal.hpp"
#include "log/log.hpp"
#include "platform/linux/bridge_script.hpp"
#include "platform/linux/x11.hpp"
#include "update/updater_plugin.hpp"

namespace fairwind {
namespace {

constexpr std::string_view kTarget = "fairwind_desktop::shell";

std::string not_found(std::string_view label) { return "window not found: " + std::string(label); }

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void drop_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Always deferred to the main loop, also when called on the main thread.
void post_idle(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)), drop_posted);
}

gboolean on_terminate_signal(gpointer data) {
  // A session logout or a terminal's Ctrl+C asks the program to end normally.
  static_cast<LinuxShell*>(data)->exit(0);
  return G_SOURCE_CONTINUE;
}

class LinuxApplication final : public Application {
 public:
  LinuxApplication(std::unique_ptr<LinuxShell> shell, SetupHook setup)
      : shell_(std::move(shell)), setup_(std::move(setup)) {}
  Shell& shell() override { return *shell_; }
  int run() override { return shell_->run(setup_); }

 private:
  std::unique_ptr<LinuxShell> shell_;
  SetupHook setup_;
};

template <typename T>
struct GObjectDeleter {
  void operator()(T* object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

GObjectPtr<GdkPixbuf> pixbuf_of(const RgbaImage& image) {
  if (image.pixels == nullptr || image.width == 0 || image.height == 0 ||
      image.size != static_cast<std::size_t>(image.width) * image.height * 4)
    return nullptr;
  // The pixels are constant data of the program: referred to, not copied.
  return GObjectPtr<GdkPixbuf>(gdk_pixbuf_new_from_data(image.pixels, GDK_COLORSPACE_RGB, TRUE, 8,
                                                        static_cast<int>(image.width), static_cast<int>(image.height),
                                                        static_cast<int>(image.width * 4), nullptr, nullptr));
}

std::optional<MonitorInfo> monitor_of(GtkWidget* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (gdk_window == nullptr) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_window), gdk_window);
  if (monitor == nullptr) return std::nullopt;
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  return MonitorInfo{static_cast<std::uint32_t>(geometry.width * scale),
                     static_cast<std::uint32_t>(geometry.height * scale), static_cast<double>(scale)};
}

int to_pixels(double logical) { return static_cast<int>(std::lround(logical)); }

// "scheme://host:port" of an address, or the whole text when it has no host.
std::string_view origin_part(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return url;
  return url.substr(0, url.find_first_of("/?#", scheme_end + 3));
}

}  // namespace

struct LinuxShell::NativeWindow {
  LinuxShell* shell = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  // The address of the document on screen. The web view's own address moves
  // on as soon as a navigation starts, while the old document can still call.
  std::string committed_uri;
  bool resizable = true;
  bool fullscreen = false;
  bool ignore_cursor_events = false;
};

struct LinuxShell::Tray {
  TraySpec spec;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::vector<std::unique_ptr<std::pair<Tray*, std::string>>> items;
};

struct LinuxShell::Shortcuts {
  bool initialised = false;
  std::vector<std::unique_ptr<std::pair<Shortcut, ShortcutHandler>>> bound;
};

struct LinuxShell::Web {
  WebKitWebContext* context = nullptr;
};

namespace {

WindowPlacement placement_of(const LinuxShell::NativeWindow& w) {
  GtkWindow* window = GTK_WINDOW(w.window);
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  gtk_window_get_size(window, &width, &height);
  gtk_window_get_position(window, &x, &y);
  return {LogicalSize{static_cast<double>(width), static_cast<double>(height)},
          LogicalPosition{static_cast<double>(x), static_cast<double>(y)},
          gtk_window_is_maximized(window) != FALSE,
          gtk_widget_get_visible(w.window) != FALSE,
          gtk_window_get_decorated(window) != FALSE,
          w.fullscreen};
}

void apply_input_shape(LinuxShell::NativeWindow& w) {
  if (w.ignore_cursor_events) {
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(w.window, empty);
    cairo_region_destroy(empty);
  } else {
    gtk_widget_input_shape_combine_region(w.window, nullptr);
  }
  if (gtk_widget_get_mapped(w.window))
    x11::set_frame_click_through(gtk_widget_get_window(w.window), w.ignore_cursor_events);
}

// The window manager gives a window its frame when it is mapped, a new one
// each time it is shown again.
gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<LinuxShell::NativeWindow*>(data);
  if (w->ignore_cursor_events) x11::set_frame_click_through(gtk_widget_get_window(w->window), true);
  return FALSE;
}

// The window manager's close button or shortcut: the window's state is
// recorded while the window still exists.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<LinuxShell::NativeWindow*>(data);
  w->shell->window_closing(*w);
  return FALSE;
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<LinuxShell::NativeWindow*>(data);
  w->shell->window_destroyed(*w);
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* w = static_cast<LinuxShell::NativeWindow*>(data);
  w->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  w->shell->window_state_changed(*w);
  return FALSE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* w = static_cast<LinuxShell::NativeWindow*>(data);
  w->shell->window_state_changed(*w);
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) {
    auto* w = static_cast<LinuxShell::NativeWindow*>(data);
    w->shell->page_committed(*w);
  }
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<LinuxShell::NativeWindow*>(data);
  std::string text;
  if (jsc_value_is_string(value)) {
    char* raw = jsc_value_to_string(value);
    text = raw;
    g_free(raw);
  }
  webkit_script_message_reply_ref(reply);
  JSCContext* js = jsc_value_get_context(value);
  g_object_ref(js);
  w->shell->page_message(*w, text, [reply, js](std::string answer) {
    JSCValue* result = jsc_value_new_string(js, answer.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  });
  return TRUE;
}

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  static_cast<LinuxShell*>(data)->serve_app_request(request);
}

void on_tray_item(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<std::pair<LinuxShell::Tray*, std::string>*>(data);
  if (item->first->spec.on_menu) item->first->spec.on_menu(item->second);
}

void on_shortcut(const char*, void* data) {
  auto* bound = static_cast<std::pair<Shortcut, ShortcutHandler>*>(data);
  // The X server reports only the press of a grabbed key to this service.
  if (bound->second) bound->second(bound->first, ShortcutState::Pressed);
}

}  // namespace

LinuxShell::LinuxShell(AppContext context, SharedStateHandle state, InvokeHandler invoke,
                       std::vector<PluginSpec> plugins)
    : context_(std::move(context)),
      state_(std::move(state)),
      plugins_(std::move(plugins)),
      main_thread_(std::this_thread::get_id()),
      shortcuts_(std::make_unique<Shortcuts>()),
      web_(std::make_unique<Web>()),
      invoke_(std::move(invoke)),
      access_(program_access_check(context_.access)) {
  install_program_plugins(plugin_host_, plugins_, system_plugin_environment());
  // The updater's service reads the compiled-in context, which the shell holds.
  if (std::any_of(plugins_.begin(), plugins_.end(), [](const PluginSpec& p) { return p.name == "updater"; }))
    plugin_host_.commands.register_plugin("updater", make_updater_plugin(context_));
  web_->context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(web_->context, std::string(kAppScheme).c_str(), on_app_request, this, nullptr);
  auto* security = webkit_web_context_get_security_manager(web_->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
}

LinuxShell::~LinuxShell() {
  closing_.store(true);
  alive_.reset();
  pool_.shutdown();
  for (const unsigned id : loop_sources_) g_source_remove(id);
  while (!windows_.empty()) gtk_widget_destroy(windows_.begin()->second->window);
  if (tray_) {
    app_indicator_set_status(tray_->indicator, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(tray_->indicator);
    gtk_widget_destroy(tray_->menu);
    g_object_unref(tray_->menu);
  }
  for (const auto& bound : shortcuts_->bound) keybinder_unbind(bound->first.key.c_str(), on_shortcut);
  g_object_unref(web_->context);
}

void LinuxShell::set_access_check(AccessCheck access) { access_ = std::move(access); }

LinuxShell::NativeWindow* LinuxShell::find(std::string_view label) const {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

Status LinuxShell::change(std::string_view op, std::string_view label, std::function<Status(NativeWindow&)> fn) {
  if (on_main_thread()) {
    NativeWindow* w = find(label);
    if (w == nullptr) return std::unexpected(not_found(label));
    return fn(*w);
  }
  const bool posted = post_main([this, op = std::string(op), label = std::string(label), fn = std::move(fn)] {
    NativeWindow* w = find(label);
    const Status status = w ? fn(*w) : Status(std::unexpected(not_found(label)));
    if (!status) log::debug(kTarget, "{} {} failed: {}", op, label, status.error());
  });
  if (!posted) return std::unexpected("the event loop has stopped");
  return {};
}

void LinuxShell::update_snapshot(NativeWindow& w) {
  Snapshot snapshot{w.fullscreen, monitor_of(w.window), placement_of(w)};
  std::lock_guard lock(snapshot_mutex_);
  snapshots_[w.label] = snapshot;
}

Status LinuxShell::create_window(const WindowSettings& settings) {
  if (!on_main_thread()) {
    if (!post_main([this, settings] {
          if (auto created = create_window(settings); !created)
            log::debug(kTarget, "create_window {} failed: {}", settings.label, created.error());
        }))
      return std::unexpected("the event loop has stopped");
    return {};
  }
  if (closing_.load()) return std::unexpected("the event loop has stopped");
  if (settings.label.empty()) return std::unexpected("a window needs a label");
  if (windows_.contains(settings.label))
    return std::unexpected("a window with label `" + settings.label + "` already exists");

  auto owned = std::make_unique<NativeWindow>();
  NativeWindow& w = *owned;
  w.shell = this;
  w.label = settings.label;
  w.resizable = settings.resizable;

  w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(w.window);
  gtk_window_set_title(window, settings.title.c_str());
  gtk_window_set_decorated(window, settings.decorations);
  gtk_window_set_resizable(window, settings.resizable);
  gtk_window_set_keep_above(window, settings.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, settings.skip_taskbar);
  gtk_window_set_focus_on_map(window, settings.focus);
  gtk_window_set_default_size(window, to_pixels(settings.inner_size.width), to_pixels(settings.inner_size.height));
  if (settings.min_inner_size) {
    GdkGeometry hints{};
    hints.min_width = to_pixels(settings.min_inner_size->width);
    hints.min_height = to_pixels(settings.min_inner_size->height);
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (settings.position) gtk_window_move(window, to_pixels(settings.position->x), to_pixels(settings.position->y));
  if (context_.default_window_icon) {
    if (auto icon = pixbuf_of(*context_.default_window_icon)) gtk_window_set_icon(window, icon.get());
  }
  if (settings.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w.window))) {
      gtk_widget_set_visual(w.window, visual);
    }
    gtk_widget_set_app_paintable(w.window, TRUE);
  }

  w.content = webkit_user_content_manager_new();
  if (context_.global_api_scripts) {
    for (std::string_view text : *context_.global_api_scripts) {
      if (text.empty()) continue;
      const std::string source(text);
      WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(w.content, script);
      webkit_user_script_unref(script);
    }
  }
  const std::string bridge(linux_bridge::kScript);
  WebKitUserScript* bridge_script = webkit_user_script_new_for_world(
      bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      linux_bridge::kWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(w.content, bridge_script);
  webkit_user_script_unref(bridge_script);
  webkit_user_content_manager_register_script_message_handler_with_reply(w.content, linux_bridge::kHandler,
                                                                         linux_bridge::kWorld);
  g_signal_connect(w.content, (std::string("script-message-with-reply-received::") + linux_bridge::kHandler).c_str(),
                   G_CALLBACK(on_script_message), &w);

  w.view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_->context, "user-content-manager", w.content, nullptr));
  if (settings.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(w.view, &clear);
  }
  if (!settings.resizable)
    gtk_widget_set_size_request(GTK_WIDGET(w.view), to_pixels(settings.inner_size.width),
                                to_pixels(settings.inner_size.height));
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));

  g_signal_connect(w.window, "destroy", G_CALLBACK(on_window_destroy), &w);
  g_signal_connect(w.window, "delete-event", G_CALLBACK(on_delete), &w);
  g_signal_connect(w.window, "window-state-event", G_CALLBACK(on_window_state), &w);
  g_signal_connect(w.window, "configure-event", G_CALLBACK(on_configure), &w);
  g_signal_connect(w.window, "map-event", G_CALLBACK(on_map), &w);
  g_signal_connect(w.view, "load-changed", G_CALLBACK(on_load_changed), &w);

  windows_.emplace(w.label, std::move(owned));
  gtk_widget_show(GTK_WIDGET(w.view));
  // Realised at once, so that a hidden window has its X window and its
  // input shape from the start.
  gtk_widget_realize(w.window);
  update_snapshot(w);
  webkit_web_view_load_uri(w.view, settings.url.c_str());
  // A saved state is applied before the window first shows, so it does not
  // jump into place.
  plugin_host_.window_created(*this, settings);
  if (settings.visible) gtk_widget_show(w.window);
  return {};
}

void LinuxShell::window_closing(NativeWindow& w) { plugin_host_.window_closing(*this, w.label); }

void LinuxShell::window_destroyed(NativeWindow& w) {
  g_signal_handlers_disconnect_by_data(w.content, &w);
  g_signal_handlers_disconnect_by_data(w.view, &w);
  g_signal_handlers_disconnect_by_data(w.window, &w);
  page_listeners_.clear(w.label);
  {
    std::lock_guard lock(snapshot_mutex_);
    snapshots_.erase(w.label);
  }
  g_object_unref(w.content);
  const std::string label = w.label;
  windows_.erase(windows_.find(label));  // w is gone from here on
  // Like any desktop program without a window, the program ends when the
  // last one has closed.
  if (windows_.empty() && !closing_.load()) {
    log::debug(kTarget, "the last window ({}) has closed", label);
    exit(0);
  }
}

void LinuxShell::window_state_changed(NativeWindow& w) { update_snapshot(w); }

void LinuxShell::page_committed(NativeWindow& w) {
  const char* uri = webkit_web_view_get_uri(w.view);
  w.committed_uri = uri ? uri : "";
  // A new document has none of the old one's listeners.
  page_listeners_.clear(w.label);
}

bool LinuxShell::has_window(std::string_view label) const {
  if (on_main_thread()) return find(label) != nullptr;
  std::lock_guard lock(snapshot_mutex_);
  return snapshots_.contains(label);
}

Status LinuxShell::show(std::string_view label) {
  return change("show", label, [](NativeWindow& w) -> Status {
    gtk_widget_show(w.window);
    return {};
  });
}

Status LinuxShell::hide(std::string_view label) {
  return change("hide", label, [](NativeWindow& w) -> Status {
    gtk_widget_hide(w.window);
    return {};
  });
}

Status LinuxShell::focus(std::string_view label) {
  return change("focus", label, [](NativeWindow& w) -> Status {
    gtk_window_present_with_time(GTK_WINDOW(w.window), x11::server_time(gtk_widget_get_window(w.window)));
    return {};
  });
}

Status LinuxShell::close(std::string_view label) {
  return change("close", label, [this](NativeWindow& w) -> Status {
    window_closing(w);
    gtk_widget_destroy(w.window);
    return {};
  });
}

Status LinuxShell::center(std::string_view label) {
  return change("center", label, [](NativeWindow& w) -> Status {
    GdkDisplay* display = gtk_widget_get_display(w.window);
    GdkWindow* gdk_window = gtk_widget_get_window(w.window);
    GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window) : nullptr;
    if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return std::unexpected("no monitor to centre the window on");
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
    gtk_window_move(GTK_WINDOW(w.window), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
    return {};
  });
}

std::expected<bool, std::string> LinuxShell::is_fullscreen(std::string_view label) {
  if (on_main_thread()) {
    NativeWindow* w = find(label);
    if (w == nullptr) return std::unexpected(not_found(label));
    return w->fullscreen;
  }
  std::lock_guard lock(snapshot_mutex_);
  const auto it = snapshots_.find(label);
  if (it == snapshots_.end()) return std::unexpected(not_found(label));
  return it->second.fullscreen;
}

Status LinuxShell::set_fullscreen(std::string_view label, bool fullscreen) {
  return change("set_fullscreen", label, [fullscreen](NativeWindow& w) -> Status {
    if (fullscreen)
      gtk_window_fullscreen(GTK_WINDOW(w.window));
    else
      gtk_window_unfullscreen(GTK_WINDOW(w.window));
    return {};
  });
}

Status LinuxShell::set_ignore_cursor_events(std::string_view label, bool ignore) {
  return change("set_ignore_cursor_events", label, [ignore](NativeWindow& w) -> Status {
    w.ignore_cursor_events = ignore;
    apply_input_shape(w);
    return {};
  });
}

Status LinuxShell::set_skip_taskbar(std::string_view label, bool skip) {
  return change("set_skip_taskbar", label, [skip](NativeWindow& w) -> Status {
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(w.window), skip);
    return {};
  });
}

Status LinuxShell::set_position(std::string_view label, LogicalPosition position) {
  return change("set_position", label, [position](NativeWindow& w) -> Status {
    gtk_window_move(GTK_WINDOW(w.window), to_pixels(position.x), to_pixels(position.y));
    return {};
  });
}

Status LinuxShell::set_size(std::string_view label, LogicalSize size) {
  return change("set_size", label, [size](NativeWindow& w) -> Status {
    if (!w.resizable) gtk_widget_set_size_request(GTK_WIDGET(w.view), to_pixels(size.width), to_pixels(size.height));
    gtk_window_resize(GTK_WINDOW(w.window), to_pixels(size.width), to_pixels(size.height));
    return {};
  });
}

Status LinuxShell::set_always_on_top(std::string_view label, bool on_top) {
  return change("set_always_on_top", label, [on_top](NativeWindow& w) -> Status {
    gtk_window_set_keep_above(GTK_WINDOW(w.window), on_top);
    return {};
  });
}

std::expected<std::optional<MonitorInfo>, std::string> LinuxShell::current_monitor(std::string_view label) {
  if (on_main_thread()) {
    NativeWindow* w = find(label);
    if (w == nullptr) return std::unexpected(not_found(label));
    return monitor_of(w->window);
  }
  std::lock_guard lock(snapshot_mutex_);
  const auto it = snapshots_.find(label);
  if (it == snapshots_.end()) return std::unexpected(not_found(label));
  return it->second.monitor;
}

Status LinuxShell::eval(std::string_view label, std::string_view script) {
  return change("eval", label, [script = std::string(script)](NativeWindow& w) -> Status {
    webkit_web_view_evaluate_javascript(w.view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return {};
  });
}

std::expected<WindowPlacement, std::string> LinuxShell::placement(std::string_view label) {
  if (on_main_thread()) {
    NativeWindow* w = find(label);
    if (w == nullptr) return std::unexpected(not_found(label));
    return placement_of(*w);
  }
  std::lock_guard lock(snapshot_mutex_);
  const auto it = snapshots_.find(label);
  if (it == snapshots_.end()) return std::unexpected(not_found(label));
  return it->second.placement;
}

Status LinuxShell::set_maximized(std::string_view label, bool maximized) {
  return change("set_maximized", label, [maximized](NativeWindow& w) -> Status {
    if (maximized)
      gtk_window_maximize(GTK_WINDOW(w.window));
    else
      gtk_window_unmaximize(GTK_WINDOW(w.window));
    return {};
  });
}

Status LinuxShell::set_decorations(std::string_view label, bool decorations) {
  return change("set_decorations", label, [decorations](NativeWindow& w) -> Status {
    gtk_window_set_decorated(GTK_WINDOW(w.window), decorations);
    return {};
  });
}

unsigned long LinuxShell::native_window_id(std::string_view label) const {
  NativeWindow* w = find(label);
  if (w == nullptr) return 0;
  return x11::window_id(gtk_widget_get_window(w->window));
}

Status LinuxShell::deliver(std::string_view only_label, std::string_view event, nlohmann::json payload,
                           std::string text) {
  std::vector<EventHandler> handlers;
  {
    std::lock_guard lock(listeners_mutex_);
    for (auto& [id, entry] : listeners_)
      if (entry.first == event) handlers.push_back(entry.second);
  }
  const bool posted = post_main(
      [this, handlers = std::move(handlers), only = std::string(only_label), event = std::string(event),
       payload = std::move(payload), text = std::move(text)] {
        for (const auto& target : page_listeners_.targets(event, only)) {
          NativeWindow* w = find(target.webview);
          if (w == nullptr) continue;
          const std::string script = linux_bridge::delivery_script(event, text, target.ids);
          webkit_web_view_evaluate_javascript(w->view, script.data(), static_cast<gssize>(script.size()),
                                              linux_bridge::kWorld, nullptr, nullptr, nullptr, nullptr);
        }
        for (const auto& handler : handlers) handler(payload);
      });
  if (!posted) return std::unexpected("the event loop has stopped");
  return {};
}

Status LinuxShell::emit(std::string_view event, const nlohmann::json& payload) {
  return deliver({}, event, payload, json::to_text(payload));
}

Status LinuxShell::emit_text(std::string_view event, std::string payload_json) {
  auto payload = nlohmann::json::parse(payload_json, nullptr, false);
  if (payload.is_discarded()) return std::unexpected("the event payload is not JSON");
  return deliver({}, event, std::move(payload), std::move(payload_json));
}

Status LinuxShell::emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) {
  if (label.empty()) return std::unexpected("an event target needs a window label");
  return deliver(label, event, payload, json::to_text(payload));
}

ListenerId LinuxShell::listen(std::string event, EventHandler handler) {
  std::lock_guard lock(listeners_mutex_);
  const ListenerId id = next_listener_++;
  listeners_.emplace(id, std::make_pair(std::move(event), std::move(handler)));
  return id;
}

void LinuxShell::unlisten(ListenerId id) {
  std::lock_guard lock(listeners_mutex_);
  listeners_.erase(id);
}

void LinuxShell::page_message(NativeWindow& w, const std::string& text, std::function<void(std::string)> reply) {
  // Answers come from any thread; the page is answered on the main thread.
  auto answer = [this, alive = std::weak_ptr<int>(alive_), reply = std::move(reply)](Answer result) {
    if (!alive.lock()) return;  // the shell and its pages are gone
    std::string body = linux_bridge::answer_text(result);
    if (on_main_thread()) {
      reply(std::move(body));
      return;
    }
    // A refused post means the program is ending and the page with it.
    (void)post_main([reply, body = std::move(body)] { reply(body); });
  };

  const auto call = parse_json_bounded_or_discard(text);
  if (call.is_discarded() || !call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
    answer(std::unexpected("the page sent a malformed call"));
    return;
  }
  // The bridge's own script reports its document's address; a call from a
  // document that is not the one on record (a navigation under way) is not
  // taken.
  const std::string document = call.value("href", "");
  if (origin_part(document) != origin_part(w.committed_uri)) {
    answer(std::unexpected("command " + call["cmd"].get<std::string>() + " refused: the page is changing"));
    return;
  }
  PageCaller caller{w.label, w.label, w.committed_uri, true};
  Invocation invocation(call["cmd"].get<std::string>(), call.value("args", nlohmann::json::object()),
                        std::move(answer));
  PageBridge bridge(*this, invoke_, access_, page_listeners_, &plugin_host_.commands);
  bridge.call(caller, std::move(invocation));
}

void LinuxShell::serve_app_request(void* raw) {
  auto* request = static_cast<WebKitURISchemeRequest*>(raw);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<ServedAsset> asset;
  if (context_.assets) {
    // Both branches a view: with a std::string on one side the result would be
    // a temporary copy, gone before the view is read.
    const auto& configured = context_.config.app.security.csp;
    const std::string_view csp = configured ? std::string_view(*configured) : std::string_view();
    asset = serve_asset(*context_.assets, csp, path ? path : "/");
  }
  const bool found = asset.has_value();
  auto body = std::make_shared<std::string>(found ? std::move(asset->body) : std::string("Not Found"));
  GInputStream* stream = g_memory_input_stream_new_from_data(body->data(), static_cast<gssize>(body->size()), nullptr);
  // The stream reads the text in place; the stream's data keeps it alive.
  g_object_set_data_full(G_OBJECT(stream), "body", new std::shared_ptr<std::string>(body),
                         [](gpointer data) { delete static_cast<std::shared_ptr<std::string>*>(data); });
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
  webkit_uri_scheme_response_set_status(response, found ? 200 : 404, found ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response, found ? asset->mime_type.c_str() : "text/plain");
  if (found && !asset->content_security_policy.empty()) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", asset->content_security_policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

bool LinuxShell::post_main(std::function<void()> fn) {
  if (closing_.load()) return false;
  post_idle([alive = std::weak_ptr<int>(alive_), fn = std::move(fn)] {
    if (alive.lock()) fn();
  });
  return true;
}

void LinuxShell::spawn(std::function<void()> fn) { pool_.spawn(std::move(fn)); }

void LinuxShell::spawn_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  pool_.spawn_after(delay, std::move(fn));
}

void LinuxShell::exit(int code) {
  if (closing_.exchange(true)) return;
  exit_code_.store(code);
  // gtk_main_quit must run on the main thread.
  post_idle([] {
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

Status LinuxShell::create_tray(TraySpec spec) {
  if (!on_main_thread()) return std::unexpected("the tray is made on the main thread");
  if (tray_) return std::unexpected("the tray icon exists already");
  auto tray = std::make_unique<Tray>();
  tray->spec = std::move(spec);

  tray->indicator = app_indicator_new(settings::identifier, "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (tray->indicator == nullptr) return std::unexpected("the tray icon cannot be created");

  // The indicator takes its picture from a file: the icon goes into the
  // user's runtime folder. Without it the tray shows no picture.
  if (tray->spec.icon) {
    if (auto pixbuf = pixbuf_of(*tray->spec.icon)) {
      const std::string folder = std::string(g_get_user_runtime_dir()) + "/" + settings::identifier;
      const std::string file = folder + "/tray-icon.png";
      GError* error = nullptr;
      if (g_mkdir_with_parents(folder.c_str(), 0700) == 0 &&
          gdk_pixbuf_save(pixbuf.get(), file.c_str(), "png", &error, nullptr)) {
        app_indicator_set_icon_theme_path(tray->indicator, folder.c_str());
        app_indicator_set_icon_full(tray->indicator, "tray-icon", tray->spec.tooltip.c_str());
      } else {
        log::debug(kTarget, "the tray icon has no picture: {}", error ? error->message : "no runtime folder");
      }
      if (error) g_error_free(error);
    }
  }
  // The indicator has no tooltip of its own; hosts show its title instead.
  app_indicator_set_title(tray->indicator, tray->spec.tooltip.c_str());

  tray->menu = gtk_menu_new();
  g_object_ref_sink(tray->menu);
  for (const auto& entry : tray->spec.menu) {
    GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
    gtk_widget_set_sensitive(item, entry.enabled);
    auto& data = tray->items.emplace_back(std::make_unique<std::pair<Tray*, std::string>>(tray.get(), entry.id));
    g_signal_connect(item, "activate", G_CALLBACK(on_tray_item), data.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu), item);
  }
  gtk_widget_show_all(tray->menu);
  app_indicator_set_menu(tray->indicator, GTK_MENU(tray->menu));
  app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_ACTIVE);
  tray_ = std::move(tray);
  return {};
}

Status LinuxShell::register_global_shortcut(Shortcut shortcut, ShortcutHandler handler) {
  if (!on_main_thread()) return std::unexpected("global shortcuts are registered on the main thread");
  if (shortcut.modifiers != 0) return std::unexpected("shortcuts with modifier keys are not supported");
  if (!x11::is_x11_display(gdk_display_get_default()))
    return std::unexpected("system-wide shortcuts need an X11 session");
  if (!shortcuts_->initialised) {
    keybinder_init();
    shortcuts_->initialised = true;
  }
  auto bound = std::make_unique<std::pair<Shortcut, ShortcutHandler>>(shortcut, std::move(handler));
  if (!keybinder_bind(shortcut.key.c_str(), on_shortcut, bound.get()))
    return std::unexpected(shortcut.key + " is taken by another program or cannot be grabbed");
  shortcuts_->bound.push_back(std::move(bound));
  return {};
}

Status LinuxShell::notify(std::string_view title, std::string_view body) {
  std::lock_guard lock(notify_mutex_);
  if (!notify_is_initted() && !notify_init("Fairwind"))
    return std::unexpected("desktop notifications are not available");
  const std::string title_text(title);
  const std::string body_text(body);
  NotifyNotification* notification = notify_notification_new(title_text.c_str(), body_text.c_str(), nullptr);
  GError* error = nullptr;
  const bool shown = notify_notification_show(notification, &error);
  g_object_unref(notification);
  if (!shown) {
    std::string text = error ? error->message : "the notification could not be shown";
    if (error) g_error_free(error);
    return std::unexpected(text);
  }
  return {};
}

Status LinuxShell::open_uri(std::string_view uri) {
  const std::string text(uri);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
    std::string why = error ? error->message : "no program opens this address";
    if (error) g_error_free(error);
    return std::unexpected(why);
  }
  return {};
}

int LinuxShell::run(const SetupHook& setup) {
  loop_sources_.push_back(g_unix_signal_add(SIGTERM, on_terminate_signal, this));
  loop_sources_.push_back(g_unix_signal_add(SIGINT, on_terminate_signal, this));
  struct SetupCall {
    LinuxShell* shell;
    const SetupHook* hook;
  } call{this, &setup};
  setup_source_ = g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* c = static_cast<SetupCall*>(data);
        c->shell->setup_source_ = 0;
        if (*c->hook) {
          if (auto status = (*c->hook)(*c->shell); !status)
            fatal_exit("error while running Fairwind setup: " + status.error());
        }
        return G_SOURCE_REMOVE;
      },
      &call, nullptr);
  if (!closing_.load()) gtk_main();
  closing_.store(true);
  // The windows still exist: what they looked like is kept for the next run.
  plugin_host_.program_exiting(*this);
  // The set-up call lives on this frame: it must not run after the loop.
  if (setup_source_ != 0) g_source_remove(setup_source_);
  setup_source_ = 0;
  return exit_code_.load();
}

std::expected<std::unique_ptr<Application>, std::string> LinuxShellBuilder::build(AppContext context) {
  static std::once_flag named;
  std::call_once(named, [] {
    g_set_prgname(settings::identifier);
    g_set_application_name("Fairwind");
  });
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("failed to initialise GTK: no display available");
  auto shell =
      std::make_unique<LinuxShell>(std::move(context), std::move(state_), std::move(invoke_), std::move(plugins_));
  return std::make_unique<LinuxApplication>(std::move(shell), std::move(setup_));
}

}  // namespace fairwind
