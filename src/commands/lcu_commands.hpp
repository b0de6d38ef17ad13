// The commands that tell the pages about the League client: the status the
// watcher stored, the phase and the summoner name; the active scrim; and the
// two questions asked of the client directly, the current summoner and the
// friends list.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/registry.hpp"
#include "lcu/phase.hpp"
#include "state/app_state.hpp"

namespace fairwind {

// The status as get_lcu_status answers it. Unlike the watcher's event, a
// stored phase other than None counts as connected as well as stored
// credentials.
LcuStatus lcu_status_of(const AppState& state);

struct SetActiveScrimRequest {
  std::string scrim_id;
  Secret auth_token;
  std::string backend_url;
};

template <>
struct ArgReader<SetActiveScrimRequest> {
  static std::expected<SetActiveScrimRequest, std::string> read(const nlohmann::json& value);
};

// The Riot ID of the signed-in summoner; written with snake_case keys.
struct CurrentSummonerInfo {
  std::string game_name;
  std::string tag_line;

  bool operator==(const CurrentSummonerInfo&) const = default;
};

std::string serialize_current_summoner_info(const CurrentSummonerInfo& info);

struct LcuFriend {
  std::string game_name;
  std::string tag_line;
  std::string availability;
  std::optional<std::uint64_t> summoner_id;

  bool operator==(const LcuFriend&) const = default;
};

// One element of the client's friends list, with defaults for what is missing
// or of another type. The running client names the tag line "gameTag"; it is
// taken when "tagLine" is not a text.
LcuFriend friend_from_value(const nlohmann::json& value);

// [{"gameName":..,"tagLine":..,"availability":..,"summonerId":..}, ...]
std::string serialize_friends(const std::vector<LcuFriend>& friends);

// `get_lcu_status`, `get_gameflow_phase`, `get_summoner_name`,
// `set_active_scrim`, `clear_active_scrim`, `get_lcu_current_summoner`,
// `lcu_get_friends`.
std::vector<CommandSpec> lcu_commands(std::shared_ptr<const CommandEnv> env);

}  // namespace fairwind
