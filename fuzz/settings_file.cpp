// The settings file that names the update channel.
#include "app/setup.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto channel = fairwind::update_channel_from_text(fairwind::fuzz::text_of(data, size));
  fairwind::fuzz::require(channel == "stable" || channel == "test");
  return 0;
}
