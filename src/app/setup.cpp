#include "app/setup.hpp"

#include "json/bounded_parse.hpp"

#include <memory>
#include <nlohmann/json.hpp>

#include "app/tray.hpp"
#include "app/windows.hpp"
#include "context/context.hpp"
#include "fairwind/settings.hpp"
#include "log/log.hpp"
#include "os/small_file.hpp"
#include "text/utf8.hpp"
#include "watcher/watcher.hpp"

namespace fairwind {
namespace {

constexpr std::string_view kTarget = "fairwind_desktop";

}  // namespace

std::string update_channel_from_text(std::string_view bytes) {
  // The JSON reader would skip a byte-order mark; the file's rule does not.
  if (!is_valid_utf8(bytes) || bytes.starts_with("\xEF\xBB\xBF")) return "stable";
  const auto document = parse_json_bounded_or_discard(bytes);
  if (document.is_discarded() || !document.is_object()) return "stable";
  const auto settings = document.find("desktop-settings");
  if (settings == document.end() || !settings->is_object()) return "stable";
  const auto channel = settings->find("updateChannel");
  if (channel == settings->end() || !channel->is_string()) return "stable";
  return channel->get_ref<const std::string&>() == "test" ? "test" : "stable";
}

std::string read_update_channel(const KnownFolders& folders) {
  const auto folder = folders.roaming_app_data();
  if (!folder) return "stable";
  const auto file = *folder / settings::identifier / kSettingsFileName;
  // Followed when it is a link (settings are often kept elsewhere and linked
  // in), but never waited on or read beyond the bound.
  auto bytes = read_small_file(file, kMaxSettingsFileBytes, FinalLink::Follow);
  if (!bytes) {
    // Like a missing file, one that cannot be read means "stable": the
    // channel names nothing but a log line, so this is no warning.
    log::debug(kTarget, "the settings file {} is not read ({}); the update channel is stable", file.string(),
               bytes.error().reason);
    return "stable";
  }
  if (!*bytes) return "stable";
  return update_channel_from_text(**bytes);
}

Status setup_app(Shell& shell, SharedStateHandle state) { return setup_app_with(shell, std::move(state), {}); }

Status setup_app_with(Shell& shell, SharedStateHandle state, const SetupOptions& options) {
  // A stray main window that will not close is left as it is; set-up goes on.
  if (shell.has_window(kMainWindow)) (void)shell.close(kMainWindow);

  const SystemKnownFolders system_folders;
  const std::string channel = read_update_channel(options.folders ? *options.folders : system_folders);

  const std::string base_url = options.base_url.empty() ? std::string(settings::test_backend_origin) : options.base_url;
  log::info(kTarget, "Base URL: {} (channel: {})", base_url, channel);

  const WindowUrls urls = make_window_urls(base_url);

  if (auto created = shell.create_window(preloader_window_settings(urls.preloader)); !created)
    return std::unexpected(created.error());
  if (auto centred = shell.center(kPreloaderWindow); !centred)
    log::warn(kTarget, "Preloader center failed: {}", centred.error());

  shell.listen(std::string(kPreloaderReadyEvent),
               [&shell, urls](const nlohmann::json&) { on_preloader_ready(shell, urls); });

  if (auto tray = build_tray(shell, options.tray_icon ? options.tray_icon : default_window_icon()); !tray)
    return std::unexpected(tray.error());
  if (!shell.has_tray_host()) log::warn(kTarget, "{}", kNoTrayHostWarning);

  if (options.start_watcher)
    options.start_watcher(shell, state);
  else
    start_watcher_task(shell, state);

  register_f11_shortcut(shell);
  return {};
}

}  // namespace fairwind
