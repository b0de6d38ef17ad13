// The access rule over the compiled-in permission data, for code that runs
// without an application context: the headless shell of the tests, the
// benchmarks and the fuzz targets. The program builds its records once, in
// its context, and its shell takes them from there.
#pragma once

#include "bridge/access_check.hpp"
#include "permissions/records.hpp"

namespace fairwind {

// Built at the first call, once per process.
[[nodiscard]] const AccessControl& compiled_in_access();
[[nodiscard]] const AccessRule& compiled_in_access_rule();
[[nodiscard]] inline AccessCheck compiled_in_access_check() { return compiled_in_access_rule().check(); }
[[nodiscard]] inline const PageOrigins& compiled_in_page_origins() { return compiled_in_access_rule().origins(); }

}  // namespace fairwind
