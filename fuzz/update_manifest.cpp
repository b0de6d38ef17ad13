// The release manifest from the update endpoint.
#include "fuzz_input.hpp"
#include "update/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)fairwind::parse_update_manifest(fairwind::fuzz::text_of(data, size), "linux-x86_64");
  return 0;
}
