#include "backend/backend_request.hpp"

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

namespace {

HttpResult send_with_bearer(const BackendOptions& options, HttpRequest request, const Secret& token) {
  if (auto problem = check_url(request.url)) return std::unexpected(*problem);
  Secret authorization("Bearer " + token.expose());
  if (auto problem = check_header("Authorization", authorization.expose())) return std::unexpected(*problem);
  auto client = HttpClient::verified(options.limits, options.ca_file);
  if (!client) return std::unexpected(client.error());
  request.authorization = std::move(authorization);
  return client->send(request);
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
