/*
 * Names the nameless session seats by asking the League client's summoner endpoint for each puuid.
 * name_session_seats walks the seats and reuses answers held in the caller's RiotIdCache.
 * Otherwise it calls get_riot_id_by_puuid, which builds the authorised request, sends it, and
 * hands the parsed body to riot_id_from_summoner_json. Only answers are cached, and an empty
 * answer counts as one, so only failures are asked again later.
 */
#include "lcu/riot_ids.hpp"

#include "json/bounded_parse.hpp"
#include "lcu/connector.hpp"
#include "log/log.hpp"
#include "net/fetch_url.hpp"
#include "url/url.hpp"

namespace fairwind {

namespace {

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::string> riot_id_from_summoner_json(const nlohmann::json& body) {
  const nlohmann::json* summoner = &body;
  // Only a list with exactly one element stands for a summoner. An empty or longer list gives
  // nothing.
  if (body.is_array()) {
    if (body.size() != 1) return std::nullopt;
    summoner = &body[0];
  }
  if (!summoner->is_object()) return std::nullopt;
  if (const auto* visibility = member(*summoner, "nameVisibilityType");
      visibility != nullptr && visibility->is_string() && visibility->get_ref<const std::string&>() == "HIDDEN") {
    return std::nullopt;
  }
  const auto* game_name = member(*summoner, "gameName");
  if (game_name == nullptr || !game_name->is_string() || game_name->get_ref<const std::string&>().empty())
    return std::nullopt;
  std::string name = game_name->get<std::string>();
  // For gameName "Smolder Fan" and tagLine "EUW" the result is "Smolder Fan#EUW". A missing or
  // empty tag line leaves "Smolder Fan".
  if (const auto* tag = member(*summoner, "tagLine");
      tag != nullptr && tag->is_string() && !tag->get_ref<const std::string&>().empty()) {
    name += "#";
    name += tag->get_ref<const std::string&>();
  }
  return name;
}

std::expected<std::optional<std::string>, RiotIdLookupFailure> get_riot_id_by_puuid(const LcuConnector& connector,
                                                                                    std::string_view puuid) {
  const auto request =
      authorised_lcu_request(connector, HttpRequest::get("/lol-summoner/v2/summoners/puuid/" + path_segment(puuid)));
  // Without credentials the failure is marked unanswered, so name_session_seats sends no further
  // request in this call.
  if (!request) return std::unexpected(RiotIdLookupFailure{"LCU not connected", true});
  // An address that cannot be sent as it stands (a puuid of dots) is this
  // seat's alone: the client was not asked, and the others still can be.
  if (auto url = FetchUrl::parse(request->url); !url) return std::unexpected(RiotIdLookupFailure{url.error()});
  const auto response = connector.lcu_client.send(*request);
  if (!response) return std::unexpected(RiotIdLookupFailure{response.error(), true});
  // A 404 is an answer, not a failure: the empty name is cached, and the puuid is not asked again
  // with this cache.
  if (response->status == 404) return std::optional<std::string>();
  // Other failing statuses and bad bodies are not marked unanswered, so the remaining seats are
  // still asked.
  if (!is_success(response->status)) return std::unexpected(RiotIdLookupFailure{status_text(response->status)});
  const auto body = parse_json_bounded_or_discard(response->body);
  if (body.is_discarded()) return std::unexpected(RiotIdLookupFailure{"an answer that is no JSON"});
  return riot_id_from_summoner_json(body);
}

std::vector<SessionPlayer> name_session_seats(const LcuConnector& connector, RiotIdCache& cache,
                                              const std::vector<SessionSeat>& seats) {
  std::size_t asked = 0;
  bool client_answers = true;
  std::vector<SessionPlayer> players;
  for (const auto& seat : seats) {
    if (!seat.name.empty()) {
      players.push_back({seat.name, seat.team});
      continue;
    }
    if (seat.puuid.empty()) continue;
    auto known = cache.names.find(seat.puuid);
    // asked counts every request sent, failed ones included, up to kMaxRiotIdLookups. Uncached
    // seats beyond the cap, or after the client stops answering, are left out of this call and
    // asked on a later one.
    if (known == cache.names.end() && client_answers && asked < kMaxRiotIdLookups) {
      ++asked;
      auto answer = get_riot_id_by_puuid(connector, seat.puuid);
      if (answer) {
        known = cache.names.emplace(seat.puuid, std::move(*answer)).first;
      } else {
        // The puuid stays out of the log: it names a player.
        log::debug(kConnectorTarget, "summoner by puuid failed: {}", answer.error().error);
        client_answers = !answer.error().unanswered;
      }
    }
    // A seat is listed only with a cached non-empty answer, so hidden names, 404s and failed
    // look-ups all drop it.
    if (known != cache.names.end() && known->second) players.push_back({*known->second, seat.team});
  }
  return players;
}

}  // namespace fairwind
