#include "app/run_program.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "app/plugins.hpp"
#include "app/setup.hpp"
#include "app/tray.hpp"
#include "bridge/page_bridge.hpp"
#include "commands/registry.hpp"
#include "fairwind/settings.hpp"
#include "log/fatal.hpp"
#include "log/log.hpp"
#include "os/private_folder.hpp"
#include "os/single_instance.hpp"
#include "results/outbox_sender.hpp"
#include "results/owed_writes.hpp"
#include "results/saved_results.hpp"
#include "watcher/watcher.hpp"

namespace fairwind {
namespace {

constexpr std::string_view kTarget = "fairwind_desktop";

// The libraries keep files of their own in $XDG_RUNTIME_DIR as well (GLib's
// dconf its settings' shared memory, the web engine's processes their
// sockets), each through its path: in a runtime folder that is not the
// player's own, another user's link there would have them write to any file
// of the player's. So they get the folder that stands in for it too, set
// before any of them reads the variable; without a private folder to give
// them the program does not start. A Wayland display named relative to the
// old folder keeps its place.
void keep_libraries_in_a_private_runtime_folder() {
  const auto folder = program_runtime_folder();
  if (!folder) fatal_exit("error running Fairwind: no private runtime folder: " + folder.error());
  if (!folder->warning) return;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const char* display = std::getenv("WAYLAND_DISPLAY");
  if (runtime != nullptr && *runtime != '\0' && display != nullptr && *display != '\0' && *display != '/') {
    const std::string absolute = (std::filesystem::path(runtime) / display).string();
    ::setenv("WAYLAND_DISPLAY", absolute.c_str(), 1);
  }
  ::setenv("XDG_RUNTIME_DIR", folder->path.c_str(), 1);
  log::warn(kTarget, "XDG_RUNTIME_DIR is set to {} for the libraries too", folder->path.string());
}

// The lock of the one running copy; null when the runtime folder cannot hold
// it (the program then runs without it rather than not at all).
std::unique_ptr<SingleInstance> claim_single_instance() {
  const auto& folder = program_runtime_folder();
  if (!folder) {
    log::warn(kTarget, "No runtime folder ({}): a second copy of the program cannot be recognised", folder.error());
    return nullptr;
  }
  auto instance = SingleInstance::claim(folder->path);
  if (!instance) {
    log::warn(kTarget, "A second copy of the program cannot be recognised: {}", instance.error());
    return nullptr;
  }
  return std::move(*instance);
}

// The results folder in the program's data folder: what the last run left
// unsent is read back into the state, and from here on every change of what
// must survive a restart is written before the change's write returns.
struct OpenedResults {
  std::shared_ptr<Outbox> outbox;
  std::shared_ptr<ResultsKeeper> keeper;
};

OpenedResults open_results(const PluginEnvironment& environment, SharedState& state) {
  std::optional<std::filesystem::path> folder;
  if (environment.data_folder) folder = *environment.data_folder / "results";
  auto outbox = std::make_shared<Outbox>(folder);
  outbox->load();
  auto keeper = std::make_shared<ResultsKeeper>(folder, [outbox] { outbox->notify(); });
  if (auto saved = keeper->load()) state.write([&](AppState& s) { restore_saved_results(s, std::move(*saved)); });
  state.set_write_observer(keeper);
  return {outbox, keeper};
}

// Run once the loop ended: what a full disk left unwritten is tried again.
std::function<void()>& results_at_quit() {
  static std::function<void()> last_writes;
  return last_writes;
}

// Where the settings file is read: the program's own settings folder, the
// one its window placements are kept in.
class ProgramSettingsFolder final : public KnownFolders {
 public:
  explicit ProgramSettingsFolder(std::optional<std::filesystem::path> folder) : folder_(std::move(folder)) {}
  std::optional<std::filesystem::path> roaming_app_data() const override {
    if (!folder_) return std::nullopt;
    return folder_->parent_path();
  }

