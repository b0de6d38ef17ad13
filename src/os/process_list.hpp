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

  bool operator==(const ProcessInfo&) const = default;
};

class ProcessList {
 public:
  virtual ~ProcessList() = default;
  // A fresh snapshot, in no particular order.
  virtual std::vector<ProcessInfo> snapshot() const = 0;
  // The processes of a fresh snapshot whose name or short name holds `part`.
  // A list may answer it without reading what the others' entries would need.
  virtual std::vector<ProcessInfo> with_name_containing(std::string_view part) const;
  // Whether a process with this id runs now; a process that has ended but
  // was not yet reaped by its parent does not count.
  virtual bool is_running(std::uint32_t pid) const = 0;
};

// Whether the process's name or its short name holds `part`.
[[nodiscard]] bool holds_name(const ProcessInfo& process, std::string_view part);

// The operating system's process list (on Linux, /proc).
std::shared_ptr<const ProcessList> system_process_list();

// The same read from another folder laid out like /proc (benchmarks, tests).
std::shared_ptr<const ProcessList> proc_process_list(std::filesystem::path root);

}  // namespace fairwind
