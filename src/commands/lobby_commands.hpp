// The commands that open a custom lobby in the League client and invite
// players into it. A scrim's lobby first asks the back end for the scrim's
// players, so the page learns whom to bring in even when the client is
// missing or refuses the lobby.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/lcu_commands.hpp"
#include "commands/registry.hpp"

namespace fairwind {

inline constexpr std::string_view kScrimLobbyName = "Fairwind Scrim";
inline constexpr std::uint32_t kScrimLobbyTeamSize = 5;

// The scrim whose players the back end is asked for: the same members as
// the request that sets the active scrim.
using CreateScrimLobbyRequest = SetActiveScrimRequest;

struct ScrimLobbyPlayer {
  std::string game_name;  // never empty
  std::string tag_line;   // empty when the back end gave none

  bool operator==(const ScrimLobbyPlayer&) const = default;
};

struct CreateScrimLobbyResponse {
  bool success = false;
  std::optional<std::string> error;
  std::optional<std::vector<ScrimLobbyPlayer>> need_friend;

  bool operator==(const CreateScrimLobbyResponse&) const = default;
};

// {"success":..,"error":..,"needFriend":..}, absent members as null.
std::string serialize_create_scrim_lobby_response(const CreateScrimLobbyResponse& response);

// The back end's player list: a JSON array whose players are objects with an
// optional "gameName" and "tagLine", or [gameName, tagLine] pairs. Players
// without a game name are left out; none left gives none.
std::expected<std::optional<std::vector<ScrimLobbyPlayer>>, std::string> scrim_players_from_body(std::string_view body);

// The lobby size passed to the client: 0 becomes 1, above 5 becomes 5.
std::uint32_t test_lobby_team_size(std::uint32_t requested);

// `create_scrim_lobby`, `lcu_create_test_lobby`, `lcu_invite_to_lobby`.
std::vector<CommandSpec> lobby_commands(std::shared_ptr<const CommandEnv> env);

}  // namespace fairwind
