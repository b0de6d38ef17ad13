#include "lcu/connector.hpp"

#include <system_error>
#include <utility>

#include "lcu/client_process.hpp"
#include "log/fatal.hpp"
#include "log/log.hpp"
#include "text/base64.hpp"

namespace fairwind {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kClientProcessName = "LeagueClientUx";

// The folder that holds `path`. The root has none, and neither has a bare
// file name: it would be looked up relative to the working folder.
std::optional<fs::path> parent_folder(const fs::path& path) {
  if (!path.has_relative_path()) return std::nullopt;
  fs::path parent = path.parent_path();
  if (parent.empty()) return std::nullopt;
  return parent;
}

std::optional<LcuCredentials> usable_lockfile(const fs::path& path, const std::vector<ProcessInfo>& snapshot,
                                              const ProcessList& processes) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::nullopt;
  auto credentials = read_lockfile(path);
  if (!credentials) return std::nullopt;
  if (!client_process_runs(snapshot, processes, credentials->pid)) return std::nullopt;
  return credentials;
}

}  // namespace

std::optional<LcuCredentials> find_lockfile_credentials(const ConnectorOptions& options) {
  const ProcessList& processes = *options.processes;
  // Every process that could be the client's: those the lockfile search
  // examines and those that tell whether its client runs.
  const auto snapshot = processes.with_name_containing(kClientFamilyName);
  for (const auto& process : snapshot) {
    if (process.name.find(kClientProcessName) == std::string::npos) continue;
    // Another user's folder is not looked into: its lockfile could be planted.
    if (!owned_by_us(process)) continue;
    if (!process.executable) continue;
    const auto folder = parent_folder(*process.executable);
    if (!folder) continue;
    // The client's helper processes run one level below the folder that
    // holds the lockfile, so the parent comes first.
    if (const auto parent = parent_folder(*folder)) {
      if (auto found = usable_lockfile(*parent / "lockfile", snapshot, processes)) return found;
    }
    if (auto found = usable_lockfile(*folder / "lockfile", snapshot, processes)) return found;
  }
  for (const auto& path : options.fixed_lockfile_paths) {
    if (auto found = usable_lockfile(path, snapshot, processes)) return found;
  }
  return std::nullopt;
}

LcuConnector new_connector(ConnectorOptions options) {
  // No password goes to, and no answer comes from, a server of another user.
  ConnectionCheck lcu_check = [ours = options.accepted_by_us](const TcpConnection& connection) {
    if (ours && ours(connection)) return true;
    log::warn(kConnectorTarget,
              "the League client's port {} was answered by a program of another user: nothing is sent to it",
              connection.server_port);
    return false;
  };
  ConnectionCheck live_check = [ours = options.accepted_by_us](const TcpConnection& connection) {
    return ours && ours(connection);
  };
  auto lcu_client = HttpClient::loopback(options.limits, std::move(lcu_check));
  if (!lcu_client) fatal_error("failed to build LCU client");
  auto live_client = HttpClient::loopback(options.limits, std::move(live_check));
  if (!live_client) fatal_error("failed to build live client");
  return LcuConnector{std::nullopt, std::move(*lcu_client), std::move(*live_client), std::move(options)};
}

bool try_connect(LcuConnector& connector) {
  auto found = find_lockfile_credentials(connector.options);
  // Another client than the one the kept connections were made to (a
  // restart writes a new port and password, or none runs): they go, and the
  // next request connects to the client the lockfile names.
  if (connector.credentials && connector.credentials != found) connector.lcu_client.drop_connections();
  if (found) {
    log::info(kConnectorTarget, "LCU connected: port={}, pid={}", found->port, found->pid);
    connector.credentials = std::move(found);
    return true;
  }
  if (connector.credentials) log::info(kConnectorTarget, "LCU disconnected");
  connector.credentials.reset();
  return false;
}

std::optional<Secret> auth_header(const LcuConnector& connector) {
  if (!connector.credentials) return std::nullopt;
  return Secret("Basic " + base64_encode("riot:" + connector.credentials->password.expose()));
}

std::optional<std::string> lcu_base_url(const LcuConnector& connector) {
  if (!connector.credentials) return std::nullopt;
  return fmt::format("https://127.0.0.1:{}", connector.credentials->port);
}

}  // namespace fairwind
