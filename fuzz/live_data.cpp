// The game's live data answer, as the connector reads it.
#include "fuzz_input.hpp"
#include "json/bounded_parse.hpp"
#include "lcu/live_data.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto body = fairwind::parse_json_bounded_or_discard(fairwind::fuzz::text_of(data, size));
  if (!body.is_discarded()) (void)fairwind::live_game_data_from_json(body);
  return 0;
}
