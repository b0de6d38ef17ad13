/*
 * Implements the lobby commands. A scrim lobby first fetches the scrim's players from the back end
 * with the request's token and parses them into ScrimLobbyPlayer values. It then tries to open a
 * five-player custom lobby and reports success or the client's error alongside those players. Test
 * lobbies and invites go straight to a fresh connector. A transport failure or an unreadable
 * player list becomes a command error, while a refusing status from the back end is answered as an
 * unsuccessful response body.
 */
#include "commands/lobby_commands.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "backend/backend_request.hpp"
#include "backend/endpoints.hpp"
#include "json/bounded_parse.hpp"
#include "json/object_writer.hpp"
#include "lcu/connector.hpp"
#include "text/utf8.hpp"

namespace fairwind {
namespace {

// A member that may be absent or null, else must be a text.
std::expected<std::optional<std::string>, std::string> optional_text(const nlohmann::json* value,
                                                                     std::string_view name) {
  // Absent and JSON null are both treated as no value, which the caller turns into empty text.
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) return std::unexpected(fmt::format("invalid type for `{}`, expected a string", name));
  return value->get<std::string>();
}

std::expected<ScrimLobbyPlayer, std::string> player_from(const nlohmann::json& value, std::size_t index) {
  const nlohmann::json* game_name = nullptr;
  const nlohmann::json* tag_line = nullptr;
  if (value.is_object()) {
    if (auto it = value.find("gameName"); it != value.end()) game_name = &*it;
    if (auto it = value.find("tagLine"); it != value.end()) tag_line = &*it;
  } else if (value.is_array()) {
    // The pair form must have exactly two elements, e.g. ["A","EUW"]; ["A"] fails with length 1.
    if (value.size() != 2)
      return std::unexpected(fmt::format("player {}: invalid length {}, expected 2 elements", index, value.size()));
    game_name = &value[0];
    tag_line = &value[1];
  } else {
    return std::unexpected(fmt::format("player {}: invalid type, expected an object or a pair", index));
  }
  // The game name is checked first, so a player with both members mistyped reports only the game
  // name.
  auto name = optional_text(game_name, "gameName");
  if (!name) return std::unexpected(fmt::format("player {}: {}", index, name.error()));
  auto tag = optional_text(tag_line, "tagLine");
  if (!tag) return std::unexpected(fmt::format("player {}: {}", index, tag.error()));
  return ScrimLobbyPlayer{name->value_or(""), tag->value_or("")};
}

std::string serialize_player(const ScrimLobbyPlayer& player) {
  return json::ObjectWriter().text("gameName", player.game_name).text("tagLine", player.tag_line).finish();
}

CreateScrimLobbyResponse create_scrim_lobby_with(const CommandEnv& env,
                                                 std::optional<std::vector<ScrimLobbyPlayer>> need_friend) {
  const auto connector = connect_to_client(env);
  // Every outcome carries need_friend through unchanged; only success and error differ.
  if (!connector) return {false, std::string(kStartTheClient), std::move(need_friend)};
  if (auto lobby = create_custom_lobby(*connector, kScrimLobbyName, kScrimLobbyTeamSize); !lobby)
    return {false, std::move(lobby.error()), std::move(need_friend)};
  return {true, std::nullopt, std::move(need_friend)};
}

CommandAnswer create_scrim_lobby(const CommandEnv& env, const CreateScrimLobbyRequest& req) {
  const std::string url = scrim_players_url(req.backend_url, req.scrim_id);
  const auto response = get_backend(env.backend, url, req.auth_token);
  // A failed request is a command error, not a response body.
  if (!response) return std::unexpected(fmt::format("Запрос к серверу: {}", response.error()));
  // A refusing status is answered as an unsuccessful response whose error holds the status text
  // and the body decoded leniently as UTF-8, with needFriend left null.
  if (!is_success(response->status)) {
    const auto refused = CreateScrimLobbyResponse{
        false, fmt::format("Сервер вернул {}: {}", status_text(response->status), to_utf8_lossy(response->body)),
        std::nullopt};
    return JsonText(serialize_create_scrim_lobby_response(refused));
  }
  auto players = scrim_players_from_body(response->body);
  if (!players) return std::unexpected(fmt::format("Ответ сервера: {}", players.error()));
  // The lobby is attempted only after the player list parsed, and it is still attempted when no
  // named players were left.
  return JsonText(serialize_create_scrim_lobby_response(create_scrim_lobby_with(env, std::move(*players))));
}

CommandAnswer lcu_create_test_lobby(const CommandEnv& env, std::uint32_t team_size, const std::string& lobby_name) {
  const auto connector = connect_to_client(env);
  if (!connector) return std::unexpected(std::string(kStartTheClient));
  if (auto lobby = create_custom_lobby(*connector, lobby_name, test_lobby_team_size(team_size)); !lobby)
    return std::unexpected(std::move(lobby.error()));
  return nullptr;
}

CommandAnswer lcu_invite_to_lobby(const CommandEnv& env, const std::vector<std::uint64_t>& summoner_ids) {
  const auto connector = connect_to_client(env);
  if (!connector) return std::unexpected(std::string(kStartTheClient));
  if (auto invited = invite_to_lobby(*connector, summoner_ids); !invited)
    return std::unexpected(std::move(invited.error()));
  return nullptr;
}

}  // namespace

