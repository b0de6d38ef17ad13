// The program's handle on the League client: it finds the client's lockfile,
// keeps the credentials read from it, and holds one HTTP client for the
// client's local interface and one for the game's live data. A connector
// belongs to one task; the watcher keeps one for its life, every client
// command makes a fresh one.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lcu/client_process.hpp"
#include "lcu/lockfile.hpp"
#include "lcu/session.hpp"
#include "lcu/summoner.hpp"
#include "net/http_client.hpp"
#include "os/process_list.hpp"
#include "os/socket_owner.hpp"
#include "state/records.hpp"

namespace fairwind {

struct EogStatsBlock;

inline constexpr std::string_view kLiveDataBaseUrl = "https://127.0.0.1:2999";

// Where and how a connector looks for the client and talks to it. Production
// takes the defaults; tests replace the process list, the fixed paths, the
// live data address (an ephemeral port) and the time bounds.
struct ConnectorOptions {
  std::shared_ptr<const ProcessList> processes = system_process_list();
  std::vector<std::filesystem::path> fixed_lockfile_paths = default_lockfile_paths();
  std::string live_base_url = std::string(kLiveDataBaseUrl);
  HttpLimits limits = kLoopbackLimits;
  // Whether the server that accepted a connection runs as the program's own
  // user: another user may listen on a port the client left. Asked once per
  // connection, before the password or a request goes on it.
  ConnectionCheck accepted_by_us = accepted_by_our_user;
  // The Wine prefix a client process runs in when its environment names
  // none: the program's own $WINEPREFIX, else ~/.wine.
  std::optional<std::filesystem::path> default_wine_prefix = own_wine_prefix();
};

struct LcuConnector {
  // Present means connected, as far as this connector knows. Only
  // try_connect changes it.
  std::optional<LcuCredentials> credentials;
  HttpClient lcu_client;
  HttpClient live_client;
  ConnectorOptions options;
  // What tells that the client of the credentials still runs; set with them.
  std::optional<FollowedClient> followed = std::nullopt;
  // Set when a server of another user took a connection to the client's
  // port: the client no longer holds it, whatever its processes and
  // lockfile say. Shared with the check of the client's connections.
  std::shared_ptr<std::atomic<bool>> port_lost = std::make_shared<std::atomic<bool>>(false);
};

// A usable lockfile of a running client, and what to follow to tell that it
// still runs.
struct FoundClient {
  LcuCredentials credentials;
  FollowedClient followed;
};

// A connector without credentials. Failing to build either HTTP client is
// fatal: the process ends with a message naming the client.
LcuConnector new_connector(ConnectorOptions options = {});

// Looks for a readable lockfile of a running client: beside every process
// whose name holds "LeagueClientUx" (its folder's parent first, then the
// folder), then at the fixed paths. Stores the credentials and answers true,
// or clears them and answers false. A lockfile whose client does not run
// (client_process_of) is treated as absent: a crashed client leaves its
// lockfile behind. So is one whose port a server of another user holds
// (who_answers_port with ConnectorOptions::accepted_by_us): nothing could be
// asked of it.
bool try_connect(LcuConnector& connector);

// The search of try_connect without its effects: the first usable lockfile,
// nothing else changed and nothing logged. Beside a client process it looks
// in the folder of its executable and, since under Wine that is the loader's,
// in the folder of the Windows program its command line names (through the
// drive links of its Wine prefix) and in its working folder.
[[nodiscard]] std::optional<FoundClient> find_client(const ConnectorOptions& options);
[[nodiscard]] std::optional<LcuCredentials> find_lockfile_credentials(const ConnectorOptions& options);

// "Basic " and the Base64 of "riot:" and the password; nothing without
// credentials.
std::optional<Secret> auth_header(const LcuConnector& connector);

// "https://127.0.0.1:<port>"; nothing without credentials.
[[nodiscard]] std::optional<std::string> lcu_base_url(const LcuConnector& connector);

// The request, its url a path such as "/lol-gameflow/v1/session", against the
// client's base address with its Authorization value; nothing without
// credentials. It goes out only on a connection that another user's server
// did not accept (ConnectorOptions::accepted_by_us).
[[nodiscard]] std::optional<HttpRequest> authorised_lcu_request(const LcuConnector& connector, HttpRequest request);

// --- requests to the client's local interface ---
// None of them changes the connector or retries; the texts of failures are
// the ones the pages show.

std::optional<SummonerName> get_current_summoner(const LcuConnector& connector);
// "name#tag", or the name alone when the tag line is empty.
[[nodiscard]] std::optional<std::string> fetch_summoner_name(const LcuConnector& connector);
// The current summoner's puuid; none on every failure.
[[nodiscard]] std::optional<std::string> fetch_summoner_puuid(const LcuConnector& connector);
// None on every failure.
GameflowPhase fetch_gameflow_phase(const LcuConnector& connector);
// The game-flow session as the client answers it, parsed.
[[nodiscard]] std::optional<nlohmann::json> get_gameflow_session(const LcuConnector& connector);
// Present only with at least one player.
std::optional<std::vector<SessionPlayer>> get_session_players(const LcuConnector& connector);
std::optional<EogStatsBlock> get_eog_stats_block(const LcuConnector& connector);

[[nodiscard]] std::expected<void, std::string> create_custom_lobby(const LcuConnector& connector,
                                                                   std::string_view lobby_name,
                                                                   std::uint32_t team_size);
[[nodiscard]] std::expected<std::vector<nlohmann::json>, std::string> get_friends(const LcuConnector& connector);
[[nodiscard]] std::expected<void, std::string> invite_to_lobby(const LcuConnector& connector,
                                                               std::span<const std::uint64_t> summoner_ids);

// The compact body of create_custom_lobby.
std::string custom_lobby_body(std::string_view lobby_name, std::uint32_t team_size);

}  // namespace fairwind
