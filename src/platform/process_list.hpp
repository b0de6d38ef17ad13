// The running processes, as far as the program needs them: to find the League
// client's folder by its executable, and to tell whether a process still runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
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

  bool operator==(const ProcessInfo&) const = default;
};

class ProcessList {
 public:
  virtual ~ProcessList() = default;
  // A fresh snapshot, in no particular order.
  virtual std::vector<ProcessInfo> snapshot() const = 0;
  // Whether a process with this id runs now; a process that has ended but
  // was not yet reaped by its parent does not count.
  virtual bool is_running(std::uint32_t pid) const = 0;
};

// The operating system's process list (on Linux, /proc).
std::shared_ptr<const ProcessList> system_process_list();

}  // namespace fairwind