 private:
  std::optional<std::filesystem::path> folder_;
};

}  // namespace

std::unique_ptr<Application> build_program(ShellBuilder& builder, StartOptions options) {
  SharedStateHandle state = make_shared_state();
  SharedStateHandle setup_state = state;

  // The registry holds the managed state: every command that takes the
  // shared state gets this handle, never anything from the page.
  builder.set_invoke_handler(command_handler(std::move(state)));
  // The folders are chosen (and their choice logged) once.
  const PluginEnvironment environment = options.plugin_environment();
  SetupStep setup = std::move(options.setup);
  if (!setup) {
    auto [outbox, keeper] = open_results(environment, *setup_state);
    results_at_quit() = [outbox, keeper] { write_owed_results_at_quit(*outbox, keeper.get()); };
    auto settings_folder = std::make_shared<ProgramSettingsFolder>(environment.config_folder);
    setup = [outbox, keeper, settings_folder](Shell& shell, SharedStateHandle state) {
      // A game read before the main page listens (the program was started on
      // its end-of-game screen) still reaches the page.
      auto page_events = std::make_shared<HeldPageEvents>();
      shell.listen(std::string(kMainPageListensEvent), [&shell, page_events](const nlohmann::json& event) {
        if (event.is_string()) page_events->release_to_main_page(shell, event.get<std::string>());
      });
      // The sender is not the watcher: a back end that hangs stalls neither.
      OutboxSender::start(std::make_shared<OutboxSender>(OutboxSenderDeps{
          shell, state, outbox, std::make_shared<SystemClock>(), BackendOptions{}, {}, page_events, keeper}));
      SetupOptions setup_options;
      setup_options.folders = settings_folder.get();
      setup_options.start_watcher = [outbox, page_events](Shell& shell, SharedStateHandle state) {
        start_watcher_task(shell, std::move(state), outbox, page_events);
      };
      return setup_app_with(shell, std::move(state), setup_options);
    };
  }
  builder.set_setup([setup = std::move(setup), setup_state = std::move(setup_state)](Shell& shell) mutable {
    return setup(shell, std::move(setup_state));
  });

  AppContext context = join_context_thread(spawn_context_thread(embedded_assets(), std::move(options.context_builder)));

  // The plug-ins in their order; the updater's service reads the context, so
  // they are registered once it exists, still before any window does.
  auto plugins = std::make_shared<PluginHost>();
  install_program_plugins(*plugins, program_plugins(), environment, context);
  builder.set_plugins(std::move(plugins));

  auto app = builder.build(std::move(context));
  if (!app) fatal_exit("error running Fairwind: " + app.error());
  return std::move(*app);
}

int start_program(ShellBuilder& builder, StartOptions options) {
  return build_program(builder, std::move(options))->run();
}

void end_process(int code) {
  log::flush();
  std::fflush(nullptr);
  ::_exit(code);
}

void run_program(ShellBuilder& builder, const CommandLine& line) {
  auto log_config = log::config_from_environment();
  if (line.log_filter) log_config.directives = log::parse_filter(*line.log_filter);
  log::init(std::move(log_config));
  keep_libraries_in_a_private_runtime_folder();
  // One copy per user: a second start hands over to the first and ends, so
  // that one watcher submits each game's result.
  auto instance = claim_single_instance();
  if (instance && !instance->first()) {
    if (auto woken = instance->wake_first(); !woken)
      log::warn(kTarget, "Fairwind is already running but did not come forward: {}", woken.error());
    else
      log::info(kTarget, "Fairwind is already running: its window comes forward");
    end_process(0);
  }
  // The application is never destroyed: the watcher and pool tasks may still
  // be using it when the loop ends, and the process ends right after.
  const auto app = build_program(builder);
  if (instance) {
    instance->serve([&shell = app->shell()] {
      // A refused post means the program is ending: nothing to bring forward.
      (void)shell.post_main([&shell] { on_second_start(shell); });
    });
  }
  const int code = app->run();
  if (const auto& last_writes = results_at_quit()) last_writes();
  end_process(code);
}

}  // namespace fairwind
