#include "lcu/client_process.hpp"

#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "lcu/connector.hpp"

namespace fairwind {

namespace {

bool named_as_client(const ProcessInfo& process) {
  return process.name.starts_with(kClientFamilyName) || process.short_name.starts_with(kClientFamilyName);
}

}  // namespace

bool owned_by_us(const ProcessInfo& process) { return process.uid && *process.uid == ::geteuid(); }

bool client_process_runs(const std::vector<ProcessInfo>& snapshot, const ProcessList& processes,
                         std::uint32_t lockfile_pid) {
#ifdef __linux__
  // Another user's client, or a process of theirs that takes the name, never
  // makes a lockfile count.
  const auto ours = [](const ProcessInfo& process) { return owned_by_us(process) && named_as_client(process); };
  const auto own = std::ranges::find(snapshot, lockfile_pid, &ProcessInfo::pid);
  if (own != snapshot.end() && ours(*own) && processes.is_running(lockfile_pid)) return true;
  return std::ranges::any_of(snapshot, ours);
#else
  (void)snapshot;
  return processes.is_running(lockfile_pid);
#endif
}

bool connected_client_runs(const LcuConnector& connector) {
  if (!connector.credentials) return false;
#ifdef __linux__
  return find_lockfile_credentials(connector.options) == connector.credentials;
#else
  return connector.options.processes->is_running(connector.credentials->pid);
#endif
}

}  // namespace fairwind
