// The League client's lockfile.
#include "lcu/lockfile.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fairwind::fuzz::silence_log();
  (void)fairwind::parse_lockfile(fairwind::fuzz::text_of(data, size), "C:\\Riot Games\\League of Legends\\lockfile");
  return 0;
}
