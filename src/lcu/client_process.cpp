#include "lcu/client_process.hpp"

#include <algorithm>
#include <string_view>

#include "lcu/connector.hpp"

namespace fairwind {

namespace {

constexpr std::string_view kClientProcessPrefix = "LeagueClientUx";

}  // namespace

bool client_process_runs(const std::vector<ProcessInfo>& snapshot, const ProcessList& processes,
                         std::uint32_t lockfile_pid) {
#ifdef __linux__
  (void)processes;
  (void)lockfile_pid;
  return std::ranges::any_of(snapshot, [](const ProcessInfo& process) {
    return process.name.starts_with(kClientProcessPrefix) || process.short_name.starts_with(kClientProcessPrefix);
  });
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
