// The webview group: each window holds one web view under the window's own
// label, filling the window.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "builtins/window.hpp"
#include "platform/linux/builtin_commands.hpp"

namespace fairwind {

namespace {

// Developer tools are for builds made to debug pages; a release build has
// none, so a page cannot open them to look into another page's data.
#ifdef FAIRWIND_DEVTOOLS
constexpr bool kDevtools = true;
#else
constexpr bool kDevtools = false;
#endif

void toggle_devtools(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
  if (webkit_web_inspector_get_web_view(inspector) != nullptr)
    webkit_web_inspector_close(inspector);
  else
    webkit_web_inspector_show(inspector);
}

}  // namespace

Answer LinuxShell::Builtins::webview(LinuxShell& shell, const BuiltinCall& call) {
  const std::string_view command = call.command;
  if (command == "get_all_webviews") {
    nlohmann::json views = nlohmann::json::array();
    for (const auto& [label, w] : shell.windows_) views.push_back({{"label", label}, {"windowLabel", label}});
    return views;
  }
  auto found = target(shell, call);
  if (!found) return std::unexpected(found.error());
  NativeWindow& w = **found;
  GtkWidget* view = GTK_WIDGET(w.view);
  const int scale = linux_shell::scale_of(w);

  if (command == "webview_position") {
    // Where the web view lies in its window's client area.
    int x = 0;
    int y = 0;
    if (!gtk_widget_translate_coordinates(view, w.window, 0, 0, &x, &y)) x = y = 0;
    return window_group::physical_position(x, y, scale);
  }
  if (command == "webview_size") {
    GtkAllocation area;
    gtk_widget_get_allocation(view, &area);
    return window_group::physical_size(area.width, area.height, scale);
  }
  if (command == "internal_toggle_devtools") {
    if (!kDevtools)
      return std::unexpected("command " + std::string(call.key) +
                             " failed: the developer tools are not available in this build");
    toggle_devtools(w.view);
    return nullptr;
  }
  return std::unexpected(call.not_available());
}

}  // namespace fairwind
