// JSON forms of a finished game and its players, and the float rule that every
// writer of result content follows.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "state/records.hpp"

namespace fairwind {

// A float as a value: non-finite ones become null, so a run-time object holds
// what its text will say (and compares equal to what a reader makes of it).
nlohmann::json float_value(double value);

// The text form, members in declaration order: the payload of
// "lcu:match-result" and the answer of get_match_data.
std::string serialize_match_result(const MatchResult& result);

// The same content as a value, for interfaces that take one (an emitted
// event): its keys then come out in byte order.
nlohmann::json match_result_to_value(const MatchResult& result);

// A player as a value inside run-time objects (keys in byte order); absent
// optional members are left out, a non-finite gold value becomes null.
nlohmann::json player_stats_to_value(const PlayerStats& player);

}  // namespace fairwind
