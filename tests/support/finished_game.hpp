// A finished game as the end-of-game step builds it, without players: the
// shape the result commands and the back-end submission tests start from.
#pragma once

#include <chrono>
#include <cstdint>

#include "results/match_result.hpp"

namespace fairwind::test {

inline MatchResult finished_game(std::uint64_t id, bool win = true) {
  using namespace std::chrono;
  MatchResult r;
  r.game_id = id;
  r.win = win;
  r.kda = {3, 1, 7};
  r.game_mode = "CLASSIC";
  r.game_duration = 1834.0;
  r.champion_name = "Ahri";
  r.timestamp = sys_days{year{2025} / 3 / 1} + hours{18} + minutes{4} + seconds{5} + milliseconds{5};
  return r;
}

}  // namespace fairwind::test
