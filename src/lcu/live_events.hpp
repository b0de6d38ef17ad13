// Reading the game's event log ("events" of the live data, its list under
// "Events"), which the objective counts and the one-versus-one check share.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "lcu/live_data.hpp"

namespace fairwind {

// The entries of the event log's "Events" list, or null when there is none.
[[nodiscard]] const std::vector<LiveEvent>* live_event_list(const std::optional<LiveEventLog>& events);

// The game names a turret "TurretKilled" and an inhibitor "InhibKilled";
// the other names stand for the same events.
[[nodiscard]] bool is_turret_kill(std::string_view event_name);
[[nodiscard]] bool is_inhibitor_kill(std::string_view event_name);

// The team (1 for ORDER, 2 for CHAOS) that owns a structure, read from its
// id in every naming the game has used: "Turret_T1_C_05_A" and
// "Barracks_T1_L1", "Turret_T100_L2_P3_<n>" and "Inhib_T100_L1_P1_<n>",
// "Turret_TOrder_<...>"; T2, T200 and TChaos are the other team's. Nothing
// for an id of another form.
[[nodiscard]] std::optional<int> structure_owner_team(std::string_view structure_id);

// Whether an event's killer is this player, ignoring ASCII case. The game
// names killers by the game name of their Riot ID ("Smolder Fan") while the
// player list holds the whole Riot ID ("Smolder Fan#EUW"): the killer may be
// the summoner name, the Riot ID's game name, or the summoner name's part
// before "#".
[[nodiscard]] bool killer_is(std::string_view killer, std::string_view summoner_name,
                             const std::optional<std::string>& riot_id_game_name);
[[nodiscard]] bool killer_is(std::string_view killer, const LivePlayer& player);

}  // namespace fairwind
