// How the program talks to the back end's match and scrim endpoints: the
// base URL that the page passed without its trailing "/" characters, the
// endpoint's path with each id as one percent-encoded segment, "Bearer " and
// the page's token in the Authorization header, a JSON body, and the calling
// thread's long-lived verified client (backend_client). The token goes only
// to the platform's own back end (check_backend_url). No request is repeated
// by this code; libcurl itself sends a request again only when a kept
// connection turns out to have been closed before any answer came.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "backend/backend_origin.hpp"
#include "net/http_client.hpp"
#include "state/secret.hpp"

namespace fairwind {

// How back-end clients are built. Production takes the defaults (the
// system's CAs); tests point ca_file at the CA of their fake back end.
struct BackendOptions {
  HttpLimits limits = kBackendLimits;
  std::optional<std::filesystem::path> ca_file;
  // Where the token may go (check_backend_url).
  BackendTrust trust = compiled_backend_trust();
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

// The calling thread's client for back ends reached with these options' CA
// file, made on first use and kept for the thread's life, so that its
// connections and TLS sessions outlive a request: the watcher's once-a-second
// live data, a sender thread's results and a command each reuse theirs. A
// client per thread rather than one per process, because one libcurl handle
// serves one thread at a time and a command must not wait behind the
// watcher's slow request (or the other way round). The request's bounds go
// with each request (HttpRequest::limits); the client's own are options.limits
// of the first caller.
[[nodiscard]] std::expected<HttpClient*, std::string> backend_client(const BackendOptions& options);

// Why the program itself will not send a token to `url`: an address that
// cannot be used, or one that is not the platform's back end (the texts of
// post_backend_json's refusals). None when it may go, and while the HTTP
// library is missing (the request then fails for that). Trying such an
// address again changes nothing.
[[nodiscard]] std::optional<std::string> refused_backend_address(const BackendOptions& options, const std::string& url);

// POSTs a JSON body with the bearer token. A bad URL or a token with a
// control character fails before anything is sent; the failure text never
// holds the token.
[[nodiscard]] HttpResult post_backend_json(const BackendOptions& options, const std::string& url, const Secret& token,
                                           std::string body);

// GETs the URL with the bearer token and no other header of its own, under
// the same checks.
HttpResult get_backend(const BackendOptions& options, const std::string& url, const Secret& token);

}  // namespace fairwind
