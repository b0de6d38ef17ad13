// The Linux shell's windows: a GTK window with one web view each, made,
// changed and closed by label, and the snapshot that other threads read.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "assets/assets.hpp"
#include "bridge/trusted_origin.hpp"
#include "log/log.hpp"
#include "platform/linux/builtin_commands.hpp"
#include "platform/linux/shell_parts.hpp"
#include "platform/linux/x11.hpp"

namespace fairwind {

using linux_shell::kTarget;
using linux_shell::not_found;
using linux_shell::to_pixels;

namespace {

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
    const RegionPtr empty(cairo_region_create());
    gtk_widget_input_shape_combine_region(w.window, empty.get());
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

// The web app's own background (its pages are dark): what an opaque window
// shows until its page has painted, instead of a white box.
constexpr GdkRGBA kPageBackground{0x12 / 255.0, 0x0e / 255.0, 0x22 / 255.0, 1.0};
constexpr const char* kPageBackgroundCss = "window { background-color: #120e22; }";

// Hands a web address that the window does not follow to the player's
// browser, once per navigation (both the start of a load and the answer to it
// may find it), and no more often than the page may open addresses: a page
// that navigates in a loop must not flood the desktop with browser windows.
// An address the page had no opening left for is not marked as handed over:
// the same link followed once the minute has passed opens.
void open_elsewhere(LinuxShell::NativeWindow& w, const std::string& address) {
  if (w.opened_elsewhere == address) return;
  if (!w.shell->take_opening(w.label)) {
    // The address stays out of the log: links may carry tokens.
    log::warn(kTarget, "Window {}: an address was not handed to the browser: the page opened {} in the last minute",
              w.label, kMaxOpeningsPerMinute);
    return;
  }
  w.opened_elsewhere = address;
  if (auto opened = w.shell->open_uri(address); !opened)
    log::warn(kTarget, "Window {}: a link to {} could not be opened: {}", w.label, address, opened.error());
}

// A top-level load that starts (or is redirected) to an address that is not
// the program's own is stopped before it shows: a web address goes to the
// player's browser, anything else nowhere. Frames inside a page are free.
// Should the web process run without its navigation guard, this is where a
// script's navigation is stopped, after its request.
void check_navigation(LinuxShell::NativeWindow& w) {
  const char* uri = webkit_web_view_get_uri(w.view);
  const std::string address = uri ? uri : "";
  const Navigation navigation = w.shell->navigation_to(address);
  log::debug(kTarget, "Window {}: load of {} ({})", w.label, address,
             navigation == Navigation::Follow ? "followed" : "not followed");
  if (navigation == Navigation::Follow) return;
  webkit_web_view_stop_loading(w.view);
  if (navigation == Navigation::OpenInBrowser) open_elsewhere(w, address);
}

// The offline page's own load changes nothing; any other load that starts
// (the player pressed retry) replaces the pending retry, and a page that
// arrives ends the offline spell.
void track_offline_page(LinuxShell::NativeWindow& w, WebKitLoadEvent event) {
  if (w.offline_loading) {
    if (event == WEBKIT_LOAD_COMMITTED) w.offline_loading = false;
    return;
  }
  if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_COMMITTED) {
    if (w.retry_timer != 0) g_source_remove(w.retry_timer);
    w.retry_timer = 0;
    if (w.retry_probe) g_cancellable_cancel(w.retry_probe.get());
    w.retry_probe.reset();
  }
  if (event == WEBKIT_LOAD_COMMITTED) {
    w.failed_uri.clear();
    w.retry_attempt = 0;
  }
}

void track_navigation(LinuxShell::NativeWindow& w, WebKitLoadEvent event) {
  if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED) check_navigation(w);
  if (event == WEBKIT_LOAD_COMMITTED) w.opened_elsewhere.clear();
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<LinuxShell::NativeWindow*>(data);
  track_navigation(*w, event);
  track_offline_page(*w, event);
  if (event == WEBKIT_LOAD_COMMITTED) w->shell->page_committed(*w);
}

