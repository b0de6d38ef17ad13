// The League client's lockfile.
#include "fuzz_input.hpp"
#include "lcu/lockfile.hpp"
#include "log/log.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    fairwind::log::set_sink([](fairwind::log::Level, std::string_view, std::string_view) {});
    return true;
  }();
  (void)quiet;
  (void)fairwind::parse_lockfile(fairwind::fuzz::text_of(data, size), "C:\\Riot Games\\League of Legends\\lockfile");
  return 0;
}
