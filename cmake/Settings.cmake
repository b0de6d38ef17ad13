# Compile-time settings. They are cache variables so a build can override them
# (-DFAIRWIND_TEST_BACKEND_ORIGIN=http://127.0.0.1:8123 for local development);
# each is validated here so a bad value fails at configure time, not at run time.

set(FAIRWIND_PRODUCTION_DOMAIN "fairwind-cup.gg" CACHE STRING "Host of the production back end (15 characters)")
set(FAIRWIND_TEST_BACKEND_ORIGIN "https://test.fairwind-cup.gg" CACHE STRING "Origin the windows load and the look-ups use")
set(FAIRWIND_IDENTIFIER "gg.fairwind-cup.app" CACHE STRING "Application identifier (reverse-domain, 19 characters)")
set(FAIRWIND_UPDATER_PUBKEY_FILE "${CMAKE_CURRENT_SOURCE_DIR}/config/updater.pub" CACHE FILEPATH
    "Minisign public key that verifies update packages")
set(FAIRWIND_DOMAIN_VERIFICATION_CODE "5f0c2a7e-3b1d-4c8e-9a6f-1e2d3c4b5a69" CACHE STRING
    "Domain verification code served as riot.txt (a UUID)")
set(FAIRWIND_BACKEND_TIMEOUT_SECONDS 30 CACHE STRING
    "Longest wait in seconds for one back-end request (tests make it shorter)")

if(NOT FAIRWIND_BACKEND_TIMEOUT_SECONDS MATCHES "^[0-9]+$" OR FAIRWIND_BACKEND_TIMEOUT_SECONDS LESS 1
   OR FAIRWIND_BACKEND_TIMEOUT_SECONDS GREATER 300)
  message(FATAL_ERROR "FAIRWIND_BACKEND_TIMEOUT_SECONDS must be a whole number of seconds from 1 to 300, got "
                      "'${FAIRWIND_BACKEND_TIMEOUT_SECONDS}'")
endif()

set(_domain "${FAIRWIND_PRODUCTION_DOMAIN}")
string(LENGTH "${_domain}" _len)
if(NOT _len EQUAL 15 OR NOT _domain MATCHES "^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)+$")
  message(FATAL_ERROR "FAIRWIND_PRODUCTION_DOMAIN must be a lower-case host name of 15 characters, got '${_domain}'")
endif()

string(REPLACE "." ";" _labels "${_domain}")
list(REVERSE _labels)
string(REPLACE ";" "." _reversed "${_labels}")
string(LENGTH "${FAIRWIND_IDENTIFIER}" _len)
string(FIND "${FAIRWIND_IDENTIFIER}" "${_reversed}." _at)
if(NOT _len EQUAL 19 OR NOT _at EQUAL 0 OR NOT FAIRWIND_IDENTIFIER MATCHES "^[A-Za-z0-9.-]+\\.[A-Za-z0-9-]+$")
  message(FATAL_ERROR "FAIRWIND_IDENTIFIER must be '${_reversed}.<label>' and 19 characters, got '${FAIRWIND_IDENTIFIER}'")
endif()

# The test origin is an https host under the production domain; for development
# and tests a plain-http loopback origin with a port is accepted too.
set(_origin "${FAIRWIND_TEST_BACKEND_ORIGIN}")
string(REPLACE "." "\\." _domain_re "${_domain}")
if(NOT (_origin MATCHES "^https://([a-z0-9-]+\\.)*${_domain_re}$"
        OR _origin MATCHES "^http://(127\\.0\\.0\\.1|localhost):[0-9]+$"))
  message(FATAL_ERROR "FAIRWIND_TEST_BACKEND_ORIGIN must be https://<host under ${_domain}> "
                      "or http://127.0.0.1:PORT / http://localhost:PORT, without a trailing '/'; got '${_origin}'")
endif()

# The tests' stand-ins for the platform listen on loopback, and the program
# loads pages from and sends a page's token to a loopback address only when
# its test origin is one: with another origin some fifty tests would fail for
# no fault of the program, so that combination is refused.
if(FAIRWIND_BUILD_TESTS AND NOT _origin MATCHES "^http://127\\.0\\.0\\.1:[0-9]+$")
  message(FATAL_ERROR "The tests need the test back-end origin http://127.0.0.1:<port>, and FAIRWIND_TEST_BACKEND_ORIGIN is "
                      "'${_origin}'. Configure the test build with "
                      "-DFAIRWIND_TEST_BACKEND_ORIGIN=http://127.0.0.1:47809 (scripts/test.sh does), "
                      "or leave the tests out (-DFAIRWIND_BUILD_TESTS=OFF, the default).")
endif()

file(STRINGS "${FAIRWIND_UPDATER_PUBKEY_FILE}" _pub_lines)
list(LENGTH _pub_lines _n)
file(READ "${FAIRWIND_UPDATER_PUBKEY_FILE}" _pub_hex HEX)
string(LENGTH "${_pub_hex}" _pub_hex_len)
math(EXPR _pub_bytes "${_pub_hex_len} / 2")
math(EXPR _b64_len "(${_pub_bytes} + 2) / 3 * 4")
list(GET _pub_lines 0 _comment)
if(NOT _n EQUAL 2 OR NOT _comment MATCHES "^untrusted comment: " OR NOT _b64_len EQUAL 152)
  message(FATAL_ERROR "FAIRWIND_UPDATER_PUBKEY_FILE must be a minisign public key file "
                      "(comment line, key line) whose Base64 form is 152 characters")
endif()
list(GET _pub_lines 1 _keyline)
if(NOT _keyline MATCHES "^RW[A-Za-z0-9+/]+=*$")
  message(FATAL_ERROR "FAIRWIND_UPDATER_PUBKEY_FILE: second line is not a minisign key")
endif()
configure_file("${FAIRWIND_UPDATER_PUBKEY_FILE}" "${CMAKE_CURRENT_BINARY_DIR}/updater.pub" COPYONLY)

# CMake's regular expressions have no {n} counts: check the shape and the length.
string(LENGTH "${FAIRWIND_DOMAIN_VERIFICATION_CODE}" _len)
if(NOT _len EQUAL 36 OR NOT FAIRWIND_DOMAIN_VERIFICATION_CODE MATCHES
   "^[0-9a-f]+-[0-9a-f]+-[0-9a-f]+-[0-9a-f]+-[0-9a-f]+$"
   OR NOT FAIRWIND_DOMAIN_VERIFICATION_CODE MATCHES "^........-....-....-....-............$")
  message(FATAL_ERROR "FAIRWIND_DOMAIN_VERIFICATION_CODE must be a lower-case UUID")
endif()

set(FAIRWIND_GENERATED_DIR "${CMAKE_CURRENT_BINARY_DIR}/generated")
set(FAIRWIND_UPDATER_PUBKEY_TEXT "${_comment}\n${_keyline}\n")
string(REPLACE "\n" "\\n" FAIRWIND_UPDATER_PUBKEY_ESCAPED "${FAIRWIND_UPDATER_PUBKEY_TEXT}")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/settings.hpp.in ${FAIRWIND_GENERATED_DIR}/fairwind/settings.hpp @ONLY)
