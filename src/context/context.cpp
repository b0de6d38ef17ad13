/*
 * Assembles the AppContext: configuration, embedded assets, package information, access control,
 * default window icon, and the global API scripts for the built-in and plug-in command groups. An
 * invalid development address or version is handed to context_creation_failed. build_app_context
 * takes the development address and version from the compiled-in constants, while
 * build_app_context_from accepts them as parameters.
 */
#include "context/context.hpp"

#include "bridge/page_scripts.hpp"
#include "builtins/app_info.hpp"
#include "builtins/image.hpp"
#include "builtins/menu_model.hpp"
#include "builtins/path_ops.hpp"
#include "builtins/resource_table.hpp"
#include "builtins/tray.hpp"
#include "builtins/webview.hpp"
#include "builtins/window.hpp"
#include "context/icon.hpp"
#include "log/fatal.hpp"
#include "plugins/autostart.hpp"
#include "plugins/global_shortcut.hpp"
#include "plugins/notification_plugin.hpp"
#include "plugins/process_plugin.hpp"
#include "plugins/shell_plugin.hpp"
#include "plugins/store.hpp"
#include "plugins/window_state.hpp"
#include "update/updater_plugin.hpp"

namespace fairwind {
namespace {

// Namespaces on the page's global object in this order.
constexpr const CommandGroup* kBuiltinGroups[] = {
    &window_group::kWindowGroup, &webview_group::kWebviewGroup, &app_info::kAppGroup,
    &paths::kPathGroup,          &images::kImageGroup,          &kResourcesGroup,
    &menus::kMenuGroup,          &tray_group::kTrayGroup,
};
// These plug-in groups are passed to global_api_scripts after the built-in ones.
constexpr const CommandGroup* kPluginGroups[] = {
    &kAutostartGroup,   &kGlobalShortcutGroup, &kNotificationGroup, &kProcessGroup,
    &kShellPluginGroup, &kStoreGroup,          &kUpdaterGroup,      &kWindowStateGroup,
};

}  // namespace

// The order is development address first, then version text.
ContextSources compiled_in_sources() { return {kDevUrl, kVersionText}; }

RgbaImage default_window_icon() {
  const auto& px = window_icon_pixels();
  // The icon is square, kIconSize on each side, built from the pixel buffer's data pointer and
  // element count.
  return {kIconSize, kIconSize, px.data(), px.size()};
}

AppContext build_app_context(EmbeddedAssets assets) {
  return build_app_context_from(std::move(assets), compiled_in_sources());
}

AppContext build_app_context_from(EmbeddedAssets assets, const ContextSources& sources) {
  AppContext context;
  auto config = build_app_config(sources.dev_url);
  // The development address is checked before anything else is built into the context.
  if (!config) context_creation_failed(config.error());
  context.config = std::move(*config);

  // The assets are moved onto the heap and owned by the context.
  context.assets = std::make_unique<EmbeddedAssets>(std::move(assets));

  // The version is parsed from a copy of its text, released with this frame.
  const std::string version_text(sources.version);
  auto info = build_package_info(version_text);
  if (!info) context_creation_failed(info.error());
  context.package_info = std::move(*info);

  context.access = build_access_control();
  context.default_window_icon = default_window_icon();
  // Both group tables go in as fixed arrays, keeping the order in which they are listed.
  context.global_api_scripts = global_api_scripts(kBuiltinGroups, kPluginGroups);
  return context;
}

}  // namespace fairwind
