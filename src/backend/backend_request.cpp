#include "backend/backend_request.hpp"

#include <map>

#include "backend/backend_origin.hpp"
#include "net/fetch_url.hpp"
#include "net/http_library.hpp"

namespace fairwind {

std::string_view trim_backend_url(std::string_view backend_url) {
  const auto end = backend_url.find_last_not_of('/');
  return end == std::string_view::npos ? std::string_view{} : backend_url.substr(0, end + 1);
}

std::string backend_endpoint(std::string_view backend_url, std::string_view path) {
  std::string url(trim_backend_url(backend_url));
  url += path;
  return url;
}

std::string printable_for_log(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      out += "\\x";
      out.push_back(hex[byte >> 4]);
      out.push_back(hex[byte & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::expected<HttpClient*, std::string> backend_client(const BackendOptions& options) {
  // Only the owning thread ever touches its map and its clients.
  thread_local std::map<std::string, HttpClient> clients;
  const std::string key = options.ca_file ? options.ca_file->string() : std::string();
  if (auto found = clients.find(key); found != clients.end()) return &found->second;
  auto client = HttpClient::verified(options.limits, options.ca_file);
  if (!client) return std::unexpected(client.error());
  return &clients.emplace(key, std::move(*client)).first->second;
}

std::optional<std::string> refused_backend_address(const BackendOptions& options, const std::string& url) {
  if (auto problem = check_url(url)) return problem;
  // A missing HTTP library refuses nothing for good: the request fails, and
  // a later try may go once the library is there.
  if (http_library_missing()) return std::nullopt;
  if (auto trusted = check_backend_url(url, options.trust); !trusted) return "refused: " + trusted.error();
  return std::nullopt;
}

namespace {

HttpResult send_with_bearer(const BackendOptions& options, HttpRequest request, const Secret& token) {
  // The last gate before the token leaves: whatever a page stored, the token
  // goes to the platform only.
  if (auto refused = refused_backend_address(options, request.url)) return std::unexpected(std::move(*refused));
  Secret authorization("Bearer " + token.expose());
  if (auto problem = check_header("Authorization", authorization.expose())) return std::unexpected(*problem);
  auto client = backend_client(options);
  if (!client) return std::unexpected(client.error());
  request.authorization = std::move(authorization);
  request.limits = options.limits;
  // Only a test build talks to its loopback back end in clear text.
  if (const auto test = FetchUrl::parse(options.trust.test_origin); !test || !test->is_loopback())
    request.schemes = AllowedSchemes::HttpsOnly;
  return (*client)->send(request);
}

}  // namespace

HttpResult post_backend_json(const BackendOptions& options, const std::string& url, const Secret& token,
                             std::string body) {
  return send_with_bearer(options, HttpRequest::post_json(url, std::move(body)), token);
}

HttpResult get_backend(const BackendOptions& options, const std::string& url, const Secret& token) {
  return send_with_bearer(options, HttpRequest::get(url), token);
}

}  // namespace fairwind
