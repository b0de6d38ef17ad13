/*
 * Lists the program's plug-ins with their settings and registers each one's command handler in a
 * PluginHost. program_plugins gives the fixed order and settings. install_program_plugins walks
 * that list, matches each name and builds its service from the environment, the context and the
 * plug-in's own settings; names it does not match are skipped without a log. The store service is
 * also kept as a page observer, and the window-state keeper is also set as the host's window
 * observer. autostart_arguments turns the autostart settings into the arguments of the
 * launch-at-login entry.
 */
#include "app/plugins.hpp"

#include "log/log.hpp"
#include "plugins/autostart.hpp"
#include "plugins/notification_plugin.hpp"
#include "plugins/process_plugin.hpp"
#include "plugins/shell_plugin.hpp"
#include "plugins/store.hpp"
#include "plugins/window_state.hpp"
#include "shell/window_labels.hpp"
#include "update/updater_plugin.hpp"

namespace fairwind {
namespace {

constexpr std::string_view kTarget = "fairwind_desktop::plugins";

std::vector<std::string> autostart_arguments(const nlohmann::json& settings) {
  std::vector<std::string> arguments;
  // Settings that are null, not an object, or lack "args" give no arguments without a log; only an
  // "args" of the wrong kind is reported.
  if (!settings.is_object() || !settings.contains("args")) return arguments;
  const auto& args = settings["args"];
  if (!args.is_array()) {
    log::error(kTarget, "the autostart settings' \"args\" is not a list; the entry starts without arguments");
    return arguments;
  }
  for (const auto& arg : args) {
    // Bad elements are skipped one by one: ["--minimized", 3] gives {"--minimized"} and logs one
    // error.
    if (arg.is_string())
      arguments.push_back(arg.get<std::string>());
    else
      log::error(kTarget, "the autostart settings' \"args\" holds something other than a text; left out");
  }
  return arguments;
}

}  // namespace

std::vector<PluginSpec> program_plugins() {
  using nlohmann::json;
  // A null settings value means the plug-in runs with its defaults.
  return {
      {"shell", nullptr},
      {"updater", nullptr},
      {"process", nullptr},
      {"notification", nullptr},
      {"store", nullptr},
      {"autostart", json{{"args", json::array({"--minimized"})}}},
      {"window-state",
       json{{"stateFlags", json::array({"size", "position", "maximized", "visible", "decorations", "fullscreen"})},
            {"filename", ".window-state.json"},
            {"denylist", json::array({kMainWindow})}}},
  };
}

void install_program_plugins(PluginHost& host, const std::vector<PluginSpec>& plugins,
                             const PluginEnvironment& environment, const AppContext& context) {
  for (const auto& plugin : plugins) {
    const std::string& name = plugin.name;
    if (name == "shell") {
      host.commands.register_plugin(name, make_shell_plugin(host.openings));
    } else if (name == "updater") {
      // With no "updater" entry in the context's configuration, the updater gets nullopt instead
      // of settings.
      const auto settings = context.config.plugins.find("updater");
      host.commands.register_plugin(
          name,
          make_updater_plugin(settings == context.config.plugins.end() ? std::nullopt : std::optional(settings->second),
                              context.package_info.version));
    } else if (name == "process") {
      // A restart records the window states before the next run reads them.
      PluginHost* owner = &host;
      host.commands.register_plugin(name,
                                    make_process_plugin({environment.executable, environment.launch,
                                                         [owner](Shell& shell) { owner->program_exiting(shell); }}));
    } else if (name == "notification") {
      host.commands.register_plugin(name, make_notification_plugin());
    } else if (name == "store") {
      // The stores have a folder of their own: the web engine keeps its data in
      // the program's data folder too, and no store name may reach it.
      auto folder = environment.data_folder;
      // Without a data folder the service gets nullopt; otherwise it gets the "stores" folder
      // inside the data folder.
      if (folder) *folder /= kStoreFolder;
      auto service = std::make_shared<StoreService>(std::move(folder));
      host.page_observers.push_back(service);
      host.commands.register_plugin(name, make_store_plugin(std::move(service)));
    } else if (name == "autostart") {
      host.commands.register_plugin(
          name, make_autostart_plugin(AutostartEntry(environment.config_home, environment.identifier,
                                                     environment.executable, autostart_arguments(plugin.settings))));
    } else if (name == "window-state") {
      auto settings = window_state_settings_from(plugin.settings);
      if (!settings) {
        log::error(kTarget, "the window-state settings are not usable ({}); the defaults apply", settings.error());
        // A failed settings parse is not fatal: the error is logged and the default
        // WindowStateSettings replace it.
        settings = WindowStateSettings{};
      }
      auto keeper = std::make_shared<WindowStateKeeper>(environment.config_folder,
                                                        std::move(*settings));
      // The keeper is shared: the observer records window changes, and the command handler serves
      // the same state to pages.
      host.window_observer = keeper;
      host.commands.register_plugin(name, make_window_state_plugin(std::move(keeper)));
    }
  }
}

}  // namespace fairwind
