/*
 * Checks for an update on a release channel and, if asked, installs it. The command reads channel
 * and autoInstall, builds an updater whose only endpoint is that channel's manifest address, and
 * answers with the offered version string or null. A failed check or install is logged, never
 * rejected. Only a bad address, bad updater settings or a failed updater construction rejects the
 * call. One InstallGate is shared by all calls of the command from the same spec list.
 */
#include "commands/update_commands.hpp"

#include <atomic>

#include "backend/endpoints.hpp"
#include "context/app_config.hpp"
#include "log/log.hpp"
#include "url/url.hpp"

namespace fairwind {
namespace {

// Two installs at once would race for the program's file.
class InstallGate {
 public:
  // exchange returns the previous value, so enter is true only for the caller that found the gate
  // free and took it.
  bool enter() { return !busy_.exchange(true); }
  void leave() { busy_.store(false); }

 private:
  std::atomic<bool> busy_{false};
};

std::expected<void, std::string> download_and_install(Shell& shell, const Updater& updater, const UpdateOffer& offer,
                                                      InstallGate& gate) {
  if (!gate.enter()) return std::unexpected("another update is being installed");
  // The guard releases the gate on every exit after a successful enter, including a failed
  // download and an exception.
  struct Leave {
    InstallGate& gate;
    ~Leave() { gate.leave(); }
  } leave{gate};
  // Each progress report is emitted as an event with chunkLength and contentLength, where
  // contentLength is null when unknown. Emit failures are ignored.
  auto package = updater.download(offer, [&shell](const DownloadProgress& progress) {
    nlohmann::json payload = nlohmann::json::object();
    payload["chunkLength"] = progress.chunk_length;
    payload["contentLength"] =
        progress.content_length ? nlohmann::json(*progress.content_length) : nlohmann::json(nullptr);
    (void)shell.emit(kUpdateProgressEvent, payload);
  });
  if (!package) return std::unexpected(package.error());
  return updater.install(*package);
}

CommandAnswer check_update_with_channel(Shell& shell, const UpdateSource& source, InstallGate& gate,
                                        const std::string& channel, bool auto_install) {
  const std::string endpoint = update_endpoint(source, channel);
  // The parse only validates the address; the endpoint string itself, not the parsed Url, goes
  // into the settings.
  if (auto url = Url::parse(endpoint); !url) return std::unexpected(url.error());
  auto settings = UpdaterSettings::from_json(source.settings);
  if (!settings) return std::unexpected(settings.error());
  // The endpoints from the source settings are replaced by this single channel endpoint.
  settings->endpoints = {endpoint};
  auto updater = Updater::create(std::move(*settings), source.current_version, source.options);
  if (!updater) return std::unexpected(updater.error());

  auto offer = updater->check();
  // A failed check answers null, the same as no offer at all.
  if (!offer) {
    log::warn(kUpdateCommandsTarget, "Update check failed (continuing without update): {}", offer.error());
    return nullptr;
  }
  if (!*offer) return nullptr;
  std::string version = (*offer)->version;
  // The version is returned as a plain string, so the page receives a JSON string.
  if (!auto_install) return version;
  // A failed install, including one turned away by the busy gate, still answers with the offered
  // version.
  if (auto installed = download_and_install(shell, *updater, **offer, gate); !installed)
    log::warn(kUpdateCommandsTarget, "Update install failed (continuing): {}", installed.error());
  return version;
}

}  // namespace

std::string update_endpoint(const UpdateSource& source, std::string_view channel) {
  // The comparison is exact, so "Test" or "test " picks the production origin.
  return update_manifest_url(channel == "test" ? source.test_origin : source.production_origin);
}

std::vector<CommandSpec> update_commands(std::shared_ptr<const CommandEnv> env) {
  // The gate is created once per update_commands call and shared by every call of the returned
  // command.
  auto gate = std::make_shared<InstallGate>();
  return {
      {"check_update_with_channel", Runs::Task,
       [env, gate](CommandCall& call) -> CommandAnswer {
         auto channel = call.arg<std::string>("channel");
         if (!channel) return std::unexpected(channel.error());
         auto auto_install = call.arg<bool>("autoInstall");
         if (!auto_install) return std::unexpected(auto_install.error());
         return check_update_with_channel(call.shell(), env->update, *gate, *channel, *auto_install);
       }},
  };
}

}  // namespace fairwind
