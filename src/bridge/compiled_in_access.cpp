/*
 * Function-local statics are initialised thread-safely at first use; the rule is made from the
 * table, so the table is built first.
 */
#include "bridge/compiled_in_access.hpp"

#include "permissions/access.hpp"

namespace fairwind {

const AccessControl& compiled_in_access() {
  static const AccessControl access = build_access_control();
  return access;
}

const AccessRule& compiled_in_access_rule() {
  static const AccessRule rule(compiled_in_access());
  return rule;
}

}  // namespace fairwind
