// The game's live data answer, as the connector reads it.
#include "lcu/live_data.hpp"
#include "fuzz_input.hpp"
#include "json/strict_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto body = fairwind::read_json_strict(fairwind::fuzz::text_of(data, size));
  if (body) (void)fairwind::live_game_data_from_json(*body);
  return 0;
}
