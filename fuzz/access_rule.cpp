// The access rule over the compiled-in table: command name, window label and
// page address, one a line.
#include "fuzz_input.hpp"
#include "permissions/access.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fairwind::AccessControl access = fairwind::build_access_control();
  const auto fields = fairwind::fuzz::fields_of(fairwind::fuzz::text_of(data, size), 3);
  for (const bool local : {false, true}) {
    const auto decided = fairwind::check_access(access, fields[0], fields[1], fields[1], fields[2], local);
    if (!decided)
      fairwind::fuzz::require(decided.error() == "Command " + std::string(fields[0]) + " not allowed by ACL");
  }
  return 0;
}
