/*
 * Lists running processes by reading Linux's /proc: each numeric directory gives a pid, its comm
 * file the short name and its exe link, where readable, the executable path. is_running reads one
 * process's stat file and counts zombie or dead states as not running. system_process_list hands
 * out one shared instance.
 */
#include <charconv>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

#include "platform/process_list.hpp"

namespace fairwind {

namespace {

namespace fs = std::filesystem;

std::optional<std::uint32_t> pid_of(std::string_view text) {
  std::uint32_t pid = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  // from_chars also accepts a leading number, so the end check refuses names such as "12abc", and
  // empty text is refused too.
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return pid;
}

// A file that cannot be read yields empty text, which the callers take as the process having gone.
std::string read_small_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

class ProcProcessList final : public ProcessList {
 public:
  std::vector<ProcessInfo> snapshot() const override {
    std::vector<ProcessInfo> processes;
    std::error_code ec;
    fs::directory_iterator it("/proc", fs::directory_options::skip_permission_denied, ec);
    if (ec) return processes;
    // Incrementing with an error code avoids an exception when an entry vanishes during the walk;
    // any error ends the walk with what was gathered so far.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const auto pid = pid_of(it->path().filename().native());
      if (!pid) continue;
      ProcessInfo info;
      info.pid = *pid;
      std::string comm = read_small_file(it->path() / "comm");
      while (!comm.empty() && comm.back() == '\n') comm.pop_back();
      if (comm.empty()) continue;  // it ended while we looked
      info.short_name = comm;
      std::error_code link_ec;
      fs::path exe = fs::read_symlink(it->path() / "exe", link_ec);
      if (!link_ec && !exe.empty()) {
        info.name = exe.filename().string();
        info.executable = std::move(exe);
      } else {
        // Another user's process: its executable link is closed to us, but
        // its short name is not.
        info.name = std::move(comm);
      }
      processes.push_back(std::move(info));
    }
    return processes;
  }

  bool is_running(std::uint32_t pid) const override {
    if (pid == 0) return false;
    const std::string stat = read_small_file(fs::path("/proc") / std::to_string(pid) / "stat");
    // "pid (name) S ...": the name may itself hold ")" and blanks, so the state
    // is the first field after the last ")".
    const auto close = stat.rfind(')');
    // The state letter sits two bytes after the last ")": for "42 (a) b) R 1", close is the second
    // ")" and stat[close + 2] is 'R'; text too short to hold it counts as not running.
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    const char state = stat[close + 2];
    return state != 'Z' && state != 'X' && state != 'x';
  }
};

}  // namespace

std::shared_ptr<const ProcessList> system_process_list() {
  // A function-local static, built once on the first call and shared by every caller after that.
  static const auto list = std::make_shared<const ProcProcessList>();
  return list;
}

}  // namespace fairwind
