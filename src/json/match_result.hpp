// JSON forms of a finished game and its players.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "state/records.hpp"

namespace fairwind {

// The text form, members in declaration order: the payload of
// "lcu:match-result" and the answer of get_match_data.
std::string serialize_match_result(const MatchResult& result);

// The same content as a value, for interfaces that take one (an emitted
// event): its keys then come out in byte order.
nlohmann::json match_result_to_value(const MatchResult& result);

// A float as a value; NaN and the infinities become null.
nlohmann::json float_value(double value);

// A player as a value inside run-time objects (keys in byte order); absent
// optional members are left out, a non-finite gold value becomes null.
nlohmann::json player_stats_to_value(const PlayerStats& player);

}  // namespace fairwind
