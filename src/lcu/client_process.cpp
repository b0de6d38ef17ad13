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

// Another user's client, or a process of theirs that takes the name, never
// makes a lockfile count.
bool ours_and_named(const ProcessInfo& process) { return owned_by_us(process) && named_as_client(process); }

// The followed process still runs, is still the same process and the
// lockfile still names the connector's client.
bool followed_client_runs(const LcuConnector& connector, const FollowedClient& followed) {
  const auto process = connector.options.processes->running_process(followed.pid);
  if (!process || process->start_time != followed.start_time) return false;
#ifdef __linux__
  if (!ours_and_named(*process)) return false;
#endif
  return read_lockfile(followed.lockfile) == connector.credentials;
}

}  // namespace

bool owned_by_us(const ProcessInfo& process) { return process.uid && *process.uid == ::geteuid(); }

std::optional<ProcessInfo> client_process_of(const std::vector<ProcessInfo>& snapshot, const ProcessList& processes,
                                             std::uint32_t lockfile_pid) {
#ifdef __linux__
  const auto own = std::ranges::find(snapshot, lockfile_pid, &ProcessInfo::pid);
  if (own != snapshot.end() && ours_and_named(*own)) {
    if (auto running = processes.running_process(lockfile_pid); running && ours_and_named(*running)) return running;
  }
  std::optional<ProcessInfo> oldest;
  for (const auto& process : snapshot) {
    if (!ours_and_named(process)) continue;
    if (!oldest || process.start_time.value_or(0) < oldest->start_time.value_or(0)) oldest = process;
  }
  return oldest;
#else
  (void)snapshot;
  return processes.running_process(lockfile_pid);
#endif
}

bool connected_client_runs(LcuConnector& connector) {
  if (!connector.credentials) return false;
  // A server of another user answered on the client's port: it is no longer
  // the client's, and a search decides again.
  if (connector.port_lost->exchange(false)) connector.followed.reset();
  if (connector.followed && followed_client_runs(connector, *connector.followed)) return true;
  auto found = find_client(connector.options);
  if (!found || found->credentials != connector.credentials) return false;
  connector.followed = std::move(found->followed);
  return true;
}

}  // namespace fairwind
