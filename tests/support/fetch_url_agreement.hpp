// The property behind FetchUrl: an address it accepts is read alike by
// libcurl (a fresh parse of the same text), by our own URL parser and by a
// plain reading of the text ("scheme://host[:port]" up to the first "/", "?"
// or "#"). Shared by the property test and the fuzz target.
#pragma once

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/fetch_url.hpp"
#include "url/url.hpp"

namespace fairwind::test {

// One reading of an address by libcurl: the parts as it reports them, empty when it has none, and
// whether any user, password or login option was present.
struct CurlReading {
  std::string scheme, host, port;
  bool has_user = false;
};

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

inline std::optional<CurlReading> curl_reading(std::string_view text) {
  // The unique_ptr frees the handle on every return path.
  std::unique_ptr<CURLU, void (*)(CURLU*)> handle(curl_url(), &curl_url_cleanup);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  // Each string libcurl hands back is copied and then freed; a part that is absent or cannot be
  // read gives no value.
  const auto get = [&](CURLUPart part, unsigned flags = 0) -> std::optional<std::string> {
    char* value = nullptr;
    if (curl_url_get(handle.get(), part, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
  };
  CurlReading reading;
  reading.scheme = get(CURLUPART_SCHEME).value_or("");
  reading.host = get(CURLUPART_HOST).value_or("");
  reading.port = get(CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
  reading.has_user = get(CURLUPART_USER) || get(CURLUPART_PASSWORD) || get(CURLUPART_OPTIONS);
  return reading;
}

// Why FetchUrl should not have accepted `text`; none when it refused it or
// all readings agree with what it reported.
inline std::optional<std::string> fetch_url_disagreement(std::string_view text) {
  // Only accepted addresses are compared; a refusal is never a disagreement.
  const auto checked = FetchUrl::parse(text);
  if (!checked) return std::nullopt;
  const std::string port = std::to_string(checked->port());

  const auto curl = curl_reading(text);
  if (!curl) return "accepted, but libcurl cannot parse it";
  if (curl->has_user) return "accepted with user information";
  // Scheme and host are compared lowercased, since libcurl may keep their case as written.
  if (ascii_lower(curl->scheme) != checked->scheme() || ascii_lower(curl->host) != checked->host() ||
      curl->port != port)
    return "libcurl reads " + curl->scheme + "://" + curl->host + ":" + curl->port + ", the check " +
           checked->scheme() + "://" + checked->host() + ":" + port;

  const auto ours = Url::parse(text);
  if (!ours) return "accepted, but our URL parser refuses it: " + ours.error();
  if (ours->scheme != checked->scheme() || ours->host != checked->host() || ours->effective_port() != checked->port())
    return "our URL parser reads " + ours->origin() + ", the check " + checked->scheme() + "://" + checked->host();

  std::string_view rest = text;
  const std::string prefix = checked->scheme() + "://";
  if (ascii_lower(rest.substr(0, prefix.size())) != prefix) return "accepted without a plain \"scheme://\"";
  rest.remove_prefix(prefix.size());
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find_first_of("@\\") != std::string_view::npos) return "accepted with '@' or '\\' before the path";
  // The host must begin the authority as written; what follows it must be empty or a ':' followed
  // only by decimal digits equal to the port.
  if (ascii_lower(authority.substr(0, checked->host().size())) != checked->host())
    return "the host as written is not the host fetched";
  authority.remove_prefix(checked->host().size());
  if (!authority.empty()) {
    unsigned value = 0;
    const auto digits = authority.substr(1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // "h:" fails because digits is empty, and "h:80x" fails because from_chars stops before the
    // 'x'.
    if (authority.front() != ':' || digits.empty() || error != std::errc{} || end != digits.data() + digits.size() ||
        value != checked->port())
      return "the port as written is not the port fetched";
  }
  // Covers the whole text, path and query included, which the authority check above does not look
  // at.
  if (text.find('\\') != std::string_view::npos) return "accepted with a backslash";
  return std::nullopt;
}

}  // namespace fairwind::test
