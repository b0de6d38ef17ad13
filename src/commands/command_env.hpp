// What the commands are handed besides their call: how a fresh connector
// finds the League client, how back-end clients are built, and where updates
// come from. Production takes the compiled-in settings; tests point each one
// at their fakes.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "backend/backend_request.hpp"
#include "lcu/connector.hpp"
#include "update/updater.hpp"
#include "version/semver.hpp"

namespace fairwind {

struct UpdateSource {
  // Origins without a trailing "/"; the channel "test" chooses the first.
  std::string test_origin;
  std::string production_origin;
  // The configuration's updater settings ({"endpoints": [...], "pubkey": ...});
  // a check replaces only the endpoints.
  nlohmann::json settings;
  SemVer current_version;
  UpdaterOptions options;
};

struct CommandEnv {
  ConnectorOptions connector;
  BackendOptions backend;
  UpdateSource update;
};

// The compiled-in origins, updater settings and version; the system's process
// list, lockfile paths and CAs.
CommandEnv production_command_env();

// The answer when no League client is found.
inline constexpr std::string_view kStartTheClient = "Запустите клиент League of Legends";

// A fresh connector that has found the League client (its connection line is
// logged), or none. Every command that talks to the client makes its own.
std::optional<LcuConnector> connect_to_client(const CommandEnv& env);

}  // namespace fairwind
