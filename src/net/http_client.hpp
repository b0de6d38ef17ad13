// One small HTTP client over libcurl, in two profiles:
//  - loopback: the League client and the game's live data. Both serve
//    self-signed certificates on 127.0.0.1, so certificates are not checked,
//    and for that reason this profile refuses every other host.
//  - verified: the platform's back end, with normal certificate and host
//    verification against the system's CAs (or a CA file a test injects).
// Neither profile uses a proxy or follows a redirect, and every request is
// bounded in connect time, total time and body size: a peer that accepts a
// connection and never answers must not hold a caller for ever.
//
// A client is meant to live as long as its peer does: it keeps its
// connections open between requests (a request to a peer that closed one
// opens a new one), and every client of a profile shares one cache of TLS
// sessions and DNS answers, so even a new connection skips the full
// handshake. A TLS handshake with a fresh handle costs tens of milliseconds
// of CPU, a request on a kept connection about one.
//
// A loopback client may be given a check of the server that accepted each of
// its connections (os/socket_owner.hpp): it runs once per connection, after
// the connection and its TLS handshake are made and before anything is sent
// on it. A kept connection keeps the socket that was checked, so requests on
// it are not checked again.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fairwind/settings.hpp"
#include "os/socket_owner.hpp"
#include "state/secret.hpp"

namespace fairwind {

struct HttpLimits {
  std::chrono::milliseconds connect;
  std::chrono::milliseconds total;
  std::size_t max_body_bytes;
  // A transfer slower than `low_speed_bytes` a second for this long ends;
  // zero: no such limit.
  std::chrono::seconds low_speed_time{0};
  std::size_t low_speed_bytes = 0;
};

// The League client answers in milliseconds when it answers at all; the
// bounds only stop a hung client from freezing the watcher or a command.
inline constexpr HttpLimits kLoopbackLimits{std::chrono::seconds(3), std::chrono::seconds(10), std::size_t{32} << 20};
// The back end sits across the internet; its answers are small. The whole
// bound is a build setting (30 s; the test build waits less for a back end
// that never answers).
inline constexpr HttpLimits kBackendLimits{
    std::min(std::chrono::seconds(10), std::chrono::seconds(settings::backend_timeout_seconds)),
    std::chrono::seconds(settings::backend_timeout_seconds), std::size_t{16} << 20};
// The Discord look-up runs inside the watcher's loading-screen turn: five
// seconds from connecting to the last byte of the body, then the overlay goes
// on without the names.
inline constexpr HttpLimits kDiscordLookupLimits{std::chrono::seconds(5), std::chrono::seconds(5),
                                                 std::size_t{16} << 20};

struct HttpHeader {
  std::string name;
  std::string value;
};

// The schemes one request may use. libcurl is told the same, so a request
// cannot end up on another scheme whatever its address says.
enum class AllowedSchemes { HttpOrHttps, HttpsOnly };

struct HttpRequest {
  std::string method = "GET";
  // Checked by FetchUrl before anything is sent (net/fetch_url.hpp).
  std::string url;
  // The loopback profile allows https only, whatever this says.
  AllowedSchemes schemes = AllowedSchemes::HttpOrHttps;
  // Plain headers. Secrets go in `authorization` instead.
  std::vector<HttpHeader> headers;
  // The whole value of the Authorization header ("Basic ...", "Bearer ...").
  std::optional<Secret> authorization;
  std::optional<std::string> body;
  // This request's bounds instead of the client's, for a client shared by
  // callers with different needs.
  std::optional<HttpLimits> limits;

  static HttpRequest get(std::string url);
  // A POST whose body is JSON text; sets Content-Type once.
  static HttpRequest post_json(std::string url, std::string body);
};

struct HttpResponse {
  std::uint16_t status = 0;
  std::string body;
  // The answer's Retry-After header, when it had one.
  std::optional<std::string> retry_after = {};
};

// Failures (refused connection, expired bound, TLS error, bad header or URL,
// oversized body) come back as a text that never holds a header's value.
using HttpResult = std::expected<HttpResponse, std::string>;

// One piece of an answer's body as it arrives, with what the head said.
struct HttpBodyChunk {
  std::uint16_t status = 0;
  // The length the peer announced in Content-Length, if it announced one.
  std::optional<std::uint64_t> content_length;
  std::string_view data;
};
// Receives a streamed body; answering false stops the transfer.
using HttpBodySink = std::function<bool(const HttpBodyChunk& chunk)>;

// Whether the client may use a connection it just made. A refused connection
// carries no request and is closed, and the request fails.
using ConnectionCheck = std::function<bool(const TcpConnection& connection)>;

class HttpClient {
 public:
  [[nodiscard]] static std::expected<HttpClient, std::string> loopback(HttpLimits limits = kLoopbackLimits,
                                                                       ConnectionCheck check = {});
  [[nodiscard]] static std::expected<HttpClient, std::string> verified(
      HttpLimits limits = kBackendLimits, std::optional<std::filesystem::path> ca_file = {});

  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  // Sends one request and waits for the whole answer. Safe to call from
  // several threads, but a client has one libcurl handle, which one thread
  // uses at a time: requests on one client run one after the other, so a
  // thread that must not wait on another one's slow peer keeps a client of
  // its own (see backend_client in backend/backend_request.hpp).
  [[nodiscard]] HttpResult send(const HttpRequest& request) const;
  // The same, but the body goes to `sink` piece by piece instead of into the
  // response, whose body stays empty; the size limit still holds. A stopped
  // transfer is a failure.
  [[nodiscard]] HttpResult send(const HttpRequest& request, const HttpBodySink& sink) const;

  const HttpLimits& limits() const;

  // Closes every connection the client keeps; the next request connects
  // anew. For a peer that restarted (a new port or password): a connection
  // to the old one is dead or, worse, held by another process on a reused
  // port, and is closed here rather than found out on the next request.
  void drop_connections();

 private:
  struct Impl;
  explicit HttpClient(std::unique_ptr<Impl> impl);
  [[nodiscard]] static std::expected<HttpClient, std::string> create(bool verify_peers, HttpLimits limits,
                                                                     std::optional<std::filesystem::path> ca_file,
                                                                     ConnectionCheck check);
  std::unique_ptr<Impl> impl_;
};

// 200 to 299.
constexpr bool is_success(std::uint16_t status) { return static_cast<std::uint16_t>(status - 200) <= 99; }

// "404 Not Found"; a code without a standard reason phrase reads
// "<code> <unknown status code>".
std::string status_text(std::uint16_t status);

// The standard reason phrase, if the code has one.
std::optional<std::string_view> reason_phrase(std::uint16_t status);

// The checks every request passes before anything is sent; exposed so that
// callers can report a bad value before building a request.
[[nodiscard]] std::optional<std::string> check_url(std::string_view url);
[[nodiscard]] std::optional<std::string> check_header(std::string_view name, std::string_view value);

}  // namespace fairwind