std::string status_text(guint status) {
  const char* phrase = soup_status_get_phrase(status);
  return std::to_string(status) + " " + (phrase ? phrase : "<unknown status code>");
}

// The answer to the main document: one that is not the program's own is not
// shown (the start of its load was stopped already, this makes sure), and a
// server error counts as a page that did not load.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    // A link followed or a form sent to an address the window does not
    // follow is decided on the action's own request, before anything (its
    // body, its Referer) is sent there. The engine does not tell a frame's
    // navigation from the page's here, and frames are free to load what
    // they load; a link or form is the player leaving the page either way.
    // A script's navigation or a redirect of the page itself is stopped by
    // the navigation guard inside the web process.
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const auto kind = webkit_navigation_action_get_navigation_type(action);
    const bool leaves = kind == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED || kind == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
                        kind == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED ||
                        webkit_navigation_action_is_user_gesture(action);
    if (!leaves) return FALSE;
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string address = uri ? uri : "";
    auto& w = *static_cast<LinuxShell::NativeWindow*>(data);
    const auto navigation = w.shell->navigation_to(address);
    if (navigation == Navigation::Follow) return FALSE;
    webkit_policy_decision_ignore(decision);
    // The player's action (not a redirect of one) is a navigation of its
    // own, and this decision its last sight: the same link followed again
    // opens again.
    if (!webkit_navigation_action_is_redirect(action)) w.opened_elsewhere.clear();
    if (navigation == Navigation::OpenInBrowser)
      open_elsewhere(w, address);
    else
      // A link with "download" to a file a script made (blob:, data:) ends
      // here too: the engine does not say which links are downloads.
      log::warn(kTarget, "Window {}: a link to {} was refused: the windows follow web addresses only and save no files",
                w.label, linux_shell::address_for_log(address));
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  auto* w = static_cast<LinuxShell::NativeWindow*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response_decision));
  const std::string address = uri ? uri : "";
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
  if (webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) {
    if (const auto navigation = w->shell->navigation_to(address); navigation != Navigation::Follow) {
      // A load that moves to a new web process is seen here first.
      webkit_policy_decision_ignore(decision);
      if (navigation == Navigation::OpenInBrowser) open_elsewhere(*w, address);
      return TRUE;
    }
    if (const guint status = webkit_uri_response_get_status_code(response); status >= 500 && status <= 599) {
      webkit_policy_decision_ignore(decision);
      // Not from inside the engine's decision: the offline page is a load of its own.
      linux_shell::post_idle([shell = w->shell, label = w->label, address, reason = status_text(status)] {
        if (auto* window = shell->window_of(label)) shell->page_failed(*window, address, reason);
      });
      return TRUE;
    }
  }
  // An answer of the page's or of any frame's that the engine would save
  // rather than show: not even its download starts.
  if (linux_shell::is_attachment(response)) {
    webkit_policy_decision_ignore(decision);
    linux_shell::refuse_download(w->label, address);
    return TRUE;
  }
  return FALSE;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data) {
  auto* w = static_cast<LinuxShell::NativeWindow*>(data);
  // Stopped in the web process before its request went out (a script's
  // navigation or a redirect): handled as its address would have been.
  if (const auto refused = refused_navigation_target(failing_uri ? failing_uri : "")) {
    log::debug(kTarget, "Window {}: load of {} stopped before its request", w->label, *refused);
    if (w->shell->navigation_to(*refused) == Navigation::OpenInBrowser) open_elsewhere(*w, *refused);
    return TRUE;
  }
  // A load that was stopped or replaced (by the program or the player) and
  // one that left for an address the window does not follow show nothing.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    return TRUE;
  const std::string address = failing_uri ? failing_uri : "";
  if (const auto navigation = w->shell->navigation_to(address); navigation != Navigation::Follow) {
    if (navigation == Navigation::OpenInBrowser) open_elsewhere(*w, address);
    return TRUE;
  }
  w->shell->page_failed(*w, address, error ? error->message : "unknown error");
  return TRUE;
}

