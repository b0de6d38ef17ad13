// The JSON reader for everything from outside: bad or too deeply nested
// input is refused, and what it accepts can be written and read back.
#include "fuzz_input.hpp"
#include "json/bounded_parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value = fairwind::parse_json_bounded_or_discard(fairwind::fuzz::text_of(data, size), 64);
  if (value.is_discarded()) return 0;
  const std::string written = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  fairwind::fuzz::require(!fairwind::parse_json_bounded_or_discard(written, 64).is_discarded());
  return 0;
}
