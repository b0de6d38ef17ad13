// Page addresses: our URL parser, which reads them for the access rule and
// the page-origin rule. What it accepts it writes back in a form that reads
// the same, and the origin rule calls remote exactly what one of the access
// table's remote patterns admits.
#include <algorithm>

#include "bridge/compiled_in_access.hpp"
#include "fuzz_input.hpp"
#include "permissions/access.hpp"
#include "url/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<fairwind::permissions::UrlPattern> remote =
      fairwind::remote_page_patterns(fairwind::compiled_in_access());
  const auto text = fairwind::fuzz::text_of(data, size);
  const bool admitted =
      std::any_of(remote.begin(), remote.end(), [&](const auto& pattern) { return pattern.matches(text); });
  const auto origin = fairwind::compiled_in_page_origins().classify(text);
  fairwind::fuzz::require(admitted == (origin == fairwind::PageOrigin::Remote));
  const auto url = fairwind::Url::parse(text);
  if (!url) return 0;
  const auto again = fairwind::Url::parse(url->href());
  fairwind::fuzz::require(again && *again == *url);
  return 0;
}