gboolean on_retry_timer(gpointer data) {
  auto* w = static_cast<LinuxShell::NativeWindow*>(data);
  w->retry_timer = 0;
  w->shell->retry_page(*w);
  return G_SOURCE_REMOVE;
}

// One question whether a failed page's address answers again.
struct RetryProbe {
  LinuxShell* shell;
  std::string label;
  GObjectPtr<SoupMessage> message;
};

void on_retry_answer(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<RetryProbe> probe(static_cast<RetryProbe*>(data));
  GErrorOwner error;
  const GObjectPtr<GInputStream> body(soup_session_send_finish(SOUP_SESSION(source), result, error.out()));
  // The answer's head is all the question needs: the page itself is not
  // read, and never waited for on the main thread.
  if (body) g_input_stream_close_async(body.get(), G_PRIORITY_DEFAULT, nullptr, nullptr, nullptr);
  const GError* failure = *error.out();
  // Stopped: the window went, or the player loaded the page meanwhile.
  if (failure != nullptr && g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* w = probe->shell->window_of(probe->label);
  if (w == nullptr) return;
  w->retry_probe.reset();
  std::optional<std::string> still_down;
  if (failure != nullptr) {
    still_down = error.message("unknown error");
  } else if (const guint status = soup_message_get_status(probe->message.get()); status >= 500 && status <= 599) {
    still_down = status_text(status);
  }
  probe->shell->retry_answered(*w, still_down);
}

// The toplevel's own settings: title, frame, size, place, icon, transparency.
void configure_window(GtkWidget* widget, const WindowSettings& settings, const std::optional<RgbaImage>& icon) {
  GtkWindow* window = GTK_WINDOW(widget);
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
  if (icon) {
    if (auto pixbuf = linux_shell::pixbuf_of(*icon)) gtk_window_set_icon(window, pixbuf.get());
  }
  if (settings.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
      gtk_widget_set_visual(widget, visual);
    }
    gtk_widget_set_app_paintable(widget, TRUE);
  } else {
    const GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
    gtk_css_provider_load_from_data(css.get(), kPageBackgroundCss, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
}

// The window's one web view, in the shell's web context with the window's
// page content, placed in the window. A view made beside an existing one
// shares its web process (`related`): the windows show pages of one web app,
// and a process of its own per window would hold one more copy of the engine.
WebKitWebView* add_web_view(LinuxShell::NativeWindow& w, const WindowSettings& settings, WebKitWebContext* web_context,
                            WebKitSettings* shared_settings, WebKitWebView* related) {
  auto* view = WEBKIT_WEB_VIEW(related != nullptr
                                   ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings",
                                                  shared_settings, "user-content-manager", w.content.get(), nullptr)
                                   : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "settings",
                                                  shared_settings, "user-content-manager", w.content.get(), nullptr));
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, settings.transparent ? &clear : &kPageBackground);
  if (!settings.resizable)
    gtk_widget_set_size_request(GTK_WIDGET(view), to_pixels(settings.inner_size.width),
                                to_pixels(settings.inner_size.height));
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(view));
  return view;
}

void connect_window_signals(LinuxShell::NativeWindow& w) {
  g_signal_connect(w.window, "destroy", G_CALLBACK(on_window_destroy), &w);
  g_signal_connect(w.window, "delete-event", G_CALLBACK(on_delete), &w);
  g_signal_connect(w.window, "window-state-event", G_CALLBACK(on_window_state), &w);
  g_signal_connect(w.window, "configure-event", G_CALLBACK(on_configure), &w);
  g_signal_connect(w.window, "map-event", G_CALLBACK(on_map), &w);
  g_signal_connect(w.view, "load-changed", G_CALLBACK(on_load_changed), &w);
  g_signal_connect(w.view, "load-failed", G_CALLBACK(on_load_failed), &w);
  g_signal_connect(w.view, "decide-policy", G_CALLBACK(on_decide_policy), &w);
}

}  // namespace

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

