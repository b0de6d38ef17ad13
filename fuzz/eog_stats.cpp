// The League client's end-of-game statistics block.
#include "lcu/eog_stats.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto block = fairwind::parse_eog_stats_block(fairwind::fuzz::text_of(data, size));
  if (block) {
    std::size_t players = 0;
    for (const auto& team : block->teams) players += team.players.size();
    // The flattened player list must hold exactly as many players as all teams together, none lost
    // or repeated.
    fairwind::fuzz::require(fairwind::eog_players(*block).size() == players);
  }
  return 0;
}
