// The compiled-in application context: everything fixed when the program was
// built, assembled once at start-up and handed whole to the shell.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/assets.hpp"
#include "context/app_config.hpp"
#include "permissions/access.hpp"
#include "shell/image.hpp"

namespace fairwind {

struct AppContext {
  AppConfig config;
  PackageInfo package_info;
  std::optional<std::vector<std::uint8_t>> app_icon;
  std::optional<RgbaImage> default_window_icon;
  std::optional<RgbaImage> tray_icon;
  AccessControl access;
  std::unique_ptr<EmbeddedAssets> assets;
  // The page's script interface: the core script, then one per plug-in group.
  std::optional<std::vector<std::string>> global_api_scripts;
};

// The compiled-in texts that the context parses; tests replace them to
// exercise the fatal path.
struct ContextSources {
  std::string_view dev_url;
  std::string_view version;
};
ContextSources compiled_in_sources();

// Builds the context. A compiled-in value that does not parse is a fault of
// the program's data: the process ends at once (status 101) with one line
// naming the current thread.
AppContext build_app_context(EmbeddedAssets assets);
AppContext build_app_context_from(EmbeddedAssets assets, const ContextSources& sources);

// The window icon as the shell takes it.
RgbaImage default_window_icon();

}  // namespace fairwind
