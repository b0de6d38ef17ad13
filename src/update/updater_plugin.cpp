/*
 * Serves the updater commands that pages send, each as a pool task that builds a fresh Updater
 * from settings parsed once, while all tasks share one PluginState. A check stores the offer it
 * found, a download turns a copy of that offer into a verified package and stores it, and an
 * install takes that stored package, so the steps must run in that order. The mutex is held only
 * to read or write these fields, never across network or file work.
 */
#include "update/updater_plugin.hpp"

#include <fmt/format.h>

#include <memory>
#include <mutex>

#include "backend/backend_request.hpp"
#include "log/log.hpp"

namespace fairwind {
namespace {

constexpr std::string_view kTarget = "fairwind_desktop::update";

struct PluginState {
  std::expected<UpdaterSettings, std::string> settings;
  SemVer current_version;
  UpdaterOptions options;

  std::mutex mutex;
  std::optional<UpdateOffer> offer;  // found by the last check
  std::shared_ptr<const VerifiedPackage> package;
  // Two downloads or installs at once would race for the package and the file.
  bool busy = false;
};

// Marks the plug-in busy for the life of one download or install.
class BusyGuard {
 public:
  // Only the guard that found busy false owns the flag; a later guard leaves it set and tests
  // false, so the second request rejects at once instead of waiting.
  explicit BusyGuard(PluginState& state) : state_(state) {
    std::lock_guard lock(state_.mutex);
    acquired_ = !state_.busy;
    state_.busy = true;
  }
  ~BusyGuard() {
    // A guard that did not acquire must not clear the flag, or it would end the hold of the
    // request that is still running.
    if (!acquired_) return;
    std::lock_guard lock(state_.mutex);
    state_.busy = false;
  }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;
  explicit operator bool() const { return acquired_; }

 private:
  PluginState& state_;
  bool acquired_ = false;
};

// Runs on every request: unusable settings yield their stored error, and Updater::create checks
// the endpoints and the key again each time.
std::expected<Updater, std::string> build_updater(const PluginState& state) {
  if (!state.settings) return std::unexpected(state.settings.error());
  return Updater::create(*state.settings, state.current_version, state.options);
}

nlohmann::json offer_json(const UpdateOffer& offer) {
  nlohmann::json out = nlohmann::json::object();
  out["version"] = offer.version;
  out["currentVersion"] = offer.current_version;
  out["date"] = offer.date ? nlohmann::json(*offer.date) : nlohmann::json(nullptr);
  out["body"] = offer.notes ? nlohmann::json(*offer.notes) : nlohmann::json(nullptr);
  return out;
}

Answer check(PluginState& state) {
  auto updater = build_updater(state);
  if (!updater) return std::unexpected(updater.error());
  auto result = updater->check();
  if (!result) {
    log::warn(kTarget, "update check failed: {}", result.error());
    return std::unexpected(result.error());
  }
  // A failed check has returned above and keeps the stored offer; a successful one replaces it,
  // and finding no update clears it, so a later download is refused and the page gets null.
  std::lock_guard lock(state.mutex);
  state.offer = *result;
  if (!*result) return nullptr;
  log::info(kTarget, "update {} offered (running {})", printable_for_log((*result)->version),
            (*result)->current_version);
  return offer_json(**result);
}

Answer download(PluginState& state, Shell& shell, const std::string& window) {
  std::optional<UpdateOffer> offer;
  {
    std::lock_guard lock(state.mutex);
    // The download works on this copy, so a check that runs meanwhile and replaces the stored
    // offer does not change what is fetched.
    offer = state.offer;
  }
  if (!offer) return std::unexpected("no update to download: the last check found none");
  auto updater = build_updater(state);
  if (!updater) return std::unexpected(updater.error());
  auto package = updater->download(*offer, [&](const DownloadProgress& progress) {
    nlohmann::json payload = nlohmann::json::object();
    payload["chunkLength"] = progress.chunk_length;
    payload["contentLength"] =
        progress.content_length ? nlohmann::json(*progress.content_length) : nlohmann::json(nullptr);
    (void)shell.emit_to(window, kDownloadProgressEvent, payload);  // a page that went away misses nothing it needs
  });
  if (!package) {
    log::warn(kTarget, "update download failed: {}", package.error());
    return std::unexpected(package.error());
  }
  std::lock_guard lock(state.mutex);
  state.package = std::make_shared<const VerifiedPackage>(std::move(*package));
  return nullptr;
}

Answer install(PluginState& state) {
  std::shared_ptr<const VerifiedPackage> package;
  {
    std::lock_guard lock(state.mutex);
    package = state.package;
  }
  if (!package) return std::unexpected("no update to install: none has been downloaded");
  auto updater = build_updater(state);
  if (!updater) return std::unexpected(updater.error());
  if (auto installed = updater->install(*package); !installed) {
    log::warn(kTarget, "update install failed: {}", installed.error());
    return std::unexpected(installed.error());
  }
  std::lock_guard lock(state.mutex);
  // Cleared only if the stored package is still the one just installed, so a package that another
  // task stored in between is kept.
  if (state.package == package) state.package.reset();
  return nullptr;
}

Answer serve(PluginState& state, Shell& shell, const PageCaller& caller, std::string_view command) {
  if (command == "check") return check(state);
  const bool fetch = command == "download" || command == "download_and_install";
  const bool put = command == "install" || command == "download_and_install";
  if (!fetch && !put) return std::unexpected(fmt::format("command plugin:updater|{} not found", command));
  // check runs without the guard; only downloading and installing exclude each other.
  BusyGuard guard(state);
  if (!guard) return std::unexpected("an update is already being downloaded or installed");
  if (fetch) {
    // A failed download ends here, so download_and_install never goes on to install an older
    // stored package.
    if (auto done = download(state, shell, caller.window_label); !done) return done;
  }
  if (put) return install(state);
  return nullptr;
}

}  // namespace

PluginHandler make_updater_plugin(const std::optional<nlohmann::json>& settings, const SemVer& current_version,
                                  UpdaterOptions options) {
  auto state = std::make_shared<PluginState>();
  state->settings = settings
                        ? UpdaterSettings::from_json(*settings)
                        : std::expected<UpdaterSettings, std::string>(std::unexpected("the updater has no settings"));
  state->current_version = current_version;
  state->options = std::move(options);
  return [state](Shell& shell, const PageCaller& caller, std::string_view command, Invocation invocation) {
    // The command is copied into a std::string because the view passed in need not outlive the
    // call; shell is captured by reference and must outlive every spawned task.
    shell.spawn([state, &shell, caller, command = std::string(command), invocation] {
      invocation.answer(serve(*state, shell, caller, command));
    });
  };
}

}  // namespace fairwind