template <typename T, typename Live>
std::expected<T, std::string> LinuxShell::query(std::string_view label, Live live, T Snapshot::*kept) const {
  if (on_main_thread()) {
    const NativeWindow* w = find(label);
    if (w == nullptr) return std::unexpected(not_found(label));
    return live(*w);
  }
  std::lock_guard lock(snapshot_mutex_);
  const auto it = snapshots_.find(label);
  if (it == snapshots_.end()) return std::unexpected(not_found(label));
  return it->second.*kept;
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
  w.transparent = settings.transparent;
  w.window = linux_shell::new_window(gdk_display_get_default(), settings);
  configure_window(w.window, settings, context_.default_window_icon);
  w.content = linux_shell::page_content(w, context_);
  WebKitWebView* related = windows_.empty() ? nullptr : windows_.begin()->second->view;
  w.view = add_web_view(w, settings, web_->context.get(), web_->settings.get(), related);
  linux_shell::name_view(w.view, w.label);
  connect_window_signals(w);
  windows_.emplace(w.label, std::move(owned));
  gtk_widget_show(GTK_WIDGET(w.view));
  // Realised at once, so that a hidden window has its X window and its
  // input shape from the start.
  gtk_widget_realize(w.window);
  if (w.transparent) linux_shell::set_up_transparent_surface(w);
  w.fill_work_area = settings.fill_work_area;
  if (w.fill_work_area) linux_shell::set_up_work_area_placement(w);
  update_snapshot(w);
  webkit_web_view_load_uri(w.view, settings.url.c_str());
  // A saved state is applied before the window first shows, so it does not
  // jump into place.
  plugins_->window_created(*this, settings);
  if (settings.visible) gtk_widget_show(w.window);
  return {};
}

void LinuxShell::window_closing(NativeWindow& w) { plugins_->window_closing(*this, w.label); }

