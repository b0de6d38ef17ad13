// What the permission table must say, written from the product's statements
// and not from config/permissions.txt, so a slip in the data cannot confirm
// itself.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fairwind/settings.hpp"

namespace fairwind::test {

// Keys that only pages on the application's own origin may invoke.
inline const std::set<std::string, std::less<>> kLocalOnlyKeys = {
    "plugin:notification|batch",
    "plugin:notification|cancel",
    "plugin:notification|check_permissions",
    "plugin:notification|create_channel",
    "plugin:notification|delete_channel",
    "plugin:notification|get_active",
    "plugin:notification|get_pending",
    "plugin:notification|is_permission_granted",
    "plugin:notification|list_channels",
    "plugin:notification|notify",
    "plugin:notification|permission_state",
    "plugin:notification|register_action_types",
    "plugin:notification|register_listener",
    "plugin:notification|remove_active",
    "plugin:notification|request_permission",
    "plugin:notification|show",
    "plugin:shell|open",
    "plugin:window|set_ignore_cursor_events",
    "plugin:window|set_title",
};

struct UnkeyedCommands {
  std::string manifest;
  std::string group_part;
  std::vector<std::string> commands;
};

// Commands whose manifest offers permissions but which no page may invoke.
inline const std::vector<UnkeyedCommands> kUnkeyedCommands = {
    {"core:app",
     "app",
     {"app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers", "remove_data_store",
      "set_app_theme", "set_dock_visibility"}},
    {"core:webview",
     "webview",
     {"clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
      "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus", "set_webview_position",
      "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_show"}},
    {"core:window",
     "window",
     {"center",
      "create",
      "destroy",
      "request_user_attention",
      "set_always_on_bottom",
      "set_always_on_top",
      "set_background_color",
      "set_badge_count",
      "set_badge_label",
      "set_closable",
      "set_content_protected",
      "set_cursor_grab",
      "set_cursor_icon",
      "set_cursor_position",
      "set_cursor_visible",
      "set_decorations",
      "set_effects",
      "set_enabled",
      "set_focus",
      "set_focusable",
      "set_icon",
      "set_max_size",
      "set_maximizable",
      "set_min_size",
      "set_minimizable",
      "set_overlay_icon",
      "set_position",
      "set_progress_bar",
      "set_resizable",
      "set_shadow",
      "set_simple_fullscreen",
      "set_size_constraints",
      "set_skip_taskbar",
      "set_theme",
      "set_title_bar_style",
      "set_visible_on_all_workspaces",
      "start_resize_dragging",
      "unmaximize",
      "unminimize"}},
    {"global-shortcut",
     "global-shortcut",
     {"is_registered", "register", "register_all", "unregister", "unregister_all"}},
    {"shell", "shell", {"execute", "kill", "spawn", "stdin_write"}},
    {"window-state", "window-state", {"filename"}},
};

// The four remote page patterns, in their notation order.
inline std::vector<std::string> remote_pattern_texts() {
  const std::string domain = settings::production_domain;
  return {"https://*." + domain, "https://" + domain, "http://localhost:*", "http://127.0.0.1:*"};
}

inline const std::vector<std::string> kGrantedWindows = {"main", "overlay", "preloader"};

}  // namespace fairwind::test
