#include "os/private_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <string>

#include "fairwind/settings.hpp"
#include "log/log.hpp"
#include "os/atomic_write.hpp"
#include "os/errno_text.hpp"
#include "os/file_descriptor.hpp"
#include "os/known_folders.hpp"
#include "os/private_group.hpp"

namespace fairwind {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "fairwind_desktop";

std::string system_error(std::string_view what, const fs::path& path) {
  return std::string(what) + " " + path.string() + ": " + errno_text(errno);
}

// The one rule for whom a folder's group rights reach: nobody else when the
// group is the player's own private group (see private_group.hpp).
bool group_reaches_others(const struct stat& info) { return !group_is_players_own(info.st_gid); }

// Whether users other than the player (and root) may write in it.
bool writable_by_others(const struct stat& info) {
  return (info.st_mode & S_IWOTH) != 0 || ((info.st_mode & S_IWGRP) != 0 && group_reaches_others(info));
}

// Whether users other than the player (and root) have any right on it.
bool open_to_others(const struct stat& info) {
  return (info.st_mode & 007) != 0 || ((info.st_mode & 070) != 0 && group_reaches_others(info));
}

// Why `folder` is no private directory of ours; nothing when it is one.
std::optional<std::string> not_private(const fs::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return system_error("cannot examine", folder);
  if (S_ISLNK(info.st_mode)) return folder.string() + " is a link";
  if (!S_ISDIR(info.st_mode)) return folder.string() + " is not a folder";
  if (info.st_uid != ::geteuid()) return folder.string() + " belongs to another user";
  if (open_to_others(info)) return folder.string() + " is open to other users";
  return std::nullopt;
}

// Where a file left from a crash cannot be mistaken for ours: a fresh name.
std::string temporary_name(std::string_view name) {
  static std::atomic<unsigned> serial{0};
  return "." + std::string(name) + "." + std::to_string(::getpid()) + "." + std::to_string(++serial) + ".tmp";
}

}  // namespace

std::expected<void, std::string> make_private_folder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(system_error("cannot make", folder));
  struct stat info {};
  if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
      (info.st_mode & 077) != 0)
    ::chmod(folder.c_str(), 0700);
  if (auto why = not_private(folder)) return std::unexpected(*why);
  return {};
}

std::expected<void, std::string> make_private_folders(const fs::path& folder) {
  fs::path made;
  for (const auto& part : folder.parent_path()) {
    made /= part;
    if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(system_error("cannot make", made));
  }
  return make_private_folder(folder);
}

std::expected<RuntimeFolder, std::string> private_runtime_folder(const char* xdg_runtime_dir,
                                                                 const char* xdg_cache_home, const char* home,
                                                                 std::string_view identifier) {
  std::string problem = "$XDG_RUNTIME_DIR is not set";
  if (const auto runtime = xdg_home_from(xdg_runtime_dir, nullptr, {})) {
    // The folder that holds ours is not narrowed: it is the session's.
    if (auto why = not_private(*runtime)) {
      problem = *why;
    } else if (auto made = make_private_folder(*runtime / identifier); !made) {
      problem = made.error();
    } else {
      return RuntimeFolder{*runtime / identifier, std::nullopt};
    }
  }
  // In the cache folder, as GLib does without a runtime folder: the
  // environment's, else the home folder's when that one cannot be ours.
  const auto candidates = xdg_folder_candidates(xdg_cache_home, home, ".cache", fs::path(identifier) / "runtime");
  if (candidates.empty()) return std::unexpected(problem + ", and there is no cache folder");
  auto chosen = first_private_folder(candidates);
  if (!chosen) return std::unexpected(problem + ", and no folder in the cache folder can stand in: " + chosen.error());
  std::string warning = problem;
  for (std::size_t i = 0; i < chosen->passed_over.size(); ++i)
    warning += "; " + candidates[i].string() + " cannot stand in either: " + chosen->passed_over[i];
  return RuntimeFolder{std::move(chosen->path), std::move(warning)};
}

std::expected<RuntimeFolder, std::string> program_runtime_folder() {
  auto found = private_runtime_folder(std::getenv("XDG_RUNTIME_DIR"), std::getenv("XDG_CACHE_HOME"),
                                      std::getenv("HOME"), settings::identifier);
  if (found && found->warning)
    log::warn(kTarget, "The runtime folder cannot be used ({}): {} stands in", *found->warning, found->path.string());
  return found;
}

