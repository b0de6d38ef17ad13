// The requests to the League client's local interface.
#include <fmt/format.h>

#include "lcu/connector.hpp"

#include "json/bounded_parse.hpp"
#include "lcu/phase.hpp"
#include "log/log.hpp"
#include "text/utf8.hpp"

namespace fairwind {

namespace {

// This is the error text for when the connector has no credentials and no request could be built.
constexpr std::string_view kNotConnected = "LCU not connected";

// A GET on the client's interface. Every failure (no credentials, a transport error, or a status
// that is not a success) collapses to nullopt, so callers cannot tell these cases apart.
std::optional<HttpResponse> get_ok(const LcuConnector& connector, std::string_view path) {
  const auto request = authorised_lcu_request(connector, HttpRequest::get(std::string(path)));
  if (!request) return std::nullopt;
  auto response = connector.lcu_client.send(*request);
  if (!response || !is_success(response->status)) return std::nullopt;
  return std::move(*response);
}

// This uses the bounded parser's non-throwing form. A discarded value, which marks input the
// parser rejected, becomes nullopt.
std::optional<nlohmann::json> parse_json(std::string_view body) {
  auto value = parse_json_bounded_or_discard(body);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// "<status> <body>", the tail of the lobby, invite and friends error texts.
std::string status_and_body(const HttpResponse& response) {
  // to_utf8_lossy keeps a body with invalid bytes printable inside the error text.
  return fmt::format("{} {}", status_text(response.status), to_utf8_lossy(response.body));
}

// A POST of a JSON body whose failures read as three distinct texts: not connected, "LCU request:
// <error>" for a transport error, or the prefix and the status and body, such as "LCU lobby:
// <status> <body>".
std::expected<void, std::string> post_expecting_success(const LcuConnector& connector, std::string_view path,
                                                        std::string body, std::string_view failure_prefix) {
  const auto request = authorised_lcu_request(connector, HttpRequest::post_json(std::string(path), std::move(body)));
  if (!request) return std::unexpected(std::string(kNotConnected));
  const auto response = connector.lcu_client.send(*request);
  if (!response) return std::unexpected(fmt::format("LCU request: {}", response.error()));
  if (!is_success(response->status)) {
    return std::unexpected(fmt::format("{}: {}", failure_prefix, status_and_body(*response)));
  }
  return {};
}

}  // namespace

std::optional<HttpRequest> authorised_lcu_request(const LcuConnector& connector, HttpRequest request) {
  const auto base = lcu_base_url(connector);
  if (!base) return std::nullopt;
  auto authorization = auth_header(connector);
  if (!authorization) return std::nullopt;
  request.url = *base + request.url;
  request.authorization = std::move(authorization);
  return request;
}

// Answers none when the request fails, the body is not JSON, or summoner_from_json finds no
// summoner in it.
std::optional<SummonerName> get_current_summoner(const LcuConnector& connector) {
  const auto response = get_ok(connector, "/lol-summoner/v1/current-summoner");
  if (!response) return std::nullopt;
  const auto body = parse_json(response->body);
  if (!body) return std::nullopt;
  return summoner_from_json(*body);
}

std::optional<std::string> fetch_summoner_name(const LcuConnector& connector) {
  const auto summoner = get_current_summoner(connector);
  if (!summoner) return std::nullopt;
  return summoner_display_name(*summoner);
}

// This sends its own request rather than calling get_current_summoner, and reads the puuid
// straight from the parsed body.
std::optional<std::string> fetch_summoner_puuid(const LcuConnector& connector) {
  const auto response = get_ok(connector, "/lol-summoner/v1/current-summoner");
  if (!response) return std::nullopt;
  const auto body = parse_json(response->body);
  if (!body) return std::nullopt;
  return summoner_puuid_from_json(*body);
}

// Unlike get_ok, this logs transport errors and failed statuses at debug level before answering
// None.
GameflowPhase fetch_gameflow_phase(const LcuConnector& connector) {
  const auto request = authorised_lcu_request(connector, HttpRequest::get("/lol-gameflow/v1/gameflow-phase"));
  if (!request) return GameflowPhase::None;
  const auto response = connector.lcu_client.send(*request);
  if (!response) {
    log::debug(kConnectorTarget, "gameflow-phase error: {}", response.error());
    return GameflowPhase::None;
  }
  if (!is_success(response->status)) {
    log::debug(kConnectorTarget, "gameflow-phase: status={}", status_text(response->status));
    return GameflowPhase::None;
  }
  // The body is trimmed of Unicode white space before it is mapped to a phase.
  return gameflow_phase_from_text(trim_unicode_whitespace(response->body));
}

std::optional<nlohmann::json> get_gameflow_session(const LcuConnector& connector) {
  const auto response = get_ok(connector, "/lol-gameflow/v1/session");
  if (!response) return std::nullopt;
  return parse_json(response->body);
}

std::optional<std::vector<SessionPlayer>> get_session_players(const LcuConnector& connector) {
  const auto body = get_gameflow_session(connector);
  if (!body) return std::nullopt;
  // Without a session, the players are absent rather than empty.
  return session_players_from_json(*body);
}

std::string custom_lobby_body(std::string_view lobby_name, std::uint32_t team_size) {
  // nlohmann::json writes object members in byte order, which is the order
  // the client's lobby body is specified in.
  const nlohmann::json body = {
      {"customGameLobby",
       {
           {"configuration",
            {
                {"gameMode", "CLASSIC"},
                {"gameMutator", ""},
                {"gameServerRegion", ""},
                {"mapId", 11},
                {"mutators", {{"id", 1}}},
                {"spectatorPolicy", "AllAllowed"},
                {"teamSize", team_size},
            }},
           {"lobbyName", lobby_name},
           {"lobbyPassword", nullptr},
       }},
      {"isCustom", true},
  };
  // With indent -1 the output is compact. The replace handler turns invalid UTF-8 in lobby_name
  // into U+FFFD instead of throwing.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::expected<void, std::string> create_custom_lobby(const LcuConnector& connector, std::string_view lobby_name,
                                                     std::uint32_t team_size) {
  return post_expecting_success(connector, "/lol-lobby/v2/lobby", custom_lobby_body(lobby_name, team_size),
                                "LCU lobby");
}

// Failures are reported by text rather than as none, so the caller can show why the friends list
// could not be read.
std::expected<std::vector<nlohmann::json>, std::string> get_friends(const LcuConnector& connector) {
  const auto request = authorised_lcu_request(connector, HttpRequest::get("/lol-chat/v1/friends"));
  if (!request) return std::unexpected(std::string(kNotConnected));
  const auto response = connector.lcu_client.send(*request);
  if (!response) return std::unexpected(fmt::format("LCU request: {}", response.error()));
  if (!is_success(response->status)) {
    return std::unexpected(fmt::format("LCU friends: {}", status_and_body(*response)));
  }
  nlohmann::json body;
  try {
    // The throwing bounded parser is used here so that its message reaches the returned error
    // text.
    body = parse_json_bounded(response->body);
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("parse friends: {}", e.what()));
  }
  // A body that parses but is not an array is also an error, and the text names the JSON type that
  // was found, such as "object".
  if (!body.is_array()) {
    return std::unexpected(fmt::format("parse friends: expected a JSON array, found {}", body.type_name()));
  }
  std::vector<nlohmann::json> friends;
  friends.reserve(body.size());
  // Elements are moved out of the parsed body, which is discarded afterwards.
  for (auto& element : body) friends.push_back(std::move(element));
  return friends;
}

std::expected<void, std::string> invite_to_lobby(const LcuConnector& connector,
                                                 std::span<const std::uint64_t> summoner_ids) {
  // The body starts as an explicit array so that an empty span sends [] rather than null. For
  // example, ids 5 and 7 give [{"toSummonerId":5},{"toSummonerId":7}].
  nlohmann::json body = nlohmann::json::array();
  for (const auto id : summoner_ids) body.push_back({{"toSummonerId", id}});
  return post_expecting_success(connector, "/lol-lobby/v2/lobby/invitations", body.dump(), "LCU invite");
}

}  // namespace fairwind
