// The League client's answers about the summoner, the game session and the
// game-flow phase; each body goes through all their readers.
#include "fuzz_input.hpp"
#include "json/bounded_parse.hpp"
#include "lcu/phase.hpp"
#include "lcu/riot_ids.hpp"
#include "lcu/session.hpp"
#include "lcu/summoner.hpp"
#include "text/utf8.hpp"

// Each body goes through every reader, and every result is dropped, so only a crash or a broken
// requirement counts as a finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fairwind::fuzz::text_of(data, size);
  (void)fairwind::gameflow_phase_from_text(fairwind::trim_unicode_whitespace(text));
  // The phase reader gets the trimmed raw text, but every reader below needs parsed JSON, so input
  // that the bounded parser refuses ends here.
  const auto body = fairwind::parse_json_bounded_or_discard(text);
  if (body.is_discarded()) return 0;
  if (const auto summoner = fairwind::summoner_from_json(body)) (void)fairwind::summoner_display_name(*summoner);
  (void)fairwind::session_game_id_from_json(body);
  // A Riot ID that the reader returns is never empty.
  if (const auto name = fairwind::riot_id_from_summoner_json(body)) fairwind::fuzz::require(!name->empty());
  if (const auto seats = fairwind::session_seats_from_json(body)) {
    for (const auto& seat : *seats) {
      // A seat must carry a name or a PUUID, and the team look-up runs with the seat's PUUID even
      // when it is empty.
      fairwind::fuzz::require(!seat.name.empty() || !seat.puuid.empty());
      (void)fairwind::session_team_of(body, seat.puuid);
    }
  }
  if (const auto players = fairwind::session_players_from_json(body)) {
    // Players, unlike seats, must always have a name.
    for (const auto& player : *players) fairwind::fuzz::require(!player.name.empty());
  }
  return 0;
}