void LinuxShell::window_destroyed(NativeWindow& w) {
  if (w.retry_timer != 0) g_source_remove(w.retry_timer);
  if (w.retry_probe) g_cancellable_cancel(w.retry_probe.get());
  if (w.transparent) linux_shell::tear_down_transparent_surface(w);
  g_signal_handlers_disconnect_by_data(w.content.get(), &w);
  g_signal_handlers_disconnect_by_data(w.view, &w);
  g_signal_handlers_disconnect_by_data(w.window, &w);
  page_gone(w.label);
  {
    std::lock_guard lock(snapshot_mutex_);
    snapshots_.erase(w.label);
  }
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

bool LinuxShell::has_window(std::string_view label) const {
  if (on_main_thread()) return find(label) != nullptr;
  std::lock_guard lock(snapshot_mutex_);
  return snapshots_.contains(label);
}

Status LinuxShell::show(std::string_view label) {
  return change("show", label, [](NativeWindow& w) -> Status {
    // The work area may have changed since the last show (a panel, another
    // output).
    if (w.fill_work_area) linux_shell::fit_to_work_area(w);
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
    // Presenting shows a hidden window; one the player hid stays hidden, and
    // callers that mean to bring it back show it first.
    if (!gtk_widget_get_visible(w.window)) return {};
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
  return query(
      label, [](const NativeWindow& w) { return w.fullscreen; }, &Snapshot::fullscreen);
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
  return query(
      label, [](const NativeWindow& w) { return monitor_of(w.window); }, &Snapshot::monitor);
}

std::expected<LogicalSize, std::string> LinuxShell::work_area_size() {
  if (!on_main_thread()) return std::unexpected("the work area is known on the main thread only");
  const auto area = linux_shell::primary_work_area(gdk_display_get_default());
  if (!area) return std::unexpected("no monitor");
  return LogicalSize{static_cast<double>(area->width), static_cast<double>(area->height)};
}

Status LinuxShell::eval(std::string_view label, std::string_view script) {
  return change("eval", label, [script = std::string(script)](NativeWindow& w) -> Status {
    webkit_web_view_evaluate_javascript(w.view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return {};
  });
}

std::expected<WindowPlacement, std::string> LinuxShell::placement(std::string_view label) {
  return query(label, placement_of, &Snapshot::placement);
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

Status LinuxShell::minimize(std::string_view label) {
  return change("minimize", label, [](NativeWindow& w) -> Status {
    gtk_window_iconify(GTK_WINDOW(w.window));
    return {};
  });
}

void LinuxShell::page_failed(NativeWindow& w, const std::string& uri, const std::string& reason) {
  if (w.retry_timer != 0) g_source_remove(w.retry_timer);
  const auto pause = retry_.pause(w.retry_attempt++);
  log::warn(kTarget, "Window {}: the page {} did not load ({}); the offline page shows, next try in {} ms", w.label,
            uri, reason, pause.count());
  // The offline page stands in for the address that failed: its retry
  // control, a link to the page's own address, loads that address again. A
  // transparent window stays clear instead.
  std::string page = "<!DOCTYPE html><meta charset=\"utf-8\"><title></title>";
  if (!w.transparent && context_.assets) {
    if (auto offline = serve_asset(*context_.assets, "", "/public/offline.html")) page = std::move(offline->body);
  }
  w.failed_uri = uri;
  w.offline_loading = true;
  webkit_web_view_load_alternate_html(w.view, page.c_str(), uri.c_str(), uri.c_str());
  w.retry_timer = g_timeout_add(static_cast<guint>(pause.count()), on_retry_timer, &w);
}

// Loading the page again while its address does not answer would load it and
// then the offline page anew in the web process at every try, a burst of work
// and wake-ups in every process of the program. So the program asks the
// address itself first and loads the page only once it answers as the page's
// load would be answered: with the page's own method, GET (many back ends
// refuse HEAD, with 405 or 501, while they serve their pages). Until then the
// offline page stands as it is, and the tries keep their pauses. The player's
// "Попробовать снова" loads the page at once.
void LinuxShell::retry_page(NativeWindow& w) {
  if (w.failed_uri.empty()) return;
  if (!w.retry_session) {
    // Short waits: the next try comes anyway. The session keeps no
    // connection between tries.
    w.retry_session.reset(soup_session_new_with_options("timeout", 10, "idle-timeout", 1, nullptr));
  }
  GObjectPtr<SoupMessage> message(soup_message_new(SOUP_METHOD_GET, w.failed_uri.c_str()));
  if (!message) {
    retry_answered(w, std::nullopt);
    return;
  }
  w.retry_probe.reset(g_cancellable_new());
  auto* probe = new RetryProbe{this, w.label, std::move(message)};
  soup_session_send_async(w.retry_session.get(), probe->message.get(), G_PRIORITY_DEFAULT, w.retry_probe.get(),
                          on_retry_answer, probe);
}

void LinuxShell::retry_answered(NativeWindow& w, const std::optional<std::string>& still_down) {
  if (w.failed_uri.empty()) return;
  if (still_down) {
    const auto pause = retry_.pause(w.retry_attempt++);
    log::warn(kTarget, "Window {}: the page {} did not load ({}); the offline page shows, next try in {} ms", w.label,
              w.failed_uri, *still_down, pause.count());
    w.retry_timer = g_timeout_add(static_cast<guint>(pause.count()), on_retry_timer, &w);
    return;
  }
  log::info(kTarget, "Window {}: loading {} again", w.label, w.failed_uri);
  webkit_web_view_load_uri(w.view, w.failed_uri.c_str());
}

std::pair<std::string, std::string> LinuxShell::page_of(std::string_view label) const {
  NativeWindow* w = find(label);
  if (w == nullptr) return {};
  const char* title = webkit_web_view_get_title(w->view);
  const char* uri = webkit_web_view_get_uri(w->view);
  return {title ? title : "", uri ? uri : ""};
}

unsigned long LinuxShell::native_window_id(std::string_view label) const {
  NativeWindow* w = find(label);
  if (w == nullptr) return 0;
  return x11::window_id(gtk_widget_get_window(w->window));
}

}  // namespace fairwind
