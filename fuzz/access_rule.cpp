// The access rule over the compiled-in table: command name, window label and
// page address, one a line. The decision from what a document satisfies,
// worked out once when it commits, is the rule's own decision.
#include "bridge/compiled_in_access.hpp"
#include "fuzz_input.hpp"
#include "permissions/access.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fairwind::AccessControl& access = fairwind::compiled_in_access();
  const fairwind::AccessRule& rule = fairwind::compiled_in_access_rule();
  static const fairwind::AccessCheck per_document = rule.check();
  const auto fields = fairwind::fuzz::fields_of(fairwind::fuzz::text_of(data, size), 3);
  for (const bool local : {false, true}) {
    const auto decided = fairwind::check_access(access, fields[0], fields[1], fields[1], fields[2], local);
    if (!decided)
      fairwind::fuzz::require(decided.error() == "Command " + std::string(fields[0]) + " not allowed by ACL");
  }
  const auto page = rule.profile(fields[1], fields[1], fields[2]);
  const fairwind::PageCaller caller{std::string(fields[1]), std::string(fields[1]), std::string(fields[2]), true};
  const bool local = page->origin == fairwind::PageOrigin::Local;
  fairwind::fuzz::require(per_document(fields[0], caller, *page) ==
                          fairwind::check_access(access, fields[0], fields[1], fields[1], fields[2], local));
  return 0;
}
