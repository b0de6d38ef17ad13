/*
 * Reads the live game's event log: it hands out the log's entry list, recognises turret and
 * inhibitor kills under either event name, reads a structure's owning team from its id, and
 * matches an event's killer against a player. The two killer_is overloads share one comparison.
 * The other functions stand alone.
 */
#include "lcu/live_events.hpp"

#include "text/ascii.hpp"

namespace fairwind {

const std::vector<LiveEvent>* live_event_list(const std::optional<LiveEventLog>& events) {
  if (!events || !events->entries) return nullptr;
  return &*events->entries;
}

bool is_turret_kill(std::string_view event_name) { return event_name == "TurretKill" || event_name == "TurretKilled"; }

bool is_inhibitor_kill(std::string_view event_name) {
  return event_name == "InhibitorKill" || event_name == "InhibKilled";
}

std::optional<int> structure_owner_team(std::string_view structure_id) {
  const auto start = structure_id.find('_');
  if (start == std::string_view::npos) return std::nullopt;
  // For "Turret_T100_L2_P3_1" the first '_' is at index 6, so this keeps "T100_L2_P3_1", and the
  // next line cuts it to "T100", which gives team 1. A tail with no further '_', as in
  // "Turret_T2", is kept whole and gives 2.
  std::string_view owner = structure_id.substr(start + 1);
  owner = owner.substr(0, owner.find('_'));
  if (owner == "T1" || owner == "T100" || equals_ignoring_ascii_case(owner, "TOrder")) return 1;
  if (owner == "T2" || owner == "T200" || equals_ignoring_ascii_case(owner, "TChaos")) return 2;
  return std::nullopt;
}

bool killer_is(std::string_view killer, std::string_view summoner_name,
               const std::optional<std::string>& riot_id_game_name) {
  if (equals_ignoring_ascii_case(killer, summoner_name)) return true;
  // An event without a killer names nobody by the game-name forms.
  if (killer.empty()) return false;
  if (riot_id_game_name && equals_ignoring_ascii_case(killer, *riot_id_game_name)) return true;
  // For "Smolder Fan#EUW" this compares the killer against "Smolder Fan". A summoner name without
  // '#' gets no third try.
  const auto hash = summoner_name.find('#');
  return hash != std::string_view::npos && equals_ignoring_ascii_case(killer, summoner_name.substr(0, hash));
}

bool killer_is(std::string_view killer, const LivePlayer& player) {
  return killer_is(killer, player.summoner_name, player.riot_id_game_name);
}

}  // namespace fairwind
