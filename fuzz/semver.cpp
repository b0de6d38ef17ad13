// Version texts: what parses is written back in a form that parses to the
// same version, and precedence is a total order.
#include "version/semver.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto fields = fairwind::fuzz::fields_of(fairwind::fuzz::text_of(data, size), 2);
  const auto a = fairwind::SemVer::parse(fields[0]);
  const auto b = fairwind::SemVer::parse(fields[1]);
  if (a) {
    const auto again = fairwind::SemVer::parse(a->to_string());
    fairwind::fuzz::require(again && *again == *a && again->build == a->build);
  }
  if (a && b) fairwind::fuzz::require(((*a <=> *b) < 0) == ((*b <=> *a) > 0));
  return 0;
}
