// Whether the program can make HTTP requests at all: its HTTP library
// (libcurl) is opened when first needed, and when it is missing every request
// fails for that reason, whatever the address. Callers tell the two apart: a
// missing library is no fault of an address or a result, and it is tried
// again now and then (not on every call), so installing it needs no restart.
#pragma once

#include <optional>
#include <string>

namespace fairwind {

// None when the library can be used; otherwise why not ("the HTTP library is
// missing: ...").
[[nodiscard]] std::optional<std::string> http_library_missing();

}  // namespace fairwind
