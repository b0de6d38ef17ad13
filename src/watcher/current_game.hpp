// What the watcher keeps of the game being played from one turn to the next,
// so that one game's one-versus-one detections neither repeat within it nor
// reach into the next game. Only the watcher's thread touches it.
#pragma once

#include <cstdint>
#include <optional>

namespace fairwind {

struct CurrentGame {
  // The game-flow session's game id, read on entering InProgress; none when
  // that read failed.
  std::optional<std::uint64_t> game_id;
  // The live game clock of the last turn. It runs backwards when a new game
  // has started, and also when the client reconnects to the same game.
  std::optional<double> last_game_time;
  // A win-condition report of this game was queued (and so is sent, or was
  // accepted by the back end).
  bool win_report_accepted = false;
  // This game is the one an earlier run reported without an id: its live
  // clock went on from that report's.
  bool continues_unidentified_report = false;
};

}  // namespace fairwind
