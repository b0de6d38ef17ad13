#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <mutex>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "os/file_descriptor.hpp"
#include "os/process_list.hpp"

namespace fairwind {

namespace {

namespace fs = std::filesystem;

// The kernel keeps a process's name in 16 bytes with the final zero: a name
// of 15 bytes may have been cut short.
constexpr std::size_t kShortNameLimit = 15;

// The position of the start time among the fields after the name (the state
// is the first of them).
constexpr std::size_t kStartTimeField = 19;

// Environments and command lines are read only this far.
constexpr std::size_t kMaxProcessFileBytes = 1024 * 1024;

template <typename T>
std::optional<T> number_of(std::string_view text) {
  T value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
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

// A file under the /proc folder of any length up to `limit`; nothing when it
// cannot be opened.
std::optional<std::string> read_whole(int dir_fd, const std::string& relative, std::size_t limit) {
  const FileDescriptor file(::openat(dir_fd, relative.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  std::string content;
  std::array<char, 4096> chunk{};
  while (content.size() < limit) {
    const ssize_t got = ::read(file.get(), chunk.data(), chunk.size());
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    content.append(chunk.data(), static_cast<std::size_t>(got));
  }
  return content;
}

std::optional<fs::path> link_of(int dir_fd, const std::string& relative) {
  std::array<char, 4096> target{};
  const ssize_t got = ::readlinkat(dir_fd, relative.c_str(), target.data(), target.size());
  if (got <= 0 || static_cast<std::size_t>(got) >= target.size()) return std::nullopt;
  return fs::path(std::string(target.data(), static_cast<std::size_t>(got)));
}

// What one line of /proc/<pid>/stat tells: "pid (name) state ppid ...".
struct StatLine {
  std::string name;
  char state = 0;
  std::optional<std::uint64_t> start_time;
};

std::optional<StatLine> parse_stat(std::string_view stat) {
  // The name may itself hold ")" and blanks: it ends at the last ")".
  const auto open = stat.find('(');
  const auto close = stat.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  StatLine line;
  line.name = std::string(stat.substr(open + 1, close - open - 1));
  while (!line.name.empty() && line.name.back() == '\n') line.name.pop_back();
  std::string_view rest = stat.substr(close + 1);
  for (std::size_t field = 0;; ++field) {
    const auto start = rest.find_first_not_of(" \n");
    if (start == std::string_view::npos) {
      if (field == 0) return std::nullopt;
      break;
    }
    rest.remove_prefix(start);
    const std::string_view value = rest.substr(0, rest.find_first_of(" \n"));
    rest.remove_prefix(value.size());
    if (field == 0) line.state = value.front();
    if (field == kStartTimeField) {
      line.start_time = number_of<std::uint64_t>(value);
      break;
    }
  }
  return line;
}

std::optional<StatLine> read_stat(int dir_fd, std::string_view pid) {
  std::array<char, 1024> buffer{};
  const std::string relative = std::string(pid) + "/stat";
  return parse_stat(read_small(dir_fd, relative.c_str(), buffer));
}

bool has_ended(const StatLine& stat) { return stat.state == 'Z' || stat.state == 'X' || stat.state == 'x'; }

// What the list tells of one process from its stat line: the name of its
// executable, or its short name where the executable link is closed to us
// (another user's process).
std::optional<ProcessInfo> process_info(int dir_fd, std::string_view pid_text, std::uint32_t pid, StatLine stat) {
  if (stat.name.empty()) return std::nullopt;
  ProcessInfo info;
  info.pid = pid;
  info.short_name = std::move(stat.name);
  info.start_time = stat.start_time;
  // The process's folder belongs to the user it runs as.
  if (struct stat folder{}; ::fstatat(dir_fd, std::string(pid_text).c_str(), &folder, AT_SYMLINK_NOFOLLOW) == 0)
    info.uid = folder.st_uid;
  if (auto exe = link_of(dir_fd, std::string(pid_text) + "/exe")) {
    info.name = exe->filename().string();
    info.executable = std::move(exe);
  } else {
    info.name = info.short_name;
  }
  return info;
}

// Whether a short name holds `part`, or may hold it past the point where the
// kernel cut it.
[[nodiscard]] bool may_hold(std::string_view short_name, std::string_view part) {
  return short_name.find(part) != std::string_view::npos || short_name.size() >= kShortNameLimit;
}

// The value of one variable in an environment block ("NAME=value", each
// ended by a zero byte).
std::optional<std::string> variable_in(std::string_view environment, std::string_view name) {
  while (!environment.empty()) {
    const auto end = environment.find('\0');
    const std::string_view entry = environment.substr(0, end);
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
      return std::string(entry.substr(name.size() + 1));
    if (end == std::string_view::npos) break;
    environment.remove_prefix(end + 1);
  }
  return std::nullopt;
}

class ProcProcessList final : public ProcessList {
 public:
  explicit ProcProcessList(fs::path root) : root_(std::move(root)) {}

  std::vector<ProcessInfo> snapshot() const override {
    std::vector<ProcessInfo> processes;
    each_process([&](int dir_fd, std::string_view pid_text, std::uint32_t pid, ino_t) {
      auto stat = read_stat(dir_fd, pid_text);
      if (!stat) return;
      if (auto info = process_info(dir_fd, pid_text, pid, std::move(*stat))) processes.push_back(std::move(*info));
    });
    return processes;
  }

  // Reads the stat line of a process the list has not met (a new id, or the
  // id's folder made anew: another process took it), and follows the
  // executable link only of a process whose short name may hold `part`.
  std::vector<ProcessInfo> with_name_containing(std::string_view part) const override {
    std::vector<ProcessInfo> processes;
    const std::lock_guard lock(mutex_);
    ++generation_;
    each_process([&](int dir_fd, std::string_view pid_text, std::uint32_t pid, ino_t inode) {
      Known& known = known_[pid];
      known.generation = generation_;
      if (known.settled && known.inode == inode && !known.may_hold(part)) return;
      auto stat = read_stat(dir_fd, pid_text);
      if (!stat) {
        known_.erase(pid);
        return;
      }
      // A process may still be between its start and the program it runs
      // (a fork before its exec, a Wine program that names itself after its
      // loader started): its name is kept once two reads agree.
      known.settled = known.read && known.start_time == stat->start_time && known.name == stat->name;
      known.read = true;
      known.inode = inode;
      known.start_time = stat->start_time;
      if (known.name != stat->name) known.full_name.reset();
      known.name = stat->name;
      if (!may_hold(known.name, part) || has_ended(*stat)) return;
      auto info = process_info(dir_fd, pid_text, pid, std::move(*stat));
      if (!info) return;
      known.full_name = info->name;
      if (holds_name(*info, part)) processes.push_back(std::move(*info));
    });
    std::erase_if(known_, [&](const auto& entry) { return entry.second.generation != generation_; });
    return processes;
  }

  bool is_running(std::uint32_t pid) const override { return running_process(pid).has_value(); }

  std::optional<ProcessInfo> running_process(std::uint32_t pid) const override {
    if (pid == 0) return std::nullopt;
    const FileDescriptor dir(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return std::nullopt;
    const std::string pid_text = std::to_string(pid);
    auto stat = read_stat(dir.get(), pid_text);
    if (!stat || has_ended(*stat)) return std::nullopt;
    return process_info(dir.get(), pid_text, pid, std::move(*stat));
  }

  std::optional<ProcessOrigin> origin_of(std::uint32_t pid) const override {
    const FileDescriptor dir(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return std::nullopt;
    const std::string pid_text = std::to_string(pid);
    ProcessOrigin origin;
    origin.working_folder = link_of(dir.get(), pid_text + "/cwd");
    const auto command_line = read_whole(dir.get(), pid_text + "/cmdline", kMaxProcessFileBytes);
    if (!origin.working_folder && !command_line) return std::nullopt;
    if (command_line) origin.program = command_line->substr(0, command_line->find('\0'));
    if (const auto environment = read_whole(dir.get(), pid_text + "/environ", kMaxProcessFileBytes)) {
      origin.wine_prefix = variable_in(*environment, "WINEPREFIX");
      origin.home = variable_in(*environment, "HOME");
    }
    return origin;
  }

 private:
  // What a name search learned of one process.
  struct Known {
    ino_t inode = 0;
    std::string name;
    // The name of its executable, once read: it tells whether a name the
    // kernel cut holds `part`.
    std::optional<std::string> full_name;
    std::optional<std::uint64_t> start_time;
    bool read = false;
    bool settled = false;
    std::uint64_t generation = 0;

    [[nodiscard]] bool may_hold(std::string_view part) const {
      if (name.find(part) != std::string::npos) return true;
      if (full_name) return full_name->find(part) != std::string::npos;
      return name.size() >= kShortNameLimit;
    }
  };

  // Visits every process folder with its id and the folder's inode number,
  // which readdir tells without a look inside: the kernel gives the folder of
  // a new process a new one.
  template <typename Visit>
  void each_process(Visit visit) const {
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(root_.c_str()));
    if (!dir) return;
    const int dir_fd = ::dirfd(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string_view name = entry->d_name;
      const auto pid = number_of<std::uint32_t>(name);
      if (!pid) continue;
      visit(dir_fd, name, *pid, entry->d_ino);
    }
  }

  fs::path root_;
  mutable std::mutex mutex_;
  mutable std::unordered_map<std::uint32_t, Known> known_;
  mutable std::uint64_t generation_ = 0;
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

std::optional<ProcessInfo> ProcessList::running_process(std::uint32_t pid) const {
  if (!is_running(pid)) return std::nullopt;
  auto processes = snapshot();
  const auto found = std::ranges::find(processes, pid, &ProcessInfo::pid);
  if (found == processes.end()) return std::nullopt;
  return std::move(*found);
}

std::optional<ProcessOrigin> ProcessList::origin_of(std::uint32_t) const { return std::nullopt; }

std::shared_ptr<const ProcessList> system_process_list() {
  static const auto list = std::make_shared<const ProcProcessList>("/proc");
  return list;
}

std::shared_ptr<const ProcessList> proc_process_list(std::filesystem::path root) {
  return std::make_shared<const ProcProcessList>(std::move(root));
}

}  // namespace fairwind
