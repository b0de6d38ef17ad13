// The back end's answer to the Discord-name look-up of the overlay, and the
// overlay list built from it.
#include "fuzz_input.hpp"
#include "json/bounded_parse.hpp"
#include "overlay/resolver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<fairwind::OverlayEntry> entries{
      {"Me#EUW", "ORDER"}, {"Other#NA1", "CHAOS"}, {"", "ORDER"}, {"Third#EUW", "order"}};
  const auto body = fairwind::parse_json_bounded_or_discard(fairwind::fuzz::text_of(data, size));
  if (body.is_discarded()) return 0;
  const auto results = fairwind::discord_lookup_results_from_json(body);
  if (!results) return 0;
  // Every entry is shown, with a name or its Riot ID.
  fairwind::fuzz::require(fairwind::build_overlay_players(entries, *results).size() == entries.size());
  return 0;
}
