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
#include <string_view>
#include <vector>

#include "os/process_list.hpp"

namespace fairwind {

struct LcuConnector;

// The start of the name of every process that may tell that the client runs
// (its helpers included).
inline constexpr std::string_view kClientFamilyName = "LeagueClient";

// Whether the client that wrote a lockfile with this process id runs;
// `snapshot` is a fresh one of `processes`.
[[nodiscard]] bool client_process_runs(const std::vector<ProcessInfo>& snapshot, const ProcessList& processes,
                                       std::uint32_t lockfile_pid);

// Whether the process runs as the program's own user.
[[nodiscard]] bool owned_by_us(const ProcessInfo& process);

// The watcher's check of a connected connector, before each turn's phase
// read: its client still runs and still is the one it connected to. On Linux
// the lockfile is read again for that, since a restarted client keeps the
// process name but writes a new port and password.
[[nodiscard]] bool connected_client_runs(const LcuConnector& connector);

}  // namespace fairwind
