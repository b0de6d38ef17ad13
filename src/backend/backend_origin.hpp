// Where the page's bearer token may go. A page hands the back end's address
// with the token, and a page that was fooled (or a script injected into it)
// could name any server; so the token goes only to the platform: https on the
// production domain or one of its subdomains, or, in a build whose windows
// load a loopback origin, to that origin's host over its own scheme.
#pragma once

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

// Whether `url` (a base or a whole endpoint address) may receive the token;
// the error text says why not, without repeating more than the host. An
// address with a query or a fragment is refused: the endpoints' paths are
// appended to it.
[[nodiscard]] std::expected<void, std::string> check_backend_url(std::string_view url, const BackendTrust& trust);
[[nodiscard]] std::expected<void, std::string> check_backend_url(std::string_view url);

// Whether an id that a page names its match or scrim by can stand as one
// segment of the back end's addresses: "." and ".." cannot, also written with
// percent escapes ("%2E%2E"), which address parsers read as the dots.
[[nodiscard]] std::expected<void, std::string> check_backend_id(std::string_view id);

// A page's request record whose `id` member goes into the back end's
// addresses, refused with a clear text when it cannot stand there.
template <typename Request>
[[nodiscard]] std::expected<Request, std::string> with_usable_id(std::expected<Request, std::string> request,
                                                                 std::string_view field, std::string Request::*id) {
  if (!request) return request;
  if (auto usable = check_backend_id((*request).*id); !usable)
    return std::unexpected("field \"" + std::string(field) + "\" is refused: " + usable.error());
  return request;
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
