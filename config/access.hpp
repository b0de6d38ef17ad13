// Permission data: which built-in shell commands each page may invoke.
#pragma once

namespace fairwind {

// Filled by the permission table.
struct AccessControl {};

inline AccessControl build_access_control() { return {}; }

}  // namespace fairwind
