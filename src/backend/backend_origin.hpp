// Where the page's bearer token may go. A page hands the back end's address
// with the token, and a page that was fooled (or a script injected into it)
// could name any server; so the token goes only to the platform: https on the
// production domain or one of its subdomains, or, in a build whose windows
// load a loopback origin, to that origin's host over its own scheme.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "net/http_library.hpp"

namespace fairwind {

struct BackendTrust {
  std::string production_domain;
  // The compiled-in test origin; only a loopback one is trusted beyond the
  // production domain (a test build), an https one lies under the domain.
  std::string test_origin;
};

// The build's own domain and test origin.
[[nodiscard]] BackendTrust compiled_backend_trust();

// The longest back-end address a page may hand over. It is kept with the
// match or scrim (state.json, the outbox): a page's text of megabytes would
// make every later write of them fail.
inline constexpr std::size_t kMaxBackendUrlBytes = 2048;

// Whether `url` (a base or a whole endpoint address) may receive the token;
// the error text says why not, without repeating more than the host. An
// address with a query or a fragment is refused: the endpoints' paths are
// appended to it. On the production domain only https's own port is used,
// as in the windows.
[[nodiscard]] std::expected<void, std::string> check_backend_url(std::string_view url, const BackendTrust& trust);
[[nodiscard]] std::expected<void, std::string> check_backend_url(std::string_view url);

// The longest id a page may name a match, scrim or tournament by. Ids are
// kept with their match (state.json, the outbox) and sent in every report:
// an id of megabytes would make each write of them fail for as long as it
// is set.
inline constexpr std::size_t kMaxIdBytes = 256;

// Whether an id fits the bound above.
[[nodiscard]] std::expected<void, std::string> check_id_length(std::string_view id);

// Whether an id that a page names its match or scrim by can stand as one
// segment of the back end's addresses: "." and ".." cannot, also written with
// percent escapes ("%2E%2E"), which address parsers read as the dots; nor
// can an id longer than the bound.
[[nodiscard]] std::expected<void, std::string> check_backend_id(std::string_view id);

// A page's request record with its `member` checked by `check`, refused with
// a clear text naming the field when the check fails.
template <typename Request>
[[nodiscard]] std::expected<Request, std::string> with_checked_field(
    std::expected<Request, std::string> request, std::string_view field, std::string Request::*member,
    std::expected<void, std::string> (*check)(std::string_view)) {
  if (!request) return request;
  if (auto usable = check((*request).*member); !usable)
    return std::unexpected("field \"" + std::string(field) + "\" is refused: " + usable.error());
  return request;
}

// A page's request record whose `id` member goes into the back end's
// addresses, refused when it cannot stand there (check_backend_id).
template <typename Request>
[[nodiscard]] std::expected<Request, std::string> with_usable_id(std::expected<Request, std::string> request,
                                                                 std::string_view field, std::string Request::*id) {
  return with_checked_field(std::move(request), field, id, check_backend_id);
}

// A page's request record that names a back end, refused with a clear text
// when that back end is not the platform's.
template <typename Request>
[[nodiscard]] std::expected<Request, std::string> with_trusted_backend(std::expected<Request, std::string> request) {
  if (!request) return request;
  if (auto trusted = check_backend_url(request->backend_url); !trusted) {
    if (auto missing = http_library_missing()) return std::unexpected(std::move(*missing));
    return std::unexpected("field \"backendUrl\" is refused: " + trusted.error());
  }
  return request;
}

}  // namespace fairwind
