#include "backend/backend_origin.hpp"

#include <fmt/format.h>

#include "backend/backend_request.hpp"
#include "fairwind/settings.hpp"
#include "net/fetch_url.hpp"

namespace fairwind {

BackendTrust compiled_backend_trust() { return {settings::production_domain, settings::test_backend_origin}; }

std::expected<void, std::string> check_backend_url(std::string_view url, const BackendTrust& trust) {
  auto parsed = FetchUrl::parse(url);
  if (!parsed) return std::unexpected(fmt::format("not a usable address: {}", parsed.error()));
  const std::string& host = parsed->host();
  const std::string_view domain = trust.production_domain;
  const bool on_domain = host == domain || (host.size() > domain.size() + 1 && host.ends_with(domain) &&
                                            host[host.size() - domain.size() - 1] == '.');
  if (parsed->scheme() == "https" && on_domain) return {};
  // A test build's loopback back end listens where its tests put it: the
  // origin's scheme and host, on any port.
  if (auto test = FetchUrl::parse(trust.test_origin); test && test->is_loopback()) {
    if (parsed->scheme() == test->scheme() && host == test->host()) return {};
  }
  return std::unexpected(fmt::format("{}://{} is not the platform's back end (https on {})", parsed->scheme(),
                                     printable_for_log(host), domain));
}

std::expected<void, std::string> check_backend_url(std::string_view url) {
  static const BackendTrust trust = compiled_backend_trust();
  return check_backend_url(url, trust);
}

std::string path_segment(std::string_view id) {
  static constexpr char hex[] = "0123456789ABCDEF";
  const bool dots_only = id == "." || id == "..";
  std::string out;
  out.reserve(id.size());
  for (const char c : id) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                       c == '-' || c == '_' || c == '~' || (c == '.' && !dots_only);
    if (plain) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(hex[byte >> 4]);
      out.push_back(hex[byte & 0xF]);
    }
  }
  return out;
}

}  // namespace fairwind
