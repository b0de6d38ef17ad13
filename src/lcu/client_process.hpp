// Whether the League client still runs. A client under Wine on Linux writes
// its Windows process id into the lockfile, which no Linux process carries,
// and its executable is the Wine loader; only the process's own name
// ("LeagueClientUx.", cut to 15 bytes) still tells it. So on Linux a client
// runs while the lockfile's process runs as our own user with a name that
// begins with "LeagueClient", or else any process of ours with such a name
// does; another user's processes never count. On other systems the client
// runs while the lockfile's process id runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "os/process_list.hpp"

namespace fairwind {

struct LcuConnector;

// The start of the name of every process that may tell that the client runs
// (its helpers included).
inline constexpr std::string_view kClientFamilyName = "LeagueClient";

// What a connector follows from one turn to the next to tell that its client
// still runs without searching every process again: the lockfile it read and
// the process that told that the lockfile's client runs (its id and start).
struct FollowedClient {
  std::filesystem::path lockfile;
  std::uint32_t pid = 0;
  std::optional<std::uint64_t> start_time;

  bool operator==(const FollowedClient&) const = default;
};

// The process that tells that the client which wrote a lockfile with this
// process id runs: the lockfile's own process when it is one (on Linux, when
// it is ours and named as the client's), else on Linux the oldest process of
// ours so named, which is the client's first and lives as long as it does.
// `snapshot` is a fresh name search of `processes` for kClientFamilyName.
[[nodiscard]] std::optional<ProcessInfo> client_process_of(const std::vector<ProcessInfo>& snapshot,
                                                           const ProcessList& processes, std::uint32_t lockfile_pid);

// Whether the process runs as the program's own user.
[[nodiscard]] bool owned_by_us(const ProcessInfo& process);

// The watcher's check of a connected connector, before each turn's phase
// read: its client still runs and still is the one it connected to. It reads
// only the followed process and the lockfile; when that process has gone, a
// search of every process tells whether another of the client's still
// vouches for the same lockfile, and the connector follows that one. After a
// server of another user took a connection to the client's port
// (LcuConnector::port_lost), that search decides too, and finds no client
// while the port stays another user's.
[[nodiscard]] bool connected_client_runs(LcuConnector& connector);

}  // namespace fairwind
