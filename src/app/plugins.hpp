// The program's plug-ins: which, in which order, with which settings, and the
// one place where their services are registered for the shell.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/plugin_host.hpp"
#include "context/context.hpp"
#include "plugins/environment.hpp"

namespace fairwind {

// The stores' folder inside the program's data folder.
inline constexpr std::string_view kStoreFolder = "stores";

// A plug-in as start-up lists it, with the settings given to it.
struct PluginSpec {
  std::string name;
  nlohmann::json settings;  // null for the plug-in's defaults
  bool operator==(const PluginSpec&) const = default;
};

// The plug-ins in registration order, with the settings given to them.
std::vector<PluginSpec> program_plugins();

// Registers the services of the plug-ins that `plugins` lists, with their
// settings: shell, updater (from the context's "updater" settings and the
// program's version), process, notification, store, autostart and
// window-state. Other names are left out.
void install_program_plugins(PluginHost& host, const std::vector<PluginSpec>& plugins,
                             const PluginEnvironment& environment, const AppContext& context);

}  // namespace fairwind
