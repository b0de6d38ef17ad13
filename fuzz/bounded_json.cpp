// The JSON readers for everything from outside, the bounded one and the
// strict one: bad or too deeply nested input is refused, and what they accept
// can be written and read back.
#include "fuzz_input.hpp"
#include "json/bounded_parse.hpp"
#include "json/strict_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fairwind::fuzz::text_of(data, size);
  if (const auto strict = fairwind::read_json_strict(text)) {
    const auto converted = fairwind::to_nlohmann_json(*strict);
    fairwind::fuzz::require(!converted.is_discarded());
  }
  const auto value = fairwind::parse_json_bounded_or_discard(text, 64);
  if (value.is_discarded()) return 0;
  const std::string written = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  fairwind::fuzz::require(!fairwind::parse_json_bounded_or_discard(written, 64).is_discarded());
  return 0;
}
