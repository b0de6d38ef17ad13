// Whether the League client still runs. A client under Wine on Linux writes
// its Windows process id into the lockfile, which no Linux process carries,
// and its executable is the Wine loader; only the process's own name
// ("LeagueClientUx.", cut to 15 bytes) still tells it. So on Linux a client
// runs while a process whose name begins with "LeagueClientUx" runs; on other
// systems while the lockfile's process id runs.
#pragma once

#include <cstdint>
#include <vector>

#include "os/process_list.hpp"

namespace fairwind {

struct LcuConnector;

// Whether the client that wrote a lockfile with this process id runs;
// `snapshot` is a fresh one of `processes`.
[[nodiscard]] bool client_process_runs(const std::vector<ProcessInfo>& snapshot, const ProcessList& processes,
                                       std::uint32_t lockfile_pid);

// The watcher's check of a connected connector, before each turn's phase
// read: its client still runs and still is the one it connected to. On Linux
// the lockfile is read again for that, since a restarted client keeps the
// process name but writes a new port and password.
[[nodiscard]] bool connected_client_runs(const LcuConnector& connector);

}  // namespace fairwind
