// Where the program's part of the web processes (the navigation guard) is
// installed, for the web engine to load into each web process.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace fairwind::linux_shell {

inline constexpr const char* kNavigationGuardFile = "fairwind-navigation-guard.so";

// The folder beside the running program's installation (in a build folder:
// the build's own), in its canonical form, when it holds the guard and nobody
// but the player and the system can change the guard, the folder or any
// folder above it (closed_path); else why not.
[[nodiscard]] std::expected<std::filesystem::path, std::string> web_process_folder();

// The same check of one folder, for the rule's own tests.
[[nodiscard]] std::expected<std::filesystem::path, std::string> checked_web_process_folder(
    const std::filesystem::path& folder);

}  // namespace fairwind::linux_shell