namespace {

// closed_path's walk. A folder that is to hold a new one of ours
// (`to_hold`) is the last step only as a folder above it: root's sticky
// folders count as closed there too.
std::expected<fs::path, std::string> closed_walk(const fs::path& path, bool to_hold) {
  std::error_code error;
  const fs::path canonical = fs::canonical(path, error);
  if (error) return std::unexpected("cannot examine " + path.string() + ": " + error.message());
  fs::path step;
  for (auto part = canonical.begin(); part != canonical.end(); ++part) {
    step /= *part;
    const bool last = !to_hold && std::next(part) == canonical.end();
    struct stat info {};
    if (::lstat(step.c_str(), &info) != 0) return std::unexpected(system_error("cannot examine", step));
    // Resolved a moment ago: only someone who may change the folder above
    // could have put a link here since.
    if (S_ISLNK(info.st_mode)) return std::unexpected(step.string() + " is a link");
    const bool root = info.st_uid == 0;
    if (!root && info.st_uid != ::geteuid()) return std::unexpected(step.string() + " belongs to another user");
    const bool sticky_root_folder = !last && root && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0;
    if (writable_by_others(info) && !sticky_root_folder)
      return std::unexpected(step.string() + " is writable by other users");
  }
  return canonical;
}

// The deepest folder of `path` that exists: where making it would start.
fs::path existing_part(const fs::path& path) {
  fs::path existing = path;
  struct stat info {};
  while (existing.has_relative_path() && ::lstat(existing.c_str(), &info) != 0 && errno == ENOENT)
    existing = existing.parent_path();
  return existing;
}

}  // namespace

std::expected<fs::path, std::string> closed_path(const fs::path& path) { return closed_walk(path, false); }

std::expected<ChosenFolder, std::string> first_private_folder(const std::vector<fs::path>& candidates) {
  ChosenFolder chosen;
  for (const auto& candidate : candidates) {
    // Nothing is made in a place others can change (another user's folder
    // left open to all): the folder would not be used, and would be left
    // there.
    if (const fs::path existing = existing_part(candidate); existing != candidate) {
      if (auto closed = closed_walk(existing, true); !closed) {
        chosen.passed_over.push_back(closed.error());
        continue;
      }
    }
    if (auto made = make_private_folders(candidate); !made) {
      chosen.passed_over.push_back(made.error());
      continue;
    }
    auto closed = closed_path(candidate);
    if (!closed) {
      chosen.passed_over.push_back(closed.error());
      continue;
    }
    chosen.path = std::move(*closed);
    return chosen;
  }
  if (chosen.passed_over.empty()) return std::unexpected("no folder to choose from");
  std::string why;
  for (const auto& reason : chosen.passed_over) why += (why.empty() ? "" : "; ") + reason;
  return std::unexpected(why);
}

std::vector<fs::path> xdg_folder_candidates(const char* xdg_value, const char* home, const fs::path& fallback,
                                            const fs::path& below) {
  std::vector<fs::path> candidates;
  for (const auto& base : {xdg_home_from(xdg_value, home, fallback), xdg_home_from(nullptr, home, fallback)}) {
    if (!base) continue;
    fs::path folder = *base / below;
    if (std::find(candidates.begin(), candidates.end(), folder) == candidates.end())
      candidates.push_back(std::move(folder));
  }
  return candidates;
}

std::expected<int, std::string> open_private_file(const fs::path& path, int flags, bool create) {
  const int common = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = ::open(path.c_str(), flags | common);
  if (fd < 0 && errno == ENOENT && create) fd = ::open(path.c_str(), flags | common | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return std::unexpected(system_error("cannot open", path));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    ::close(fd);
    return std::unexpected(path.string() + " is not a file of ours");
  }
  return fd;
}

std::expected<void, std::string> write_private_file(const fs::path& folder, std::string_view name,
                                                    std::string_view bytes) {
  const fs::path temporary = folder / temporary_name(name);
  auto opened = open_private_file(temporary, O_WRONLY, true);
  if (!opened) return std::unexpected(opened.error());
  FileDescriptor file(*opened);
  if (!write_all(file.get(), bytes)) {
    const std::string why = system_error("cannot write", temporary);
    ::unlink(temporary.c_str());
    return std::unexpected(why);
  }
  if (file.close() != 0 || ::rename(temporary.c_str(), (folder / name).c_str()) != 0) {
    const std::string why = system_error("cannot store", folder / name);
    ::unlink(temporary.c_str());
    return std::unexpected(why);
  }
  return {};
}

}  // namespace fairwind
