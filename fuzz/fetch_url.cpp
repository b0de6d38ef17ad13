// Addresses the program fetches: whatever the check accepts, libcurl, our URL
// parser and the text itself read alike.
#include "fuzz_input.hpp"
#include "tests/support/fetch_url_agreement.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fairwind::fuzz::require(!fairwind::test::fetch_url_disagreement(fairwind::fuzz::text_of(data, size)));
  return 0;
}
