// A whole page call through the headless shell, its page bridge, the access
// rule, the program's commands and plug-ins: window label, page address and
// command name one a line, then the JSON payload.
#include <filesystem>

#include "app/plugins.hpp"
#include "app/windows.hpp"
#include "commands/registry.hpp"
#include "context/context.hpp"
#include "fuzz_input.hpp"
#include "json/bounded_parse.hpp"
#include "platform/headless/headless_shell.hpp"
#include "state/shared_state.hpp"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto fields = fairwind::fuzz::fields_of(fairwind::fuzz::text_of(data, size), 4);
  auto payload = fairwind::parse_json_bounded_or_discard(fields[3]);
  if (payload.is_discarded()) payload = nlohmann::json::object();

  const fs::path& home = fairwind::fuzz::empty_scratch_folder("page-call");
  fairwind::PluginEnvironment environment;
  environment.config_home = home / "config";
  environment.config_folder = home / "config" / "gg.fairwind-cup.app";
  environment.data_folder = home / "data" / "gg.fairwind-cup.app";
  environment.executable = "/opt/fairwind/bin/fairwind";
  environment.identifier = "gg.fairwind-cup.app";
  environment.launch = [](const fs::path&) -> fairwind::Status { return {}; };

  fairwind::HeadlessShell shell;
  shell.set_invoke_handler(fairwind::command_handler(fairwind::make_shared_state()));
  // No updater settings: an update check could only go out to the network.
  static const fairwind::AppContext no_settings;
  fairwind::install_program_plugins(shell.plugin_host(), fairwind::program_plugins(), environment, no_settings);
  (void)shell.create_window(fairwind::main_window_settings("https://test.fairwind-cup.gg/"));
  (void)shell.create_window(fairwind::overlay_window_settings("https://test.fairwind-cup.gg/overlay", {1920, 1080}));

  const fairwind::PageCaller caller{std::string(fields[0]), std::string(fields[0]), std::string(fields[1]), true};
  const auto answers = shell.page_call(caller, std::string(fields[2]), std::move(payload));
  shell.run_tasks();
  // Every call is answered, and exactly once.
  fairwind::fuzz::require(answers->answers.size() == 1);
  return 0;
}
