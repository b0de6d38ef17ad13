#include "platform/linux/web_process_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "os/errno_text.hpp"

namespace fairwind::linux_shell {
namespace {

namespace fs = std::filesystem;

// A folder or file that another user could change would let that user run
// code inside the pages' process.
std::expected<void, std::string> owned_and_closed(const fs::path& path, bool folder) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(path.string() + ": " + errno_text(errno));
  if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
    return std::unexpected(path.string() + (folder ? " is not a folder" : " is not a regular file"));
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) return std::unexpected(path.string() + " belongs to another user");
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return std::unexpected(path.string() + " is writable by other users");
  return {};
}

}  // namespace

std::expected<fs::path, std::string> checked_web_process_folder(const fs::path& folder) {
  if (auto checked = owned_and_closed(folder, true); !checked) return std::unexpected(checked.error());
  if (auto checked = owned_and_closed(folder / kNavigationGuardFile, false); !checked)
    return std::unexpected(checked.error());
  return folder;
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