std::string serialize_create_scrim_lobby_response(const CreateScrimLobbyResponse& response) {
  return json::ObjectWriter()
      .boolean("success", response.success)
      .optional_text("error", response.error)
      .raw("needFriend", response.need_friend ? json::list_text(*response.need_friend, serialize_player) : "null")
      .finish();
}

std::expected<std::optional<std::vector<ScrimLobbyPlayer>>, std::string> scrim_players_from_body(
    std::string_view body) {
  nlohmann::json value;
  try {
    // Parse failures from the bounded parser arrive as exceptions and are returned as their
    // message text.
    value = parse_json_bounded(body);
  } catch (const std::exception& e) {
    return std::unexpected(e.what());
  }
  if (!value.is_array())
    return std::unexpected(fmt::format("invalid type {}, expected a list of players", value.type_name()));
  std::vector<ScrimLobbyPlayer> kept;
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto player = player_from(value[i], i);
    if (!player) return std::unexpected(player.error());
    // One malformed player fails the whole list, while a player with an empty or absent game name
    // is just skipped; e.g. [{"tagLine":"X"}] yields no list at all.
    if (!player->game_name.empty()) kept.push_back(std::move(*player));
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

std::uint32_t test_lobby_team_size(std::uint32_t requested) { return std::clamp<std::uint32_t>(requested, 1, 5); }

std::vector<CommandSpec> lobby_commands(std::shared_ptr<const CommandEnv> env) {
  return {
      {"create_scrim_lobby", Runs::Task,
       with_arg<CreateScrimLobbyRequest>(
           "req", [env](const CreateScrimLobbyRequest& req, CommandCall&) { return create_scrim_lobby(*env, req); })},
      {"lcu_create_test_lobby", Runs::Task,
       [env](CommandCall& call) -> CommandAnswer {
         // Team size and lobby name are read in that order, so a call missing both reports the
         // team size.
         auto team_size = call.arg<std::uint32_t>("teamSize");
         if (!team_size) return std::unexpected(team_size.error());
         auto lobby_name = call.arg<std::string>("lobbyName");
         if (!lobby_name) return std::unexpected(lobby_name.error());
         return lcu_create_test_lobby(*env, *team_size, *lobby_name);
       }},
      {"lcu_invite_to_lobby", Runs::Task,
       with_arg<std::vector<std::uint64_t>>(
           "summonerIds",
           [env](const std::vector<std::uint64_t>& ids, CommandCall&) { return lcu_invite_to_lobby(*env, ids); })},
  };
}

}  // namespace fairwind
