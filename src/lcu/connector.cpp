#include "lcu/connector.hpp"

#include <atomic>
#include <system_error>
#include <utility>

#include "lcu/client_port.hpp"
#include "lcu/client_process.hpp"
#include "log/fatal.hpp"
#include "log/log.hpp"
#include "text/base64.hpp"
#include "text/quote.hpp"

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

// A lockfile whose client runs and whose port no server of another user
// holds: requests to that one would all be refused.
std::optional<FoundClient> usable_lockfile(const fs::path& path, const std::vector<ProcessInfo>& snapshot,
                                           const ConnectorOptions& options) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::nullopt;
  auto credentials = read_lockfile(path);
  if (!credentials) return std::nullopt;
  const auto client = client_process_of(snapshot, *options.processes, credentials->pid);
  if (!client) return std::nullopt;
  if (who_answers_port(credentials->port, options.accepted_by_us, options.limits.connect) == PortAnswer::AnotherUser) {
    log::debug(kConnectorTarget, "lockfile {} is not used: its port {} is held by a program of another user",
               debug_quoted(path.string()), credentials->port);
    return std::nullopt;
  }
  return FoundClient{std::move(*credentials), FollowedClient{path, client->pid, client->start_time}};
}

// The lockfile in a client process's folder or its parent. The client's
// helper processes run one level below the folder that holds the lockfile,
// so the parent comes first.
std::optional<FoundClient> lockfile_beside(const fs::path& folder, const std::vector<ProcessInfo>& snapshot,
                                           const ConnectorOptions& options) {
  if (const auto parent = parent_folder(folder)) {
    if (auto found = usable_lockfile(*parent / "lockfile", snapshot, options)) return found;
  }
  return usable_lockfile(folder / "lockfile", snapshot, options);
}

// Under Wine the executable is the loader. The Windows program that the
// command line names, in the process's own prefix, and the working folder
// (the client starts in its installation folder) tell where the client lies.
std::vector<fs::path> wine_program_folders(const ProcessInfo& process, const ConnectorOptions& options) {
  const auto origin = options.processes->origin_of(process.pid);
  if (!origin) return {};
  std::vector<fs::path> folders;
  auto prefix = wine_prefix_of(origin->wine_prefix ? origin->wine_prefix->c_str() : nullptr,
                               origin->home ? origin->home->c_str() : nullptr);
  if (!prefix) prefix = options.default_wine_prefix;
  if (prefix) {
    if (const auto program = wine_program_path(origin->program, *prefix)) {
      if (auto folder = parent_folder(*program)) folders.push_back(std::move(*folder));
    }
  }
  const auto& working = origin->working_folder;
  if (working && working->is_absolute() && std::ranges::find(folders, *working) == folders.end())
    folders.push_back(*working);
  return folders;
}

}  // namespace

std::optional<FoundClient> find_client(const ConnectorOptions& options) {
  const ProcessList& processes = *options.processes;
  // Every process that could be the client's: those the lockfile search
  // examines and those that tell whether its client runs.
  const auto snapshot = processes.with_name_containing(kClientFamilyName);
  for (const auto& process : snapshot) {
    if (!holds_name(process, kClientProcessName)) continue;
    // Another user's folder is not looked into: its lockfile could be planted.
    if (!owned_by_us(process)) continue;
    if (process.executable && process.name.find(kClientProcessName) != std::string::npos) {
      if (const auto folder = parent_folder(*process.executable)) {
        if (auto found = lockfile_beside(*folder, snapshot, options)) return found;
      }
      continue;
    }
    for (const auto& folder : wine_program_folders(process, options)) {
      if (auto found = lockfile_beside(folder, snapshot, options)) return found;
    }
  }
  for (const auto& path : options.fixed_lockfile_paths) {
    if (auto found = usable_lockfile(path, snapshot, options)) return found;
  }
  return std::nullopt;
}

std::optional<LcuCredentials> find_lockfile_credentials(const ConnectorOptions& options) {
  auto found = find_client(options);
  if (!found) return std::nullopt;
  return std::move(found->credentials);
}

LcuConnector new_connector(ConnectorOptions options) {
  auto port_lost = std::make_shared<std::atomic<bool>>(false);
  // No password goes to, and no answer comes from, a server of another user.
  ConnectionCheck lcu_check = [ours = options.accepted_by_us, port_lost](const TcpConnection& connection) {
    if (ours && ours(connection)) return true;
    log::warn(kConnectorTarget,
              "the League client's port {} was answered by a program of another user: nothing is sent to it",
              connection.server_port);
    port_lost->store(true);
    return false;
  };
  ConnectionCheck live_check = [ours = options.accepted_by_us](const TcpConnection& connection) {
    return ours && ours(connection);
  };
  auto lcu_client = HttpClient::loopback(options.limits, std::move(lcu_check));
  if (!lcu_client) fatal_error("failed to build LCU client");
  auto live_client = HttpClient::loopback(options.limits, std::move(live_check));
  if (!live_client) fatal_error("failed to build live client");
  LcuConnector connector{std::nullopt, std::move(*lcu_client), std::move(*live_client), std::move(options)};
  connector.port_lost = std::move(port_lost);
  return connector;
}

bool try_connect(LcuConnector& connector) {
  auto found = find_client(connector.options);
  // Another client than the one the kept connections were made to (a
  // restart writes a new port and password, or none runs): they go, and the
  // next request connects to the client the lockfile names.
  if (connector.credentials && (!found || connector.credentials != found->credentials))
    connector.lcu_client.drop_connections();
  if (found) {
    // The port was just found held by no other user.
    connector.port_lost->store(false);
    log::info(kConnectorTarget, "LCU connected: port={}, pid={}", found->credentials.port, found->credentials.pid);
    connector.credentials = std::move(found->credentials);
    connector.followed = std::move(found->followed);
    return true;
  }
  if (connector.credentials) log::info(kConnectorTarget, "LCU disconnected");
  connector.credentials.reset();
  connector.followed.reset();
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
