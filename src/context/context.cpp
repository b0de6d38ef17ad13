#include "context/context.hpp"

#include "context/icon.hpp"
#include "context/page_scripts.hpp"
#include "log/fatal.hpp"

namespace fairwind {
ContextSources compiled_in_sources() { return {kDevUrl, kVersionText}; }

RgbaImage default_window_icon() {
  const auto& px = window_icon_pixels();
  return {kIconSize, kIconSize, px.data(), px.size()};
}

AppContext build_app_context(EmbeddedAssets assets) {
  return build_app_context_from(std::move(assets), compiled_in_sources());
}

AppContext build_app_context_from(EmbeddedAssets assets, const ContextSources& sources) {
  AppContext context;
  auto config = build_app_config(sources.dev_url);
  if (!config) context_creation_failed(config.error());
  context.config = std::move(*config);

  context.assets = std::make_unique<EmbeddedAssets>(std::move(assets));

  // The version is parsed from a copy of its text, released with this frame.
  const std::string version_text(sources.version);
  auto info = build_package_info(version_text);
  if (!info) context_creation_failed(info.error());
  context.package_info = std::move(*info);

  context.access = build_access_control();
  context.default_window_icon = default_window_icon();
  const auto& scripts = global_api_scripts();
  context.global_api_scripts.emplace(scripts.begin(), scripts.end());
  return context;
}

}  // namespace fairwind
