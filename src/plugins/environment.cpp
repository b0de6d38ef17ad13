/*
 * Gathers what the plug-ins take from the running system. system_plugin_environment fills a
 * PluginEnvironment from XDG_CONFIG_HOME, XDG_DATA_HOME, HOME and APPIMAGE, from the
 * /proc/self/exe link, and with launch_detached as its launcher. A private folder that cannot be
 * found is logged here and left absent rather than reported to the caller. Each helper takes the
 * raw variable values as arguments, so the choices can be made from values other than the real
 * environment.
 */
#include "plugins/environment.hpp"

#include <signal.h>
#include <spawn.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fairwind/settings.hpp"
#include "log/log.hpp"
#include "os/errno_text.hpp"
#include "os/known_folders.hpp"
#include "os/private_folder.hpp"

// Handed to posix_spawn, so the new program gets this process's environment as it stands.
extern char** environ;

namespace fairwind {

std::optional<std::filesystem::path> data_home_from(const char* xdg_data_home, const char* home) {
  return xdg_home_from(xdg_data_home, home, std::filesystem::path(".local") / "share");
}

std::optional<std::filesystem::path> private_program_folder(std::string_view kind, const char* xdg_value,
                                                            const char* home, const std::filesystem::path& fallback,
                                                            std::string_view identifier) {
  constexpr std::string_view kTarget = "fairwind_desktop::plugins";
  const auto candidates = xdg_folder_candidates(xdg_value, home, fallback, identifier);
  auto chosen = first_private_folder(candidates);
  // With no candidates at all there is no home folder to name, so that text replaces the error of
  // the empty search.
  if (!chosen) {
    log::error(kTarget, "the program's {} has no folder of the player's alone ({}): it is not kept",
               kind, candidates.empty() ? "there is no home folder" : chosen.error());
    return std::nullopt;
  }
  // Each candidate skipped before the chosen one gets a warning; the i-th reason in passed_over is
  // paired with candidates[i], in the candidates' order from the front.
  for (std::size_t i = 0; i < chosen->passed_over.size(); ++i)
    log::warn(kTarget, "the program's {} is not kept in {} ({}): {} stands in", kind, candidates[i].string(),
              chosen->passed_over[i], chosen->path.string());
  return std::move(chosen->path);
}

std::optional<std::filesystem::path> running_executable() {
  std::error_code error;
  // With an error_code, read_symlink reports failure instead of throwing; a failed or empty read
  // leaves the program's file unknown.
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || path.empty()) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> program_file_from(const char* appimage,
                                                       std::optional<std::filesystem::path> running) {
  if (appimage != nullptr) {
    std::filesystem::path file(appimage);
    // Only an absolute APPIMAGE counts: "/opt/app.AppImage" is used, while "app.AppImage" falls
    // back to `running`.
    if (file.is_absolute()) return file;
  }
  return running;
}

Status launch_detached(const std::filesystem::path& program) {
  posix_spawnattr_t attributes;
  // Nothing has been allocated yet, so there is nothing to destroy on this path.
  if (posix_spawnattr_init(&attributes) != 0) return std::unexpected("cannot start " + program.string());
  // The new program starts with no signal blocked and the default actions,
  // whatever this thread had, and outlives this process's session.
  sigset_t none;
  sigset_t defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Ignored signals stay ignored across exec, unlike handled ones, so these three are set back to
  // their default actions explicitly.
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // SETSID puts the child in a new session, so it is not tied to this process's terminal or
  // session.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  std::string path = program.string();
  // argv[0] is the path itself; `path` is a local string so its buffer lives through the spawn
  // call.
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  // posix_spawn returns its error number instead of setting errno, so that number is what
  // errno_text gets.
  const int result = posix_spawn(&pid, path.c_str(), nullptr, &attributes, argv, environ);
  // Destroyed before the result is checked, so neither outcome leaks the attributes.
  posix_spawnattr_destroy(&attributes);
  if (result != 0) return std::unexpected("cannot start " + path + ": " + errno_text(result));
  return {};
}

PluginEnvironment system_plugin_environment() {
  return {
      .config_home = config_home_from(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")),
      .data_folder = private_program_folder("data", std::getenv("XDG_DATA_HOME"), std::getenv("HOME"),
                                            std::filesystem::path(".local") / "share", settings::identifier),
      .config_folder = private_program_folder("settings", std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"),
                                              ".config", settings::identifier),
      .executable = program_file_from(std::getenv("APPIMAGE"), running_executable()),
      .identifier = settings::identifier,
      .launch = launch_detached,
  };
}

}  // namespace fairwind
