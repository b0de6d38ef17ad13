// URL patterns and label globs of the permission data: the first line is a
// URL pattern, the second a glob, the rest an address and a label to match.
#include "permissions/url_pattern.hpp"
#include "fuzz_input.hpp"
#include "permissions/glob.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto fields = fairwind::fuzz::fields_of(fairwind::fuzz::text_of(data, size), 3);
  if (const auto pattern = fairwind::permissions::UrlPattern::compile(fields[0])) {
    (void)pattern->matches(fields[2]);
    // The source text of a compiled pattern is the text it was built from.
    fairwind::fuzz::require(pattern->source() == fields[0]);
  }
  if (const auto glob = fairwind::permissions::GlobPattern::compile(fields[1])) (void)glob->matches(fields[2]);
  return 0;
}
