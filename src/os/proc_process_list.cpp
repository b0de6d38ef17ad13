#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>
#include <system_error>

#include "os/file_descriptor.hpp"
#include "os/process_list.hpp"

namespace fairwind {

namespace {

namespace fs = std::filesystem;

// The kernel keeps a process's name in 16 bytes with the final zero: a name
// of 15 bytes may have been cut short.
constexpr std::size_t kShortNameLimit = 15;

std::optional<std::uint32_t> pid_of(std::string_view text) {
  std::uint32_t pid = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return pid;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// A small file under the /proc folder, read with one call; /proc files tell
// their size only by being read.
template <std::size_t N>
std::string_view read_small(int dir_fd, const char* relative, std::array<char, N>& buffer) {
  const FileDescriptor file(::openat(dir_fd, relative, O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return {};
  const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
  return got > 0 ? std::string_view(buffer.data(), static_cast<std::size_t>(got)) : std::string_view{};
}

std::optional<fs::path> executable_of(int dir_fd, std::string_view pid) {
  std::array<char, 4096> target{};
  const std::string relative = std::string(pid) + "/exe";
  const ssize_t got = ::readlinkat(dir_fd, relative.c_str(), target.data(), target.size());
  if (got <= 0 || static_cast<std::size_t>(got) >= target.size()) return std::nullopt;
  return fs::path(std::string(target.data(), static_cast<std::size_t>(got)));
}

std::string short_name_of(int dir_fd, std::string_view pid) {
  std::array<char, 64> buffer{};
  const std::string relative = std::string(pid) + "/comm";
  std::string_view name = read_small(dir_fd, relative.c_str(), buffer);
  while (!name.empty() && name.back() == '\n') name.remove_suffix(1);
  return std::string(name);
}

// What the list tells of one process: the name of its executable, or its
// short name where the executable link is closed to us (another user's
// process). Nothing for a process that ended while we looked.
std::optional<ProcessInfo> process_info(int dir_fd, std::string_view pid_text, std::uint32_t pid,
                                        std::optional<std::string> known_short_name = std::nullopt) {
  ProcessInfo info;
  info.pid = pid;
  info.short_name = known_short_name ? std::move(*known_short_name) : short_name_of(dir_fd, pid_text);
  if (info.short_name.empty()) return std::nullopt;
  // The process's folder belongs to the user it runs as.
  if (struct stat folder{}; ::fstatat(dir_fd, std::string(pid_text).c_str(), &folder, AT_SYMLINK_NOFOLLOW) == 0)
    info.uid = folder.st_uid;
  if (auto exe = executable_of(dir_fd, pid_text)) {
    info.name = exe->filename().string();
    info.executable = std::move(exe);
  } else {
    info.name = info.short_name;
  }
  return info;
}

class ProcProcessList final : public ProcessList {
 public:
  explicit ProcProcessList(fs::path root) : root_(std::move(root)) {}

  std::vector<ProcessInfo> snapshot() const override {
    std::vector<ProcessInfo> processes;
    each_process([&](int dir_fd, std::string_view pid_text, std::uint32_t pid) {
      if (auto info = process_info(dir_fd, pid_text, pid)) processes.push_back(std::move(*info));
    });
    return processes;
  }

  // Reads each process's short name alone, and the executable link only of a
  // process whose short name holds `part` or may hold it past the point where
  // the kernel cut it.
  std::vector<ProcessInfo> with_name_containing(std::string_view part) const override {
    std::vector<ProcessInfo> processes;
    each_process([&](int dir_fd, std::string_view pid_text, std::uint32_t pid) {
      std::string short_name = short_name_of(dir_fd, pid_text);
      if (short_name.find(part) == std::string::npos && short_name.size() < kShortNameLimit) return;
      auto info = process_info(dir_fd, pid_text, pid, std::move(short_name));
      if (info && holds_name(*info, part)) processes.push_back(std::move(*info));
    });
    return processes;
  }

  bool is_running(std::uint32_t pid) const override {
    if (pid == 0) return false;
    const FileDescriptor dir(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return false;
    std::array<char, 1024> buffer{};
    const std::string relative = std::to_string(pid) + "/stat";
    const std::string_view stat = read_small(dir.get(), relative.c_str(), buffer);
    // "pid (name) S ...": the name may itself hold ")" and blanks, so the state
    // is the first field after the last ")".
    const auto close = stat.rfind(')');
    if (close == std::string_view::npos || close + 2 >= stat.size()) return false;
    const char state = stat[close + 2];
    return state != 'Z' && state != 'X' && state != 'x';
  }

 private:
  template <typename Visit>
  void each_process(Visit visit) const {
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(root_.c_str()));
    if (!dir) return;
    const int dir_fd = ::dirfd(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string_view name = entry->d_name;
      const auto pid = pid_of(name);
      if (!pid) continue;
      visit(dir_fd, name, *pid);
    }
  }

  fs::path root_;
};

}  // namespace

bool holds_name(const ProcessInfo& process, std::string_view part) {
  return process.name.find(part) != std::string::npos || process.short_name.find(part) != std::string::npos;
}

std::vector<ProcessInfo> ProcessList::with_name_containing(std::string_view part) const {
  auto processes = snapshot();
  std::erase_if(processes, [&](const ProcessInfo& process) { return !holds_name(process, part); });
  return processes;
}

std::shared_ptr<const ProcessList> system_process_list() {
  static const auto list = std::make_shared<const ProcProcessList>("/proc");
  return list;
}

std::shared_ptr<const ProcessList> proc_process_list(std::filesystem::path root) {
  return std::make_shared<const ProcProcessList>(std::move(root));
}

}  // namespace fairwind
