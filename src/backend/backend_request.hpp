// How the program talks to the back end's match and scrim endpoints: the
// base URL that the page passed without its trailing "/" characters, the
// endpoint's path with the ids as the page gave them, "Bearer " and the page's
// token in the Authorization header, a JSON body, and a new verified client
// for every request. No request is repeated.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.hpp"
#include "state/secret.hpp"

namespace fairwind {

// How back-end clients are built. Production takes the defaults (the
// system's CAs); tests point ca_file at the CA of their fake back end.
struct BackendOptions {
  HttpLimits limits = kBackendLimits;
  std::optional<std::filesystem::path> ca_file;
};

// The base without its trailing "/" characters; a URL of slashes only
// becomes empty.
std::string_view trim_backend_url(std::string_view backend_url);

// base + path, e.g. ("https://host/", "/api/scrims/7/game-result").
std::string backend_endpoint(std::string_view backend_url, std::string_view path);

// Outside text (a URL or id from a page, a back end's answer) for a log
// line: control characters written as \xNN, so it cannot forge or break a
// line.
std::string printable_for_log(std::string_view text);

// POSTs a JSON body with the bearer token. A bad URL or a token with a
// control character fails before anything is sent; the failure text never
// holds the token.
[[nodiscard]] HttpResult post_backend_json(const BackendOptions& options, const std::string& url, const Secret& token,
                                           std::string body);

// GETs the URL with the bearer token and no other header of its own, under
// the same checks.
HttpResult get_backend(const BackendOptions& options, const std::string& url, const Secret& token);

}  // namespace fairwind
