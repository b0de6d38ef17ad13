// The running processes, as far as the program needs them: to find the League
// client's folder by its executable, and to tell whether a process still runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fairwind {

struct ProcessInfo {
  std::uint32_t pid = 0;
  std::string name;
  // Absent when the system does not tell (another user's process, a kernel
  // thread).
  std::optional<std::filesystem::path> executable;
  // The kernel's own name of the process (on Linux at most 15 bytes). It
  // differs from the executable's name for a Windows program under Wine,
  // whose executable is the Wine loader.
  std::string short_name;
  // The user the process runs as; absent when the system does not tell.
  std::optional<std::uint32_t> uid;
  // When it started, in the system's clock ticks since boot. A process id is
  // given again once its process has gone: the id with this time names one
  // process.
  std::optional<std::uint64_t> start_time;

  bool operator==(const ProcessInfo&) const = default;
};

// Where a process was started from. Under Wine a Windows program's executable
// is Wine's loader, and only these still tell the program's own folder.
struct ProcessOrigin {
  std::optional<std::filesystem::path> working_folder;
  // The first word of its command line: under Wine the Windows path of the
  // program. The rest of the line (which may carry secrets) is not kept.
  std::string program;
  // $WINEPREFIX and $HOME in its environment, when set: they tell the Wine
  // prefix it runs in.
  std::optional<std::string> wine_prefix;
  std::optional<std::string> home;
};

class ProcessList {
 public:
  virtual ~ProcessList() = default;
  // A fresh snapshot, in no particular order.
  virtual std::vector<ProcessInfo> snapshot() const = 0;
  // The processes running now whose name or short name holds `part`. A list
  // may answer it without reading what the others' entries would need, and
  // from what it learned of a process in an earlier call.
  virtual std::vector<ProcessInfo> with_name_containing(std::string_view part) const;
  // Whether a process with this id runs now; a process that has ended but
  // was not yet reaped by its parent does not count.
  virtual bool is_running(std::uint32_t pid) const = 0;
  // The process with this id as it is now; nothing when none runs (as for
  // is_running).
  virtual std::optional<ProcessInfo> running_process(std::uint32_t pid) const;
  // Where the process was started from; nothing when it cannot be read (it
  // ended, or it is another user's).
  virtual std::optional<ProcessOrigin> origin_of(std::uint32_t pid) const;
};

// Whether the process's name or its short name holds `part`.
[[nodiscard]] bool holds_name(const ProcessInfo& process, std::string_view part);

// The operating system's process list (on Linux, /proc). Its name search keeps
// what it learned of every process (by id and start) and reads only what is
// new, so its cost does not grow with the processes of the desktop; it is
// safe to call from several threads.
std::shared_ptr<const ProcessList> system_process_list();

// The same read from another folder laid out like /proc (benchmarks, tests).
std::shared_ptr<const ProcessList> proc_process_list(std::filesystem::path root);

}  // namespace fairwind
