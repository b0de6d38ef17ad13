#include "backend/backend_origin.hpp"

#include <fmt/format.h>

#include "backend/backend_request.hpp"
#include "fairwind/settings.hpp"
#include "net/fetch_url.hpp"
#include "net/http_library.hpp"
#include "text/ascii.hpp"
#include "url/url.hpp"

namespace fairwind {

BackendTrust compiled_backend_trust() { return {settings::production_domain, settings::test_backend_origin}; }

std::expected<void, std::string> check_backend_url(std::string_view url, const BackendTrust& trust) {
  if (url.size() > kMaxBackendUrlBytes)
    return std::unexpected(fmt::format("not a usable address: longer than {} bytes", kMaxBackendUrlBytes));
  // Without the HTTP library no address can be read: that is not the address's fault.
  if (auto missing = http_library_missing()) return std::unexpected(std::move(*missing));
  auto parsed = FetchUrl::parse(url);
  if (!parsed) return std::unexpected(fmt::format("not a usable address: {}", parsed.error()));
  // Every endpoint's path is appended to the address: after a query or a
  // fragment it would be sent as part of them, to the wrong place.
  if (url.find_first_of("?#") != std::string_view::npos)
    return std::unexpected("not a usable address: a back end's address has no query (\"?\") or fragment (\"#\")");
  const std::string& host = parsed->host();
  const std::string_view domain = trust.production_domain;
  const bool on_domain =
      !host_has_empty_label(host) && (host == domain || (host.size() > domain.size() + 1 && host.ends_with(domain) &&
                                                         host[host.size() - domain.size() - 1] == '.'));
  // The windows take the platform's pages on https's own port only; the
  // token goes nowhere else on the domain either.
  const bool default_port = Url::default_port(parsed->scheme()) == parsed->port();
  if (parsed->scheme() == "https" && on_domain && default_port) return {};
  // A test build's loopback back end listens where its tests put it: the
  // origin's scheme and host, on any port.
  if (auto test = FetchUrl::parse(trust.test_origin); test && test->is_loopback()) {
    if (parsed->scheme() == test->scheme() && host == test->host()) return {};
  }
  return std::unexpected(fmt::format("{}://{}{} is not the platform's back end (https on {})", parsed->scheme(),
                                     printable_for_log(host), default_port ? "" : fmt::format(":{}", parsed->port()),
                                     domain));
}

std::expected<void, std::string> check_id_length(std::string_view id) {
  if (id.size() > kMaxIdBytes) return std::unexpected(fmt::format("an id is at most {} bytes long", kMaxIdBytes));
  return {};
}

std::expected<void, std::string> check_backend_id(std::string_view id) {
  if (auto bounded = check_id_length(id); !bounded) return bounded;
  // Each decoding that changes the text shortens it, so this ends.
  std::string text(id);
  for (;;) {
    if (text == "." || text == "..") return std::unexpected("an id of \".\" or \"..\" names no match or scrim");
    std::string decoded = percent_decoded(text);
    if (decoded == text) return {};
    text = std::move(decoded);
  }
}

std::expected<void, std::string> check_backend_url(std::string_view url) {
  static const BackendTrust trust = compiled_backend_trust();
  return check_backend_url(url, trust);
}

}  // namespace fairwind
