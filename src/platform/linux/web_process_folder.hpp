// Where the program's part of the web processes (the navigation guard) is
// installed, for the web engine to load into each web process.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace fairwind::linux_shell {

inline constexpr const char* kNavigationGuardFile = "fairwind-navigation-guard.so";

// What the program hands the guard when a web process starts: the texts of
// the remote page patterns of its access table, and whether pages of this
// machine are trusted. The guard compiles these few patterns and nothing
// else of the permission data.
inline constexpr const char* kNavigationGuardDataType = "(asb)";

// The folder beside the running program's installation (in a build folder:
// the build's own), in its canonical form, when it holds the guard and nobody
// but the player and the system can change the guard, the folder or any
// folder above it (closed_path); else why not.
[[nodiscard]] std::expected<std::filesystem::path, std::string> web_process_folder();

// The same check of one folder, for the rule's own tests.
[[nodiscard]] std::expected<std::filesystem::path, std::string> checked_web_process_folder(
    const std::filesystem::path& folder);

}  // namespace fairwind::linux_shell
