// The commands with which the page sets and clears its bracket and
// one-versus-one matches, reads the series score and the pending result, and
// submits that result by hand.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/registry.hpp"
#include "state/records.hpp"
#include "state/secret.hpp"

namespace fairwind {

// The "req" of `set_active_match` and `set_active_1v1_match`.
struct SetActiveMatchRequest {
  std::string match_id;
  std::string tournament_id;
  Secret auth_token;
  std::string backend_url;
  std::optional<std::uint32_t> best_of;  // absent or null: none
};

template <>
struct ArgReader<SetActiveMatchRequest> {
  static std::expected<SetActiveMatchRequest, std::string> read(const nlohmann::json& value);
};

// The stored match: a series without a best-of count is a single game.
ActiveMatch active_match_from(SetActiveMatchRequest request);

// The "req" of `submit_match_result`.
struct SubmitMatchResultRequest {
  std::string tournament_id;  // required, not used: the page decides where the result goes
  std::string match_id;
  Secret auth_token;
  std::string backend_url;
};

template <>
struct ArgReader<SubmitMatchResultRequest> {
  static std::expected<SubmitMatchResultRequest, std::string> read(const nlohmann::json& value);
};

// `set_active_match`, `clear_active_match`, `set_active_1v1_match`,
// `clear_active_1v1_match`, `get_series_score`, `get_match_data`,
// `get_result_outbox`, `submit_match_result`.
std::vector<CommandSpec> match_commands(std::shared_ptr<const CommandEnv> env);

}  // namespace fairwind
