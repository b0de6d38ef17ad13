#include "platform/linux/web_process_folder.hpp"

#include <algorithm>
#include <system_error>

#include "os/private_folder.hpp"

namespace fairwind::linux_shell {

namespace fs = std::filesystem;

std::expected<fs::path, std::string> checked_web_process_folder(const fs::path& folder) {
  // The engine opens the folder and the guard by their paths in each new web
  // process, long after this check: a folder on the way that another user
  // could rename would let that user put a module of theirs in its place, to
  // run as the player.
  auto closed = closed_path(folder);
  if (!closed) return std::unexpected(closed.error());
  const auto guard = closed_path(*closed / kNavigationGuardFile);
  if (!guard) return std::unexpected(guard.error());
  std::error_code error;
  if (!fs::is_regular_file(*guard, error)) return std::unexpected(guard->string() + " is not a regular file");
  return closed;
}

std::expected<fs::path, std::string> web_process_folder() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected("the program's own file is unknown: " + error.message());
  // A program (or test) run from the build folder it was built in uses that
  // build's guard; an installed one the guard installed beside it.
  const fs::path build = FAIRWIND_BINARY_DIR;
  const bool in_build = std::mismatch(build.begin(), build.end(), program.begin(), program.end()).first == build.end();
  return checked_web_process_folder(in_build ? fs::path(FAIRWIND_WEB_PROCESS_BUILD_DIR)
                                             : program.parent_path() / FAIRWIND_WEB_PROCESS_FROM_PROGRAM);
}

}  // namespace fairwind::linux_shell
