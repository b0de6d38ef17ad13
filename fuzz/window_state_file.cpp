// The window-state file as the program finds it when it makes its windows,
// and when it records them again.
#include <filesystem>
#include <fstream>

#include "app/windows.hpp"
#include "fuzz_input.hpp"
#include "platform/headless/headless_shell.hpp"
#include "plugins/window_state.hpp"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fairwind::fuzz::silence_log();
  const fs::path& folder = fairwind::fuzz::empty_scratch_folder("window-state");
  // The bytes become the window-state file in the folder the keeper below reads from.
  std::ofstream(folder / ".window-state.json", std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  fairwind::HeadlessShell shell;
  auto settings = fairwind::window_state_settings_from(nlohmann::json::object());
  // An empty settings object must be accepted, so the keeper below runs with default settings.
  fairwind::fuzz::require(settings.has_value());
  // With "main" excluded, the preloader and overlay windows created below are the ones whose state
  // is restored and recorded.
  settings->excluded = {"main"};
  const auto keeper = std::make_shared<fairwind::WindowStateKeeper>(folder, *settings);
  // Once it is the window observer, the keeper sees the windows created below, and closing the
  // preloader has it record their states again.
  shell.plugin_host().window_observer = keeper;
  (void)shell.create_window(fairwind::preloader_window_settings("https://test.fairwind-cup.gg/preloader"));
  (void)shell.create_window(fairwind::overlay_window_settings("https://test.fairwind-cup.gg/overlay", {1920, 1080}));
  (void)keeper->restore(shell, "overlay", fairwind::window_state_flags::kAll);
  (void)shell.close("preloader");
  return 0;
}
