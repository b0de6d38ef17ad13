/*
 * Builds the production command environment from the compiled-in settings, and hands each command
 * its own client connector, which is kept only when its first connection attempt succeeds.
 */
#include "commands/command_env.hpp"

#include "context/app_config.hpp"
#include "fairwind/settings.hpp"

namespace fairwind {

CommandEnv production_command_env() {
  CommandEnv env;
  env.update.test_origin = settings::test_backend_origin;
  env.update.production_origin = settings::production_backend_origin;
  env.update.settings = updater_settings(settings::production_domain, settings::updater_public_key_file);
  // The compiled-in version text is checked when the context is built.
  env.update.current_version = SemVer::parse(kVersionText).value_or(SemVer{});
  return env;
}

std::optional<LcuConnector> connect_to_client(const CommandEnv& env) {
  auto connector = new_connector(env.connector);
  // A failed attempt drops the connector, so callers never get an unconnected one.
  if (!try_connect(connector)) return std::nullopt;
  return connector;
}

}  // namespace fairwind
