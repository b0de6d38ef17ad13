// The Riot IDs of a game's players, asked of the League client by puuid:
// current clients list the session's players with empty summoner names and
// only their puuid.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lcu/session.hpp"

namespace fairwind {

struct LcuConnector;

// At most this many look-ups go out in one burst: a game has ten players.
inline constexpr std::size_t kMaxRiotIdLookups = 10;

// The answers of one game, by puuid; an answer without a name is a hidden
// name or a puuid the client does not know, neither of which changes within
// a game. Failures without an answer are not kept, so a later burst asks again.
struct RiotIdCache {
  std::map<std::string, std::optional<std::string>, std::less<>> names;
};

// "gameName#tagLine" (the game name alone for an empty tag line) of the
// client's summoner answer, an object or a list holding one. Nothing when the
// name is hidden (nameVisibilityType "HIDDEN") or the game name is missing or
// empty.
[[nodiscard]] std::optional<std::string> riot_id_from_summoner_json(const nlohmann::json& body);

struct RiotIdLookupFailure {
  std::string error;
  // No answer came at all (refused, timed out): the client is not answering.
  bool unanswered = false;
};

// GET /lol-summoner/v2/summoners/puuid/{puuid}. The value is the client's
// answer (a name, or nothing for a hidden name or a 404). A puuid that makes
// no usable address fails without a request, as answered.
[[nodiscard]] std::expected<std::optional<std::string>, RiotIdLookupFailure> get_riot_id_by_puuid(
    const LcuConnector& connector, std::string_view puuid);

// The session's players under names: a named entry as it stands, a nameless
// one under the Riot ID the client gives for its puuid. Players whose name is
// hidden or whose look-up fails are left out; a puuid is never shown. The
// look-ups run one after another (the client answers on the loopback in
// milliseconds) and stop at the first one that gets no answer at all, so a
// client that hangs costs one request's bound, not ten; a seat whose puuid
// makes no usable address is only passed over.
[[nodiscard]] std::vector<SessionPlayer> name_session_seats(const LcuConnector& connector, RiotIdCache& cache,
                                                            const std::vector<SessionSeat>& seats);

}  // namespace fairwind
