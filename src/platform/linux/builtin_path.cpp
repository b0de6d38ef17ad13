// The path group: pure path operations, and folders by name from the XDG
// variables and the user's folder settings.
#include <glib.h>

#include <cstdlib>

#include "os/known_folders.hpp"
#include "platform/linux/builtin_commands.hpp"
#include "plugins/environment.hpp"

namespace fairwind {
namespace {

std::optional<std::filesystem::path> absolute_or_none(const char* value) {
  if (value == nullptr || !std::filesystem::path(value).is_absolute()) return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace

namespace linux_shell {

paths::Folders system_folders(std::string identifier) {
  const char* home = std::getenv("HOME");
  paths::Folders folders;
  folders.home = absolute_or_none(home);
  // The same rules as the plug-ins' folders, so that "appData" is where the
  // stores are.
  folders.config = config_home_from(std::getenv("XDG_CONFIG_HOME"), home);
  folders.data = data_home_from(std::getenv("XDG_DATA_HOME"), home);
  folders.cache = xdg_home_from(std::getenv("XDG_CACHE_HOME"), home, ".cache");
  folders.runtime = absolute_or_none(std::getenv("XDG_RUNTIME_DIR"));
  folders.temp = absolute_or_none(g_get_tmp_dir());
  const std::pair<const char*, GUserDirectory> user[] = {
      {"audio", G_USER_DIRECTORY_MUSIC},        {"desktop", G_USER_DIRECTORY_DESKTOP},
      {"document", G_USER_DIRECTORY_DOCUMENTS}, {"download", G_USER_DIRECTORY_DOWNLOAD},
      {"picture", G_USER_DIRECTORY_PICTURES},   {"public", G_USER_DIRECTORY_PUBLIC_SHARE},
      {"template", G_USER_DIRECTORY_TEMPLATES}, {"video", G_USER_DIRECTORY_VIDEOS},
  };
  for (const auto& [name, which] : user)
    if (auto path = absolute_or_none(g_get_user_special_dir(which))) folders.user.emplace(name, std::move(*path));
  folders.identifier = std::move(identifier);
  return folders;
}

}  // namespace linux_shell

Answer LinuxShell::Builtins::path(LinuxShell& shell, const BuiltinCall& call) {
  std::error_code error;
  const auto working = std::filesystem::current_path(error);
  return paths::serve(call, shell.builtins_->folders, error ? "/" : working.string());
}

}  // namespace fairwind
