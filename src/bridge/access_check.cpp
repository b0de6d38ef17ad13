#include "bridge/access_check.hpp"

#include "permissions/access.hpp"

namespace fairwind {

AccessCheck program_access_check(const AccessControl& access) {
  return [&access](std::string_view key, std::string_view window, std::string_view webview, std::string_view url,
                   bool local) -> Status { return check_access(access, key, window, webview, url, local); };
}

const AccessControl& compiled_in_access() {
  static const AccessControl access = build_access_control();
  return access;
}

AccessCheck compiled_in_access_check() { return program_access_check(compiled_in_access()); }

}  // namespace fairwind
