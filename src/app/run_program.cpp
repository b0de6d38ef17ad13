#include "app/run_program.hpp"

#include <unistd.h>

#include <cstdio>

#include "app/setup.hpp"
#include "commands/registry.hpp"
#include "log/fatal.hpp"
#include "log/log.hpp"

namespace fairwind {

std::vector<PluginSpec> program_plugins() {
  using nlohmann::json;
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
            {"denylist", json::array({"main"})}}},
  };
}

std::unique_ptr<Application> build_program(ShellBuilder& builder, StartOptions options) {
  SharedStateHandle state = make_shared_state();
  SharedStateHandle setup_state = state;

  for (auto& plugin : program_plugins()) builder.add_plugin(std::move(plugin));
  builder.manage(std::move(state));
  builder.set_invoke_handler(handle_invocation);
  SetupStep setup = options.setup ? std::move(options.setup) : SetupStep(setup_app);
  builder.set_setup([setup = std::move(setup), setup_state = std::move(setup_state)](Shell& shell) mutable {
    return setup(shell, std::move(setup_state));
  });

  AppContext context =
      join_context_thread(spawn_context_thread(embedded_assets(), std::move(options.context_builder)));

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

void run_program(ShellBuilder& builder) {
  log::init(log::config_from_environment());
  // The application is never destroyed: the watcher and pool tasks may still
  // be using it when the loop ends, and the process ends right after.
  const auto app = build_program(builder, {});
  end_process(app->run());
}

}  // namespace fairwind
