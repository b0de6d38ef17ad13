// Page addresses: our URL parser, which reads them for the access rule and
// the page-origin rule. What it accepts it writes back in a form that reads
// the same.
#include "bridge/page_bridge.hpp"
#include "fuzz_input.hpp"
#include "url/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fairwind::fuzz::text_of(data, size);
  (void)fairwind::classify_page_url(text);
  const auto url = fairwind::Url::parse(text);
  if (!url) return 0;
  const auto again = fairwind::Url::parse(url->href());
  fairwind::fuzz::require(again && *again == *url);
  return 0;
}
