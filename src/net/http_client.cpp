#include "net/http_client.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

#include "net/curl_library.hpp"
#include "net/fetch_url.hpp"

namespace fairwind {

namespace {

enum class Profile { Loopback, Verified };

// The TLS sessions and DNS answers every client of one profile shares. The
// profiles keep theirs apart, so a session made without checking the peer's
// certificate is never offered to a checked one. Never freed: a detached
// thread may still send while the process ends.
class ProfileShare {
 public:
  ProfileShare() : share_(curl::api().share_init()) {
    if (share_ == nullptr) return;
    curl::api().share_setopt(share_, CURLSHOPT_LOCKFUNC, &ProfileShare::lock);
    curl::api().share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &ProfileShare::unlock);
    curl::api().share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl::api().share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl::api().share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  // Connections themselves are not shared: libcurl does not support a
  // shared connection cache across threads.
  CURLSH* get() const { return share_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<ProfileShare*>(self)->locks_.at(static_cast<std::size_t>(data)).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<ProfileShare*>(self)->locks_.at(static_cast<std::size_t>(data)).unlock();
  }

  CURLSH* share_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

CURLSH* profile_share(Profile profile) {
  static auto* const loopback = new ProfileShare();
  static auto* const verified = new ProfileShare();
  return (profile == Profile::Loopback ? loopback : verified)->get();
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl::api().easy_cleanup(handle); }
};

// A handle that takes part in its profile's share; none when libcurl cannot
// make one.
std::unique_ptr<CURL, EasyDeleter> shared_handle(Profile profile) {
  std::unique_ptr<CURL, EasyDeleter> handle(curl::api().easy_init());
  if (handle) curl::api().easy_setopt(handle.get(), CURLOPT_SHARE, profile_share(profile));
  return handle;
}
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl::api().slist_free_all(list); }
};

bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

struct BodySink {
  std::string* body;
  std::size_t limit;
  bool overflowed = false;
  // Set when the body is streamed to the caller instead of kept.
  const HttpBodySink* stream = nullptr;
  CURL* handle = nullptr;
  std::size_t received = 0;
  bool stopped = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const std::size_t n = size * count;
  if (sink->received + n > sink->limit) {
    sink->overflowed = true;
    return 0;  // makes libcurl abort the transfer
  }
  sink->received += n;
  if (sink->stream == nullptr) {
    sink->body->append(data, n);
    return n;
  }
  HttpBodyChunk chunk;
  long status = 0;
  curl::api().easy_getinfo(sink->handle, CURLINFO_RESPONSE_CODE, &status);
  chunk.status = static_cast<std::uint16_t>(status);
  curl_off_t length = -1;
  if (curl::api().easy_getinfo(sink->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
    chunk.content_length = static_cast<std::uint64_t>(length);
  chunk.data = std::string_view(data, n);
  if (!(*sink->stream)(chunk)) {
    sink->stopped = true;
    return 0;
  }
  return n;
}

// The connection check of one transfer.
struct ConnectionGate {
  const ConnectionCheck* check = nullptr;
  // A socket was opened during this transfer: the connection is a new one.
  bool new_connection = false;
  bool refused = false;
};

int on_new_socket(void* user, curl_socket_t, curlsocktype purpose) {
  if (purpose == CURLSOCKTYPE_IPCXN) static_cast<ConnectionGate*>(user)->new_connection = true;
  return CURL_SOCKOPT_OK;
}

int before_request(void* user, char* peer_ip, char* local_ip, int peer_port, int local_port) {
  auto* gate = static_cast<ConnectionGate*>(user);
  // A kept connection was checked when it was made, and a refused one is
  // never kept.
  if (!gate->new_connection) return CURL_PREREQFUNC_OK;
  gate->new_connection = false;
  const TcpConnection connection{local_ip, static_cast<std::uint16_t>(local_port), peer_ip,
                                 static_cast<std::uint16_t>(peer_port)};
  try {
    if ((*gate->check)(connection)) return CURL_PREREQFUNC_OK;
  } catch (...) {
    // No exception may cross libcurl; a check that fails refuses.
  }
  gate->refused = true;
  return CURL_PREREQFUNC_ABORT;
}

}  // namespace

HttpRequest HttpRequest::get(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  return request;
}

HttpRequest HttpRequest::post_json(std::string url, std::string body) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = std::move(body);
  return request;
}

std::optional<std::string> check_url(std::string_view url) {
  if (url.empty()) return "invalid URL: it is empty";
  for (unsigned char c : url) {
    if (is_control(c) || c == ' ') return "invalid URL: it contains a control character or a blank";
  }
  return std::nullopt;
}

std::optional<std::string> check_header(std::string_view name, std::string_view value) {
  if (name.empty()) return "invalid header: empty name";
  for (unsigned char c : name) {
    if (!is_token_char(c)) return "invalid header: its name holds a character that a header name cannot hold";
  }
  for (unsigned char c : value) {
    // A tab is legal inside a field value; every other control character
    // could end the header or start a new one.
    if (is_control(c) && c != '\t') {
      return fmt::format("invalid header {}: its value contains a control character", name);
    }
  }
  return std::nullopt;
}

namespace {

using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// The request's headers, each checked, then "Expect:" so that libcurl does
// not wait for "100 Continue" before larger bodies.
std::expected<HeaderList, std::string> header_list(const HttpRequest& request) {
  HeaderList headers;
  auto add_header = [&](const std::string& line) -> bool {
    // Appending returns the list's head, which is new only for the first line.
    curl_slist* head = curl::api().slist_append(headers.get(), line.c_str());
    if (head == nullptr) return false;
    if (!headers) headers.reset(head);
    return true;
  };
  for (const auto& header : request.headers) {
    if (auto bad = check_header(header.name, header.value)) return std::unexpected(*bad);
    if (!add_header(header.name + ": " + header.value)) return std::unexpected("out of memory");
  }
  if (request.authorization) {
    if (auto bad = check_header("Authorization", request.authorization->expose())) return std::unexpected(*bad);
    if (!add_header("Authorization: " + request.authorization->expose())) return std::unexpected("out of memory");
  }
  if (!add_header("Expect:")) return std::unexpected("out of memory");
  return headers;
}

void set_method(CURL* h, const HttpRequest& request) {
  if (request.method == "GET" && !request.body) {
    curl::api().easy_setopt(h, CURLOPT_HTTPGET, 1L);
    return;
  }
  if (request.method != "POST") curl::api().easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.body) {
    curl::api().easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl::api().easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
  } else if (request.method == "POST") {
    curl::api().easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
    curl::api().easy_setopt(h, CURLOPT_POSTFIELDS, "");
  }
}

}  // namespace

struct HttpClient::Impl {
  Profile profile;
  HttpLimits limits;
  std::optional<std::string> ca_file;
  ConnectionCheck connection_check;
  mutable std::mutex mutex;
  // Made, under the mutex, by the first request: a client made at start-up
  // for a peer that may never come (the League client, the game) loads no
  // TLS library state until it is used. Replaced to close every connection
  // it keeps.
  mutable std::unique_ptr<CURL, EasyDeleter> handle;

  // The method, then the address, parsed once by libcurl's own parser: the
  // handle that was checked is the one that is fetched.
  std::expected<FetchUrl, std::string> check_request(const HttpRequest& request) const {
    const auto is_token = [](unsigned char c) { return is_token_char(c); };
    if (request.method.empty() || !std::ranges::all_of(request.method, is_token))
      return std::unexpected("invalid request method");
    auto url = FetchUrl::parse(request.url);
    if (!url) return std::unexpected(url.error());
    if (profile == Profile::Loopback) {
      // Certificates go unchecked in this profile, which is only acceptable
      // for the local League client and game.
      if (url->scheme() != "https" || url->host() != "127.0.0.1")
        return std::unexpected("refused: the local client only talks to https://127.0.0.1");
    } else if (request.schemes == AllowedSchemes::HttpsOnly && url->scheme() != "https") {
      return std::unexpected("refused: only https addresses may be fetched here");
    }
    return url;
  }

  const char* protocols(const HttpRequest& request) const {
    return profile == Profile::Loopback || request.schemes == AllowedSchemes::HttpsOnly ? "https" : "http,https";
  }

  // Connection, limits, body sink and certificate checks of one transfer.
  void set_transfer_options(CURL* h, const HttpRequest& request, const FetchUrl& url, curl_slist* headers,
                            BodySink& sink, char* error) const {
    curl::api().easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl::api().easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl::api().easy_setopt(h, CURLOPT_CURLU, url.handle());
    curl::api().easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols(request));
    curl::api().easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl::api().easy_setopt(h, CURLOPT_PROXY, "");
    curl::api().easy_setopt(h, CURLOPT_NOPROXY, "*");
    const HttpLimits bounds = request.limits.value_or(limits);
    curl::api().easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(bounds.connect.count()));
    curl::api().easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(bounds.total.count()));
    curl::api().easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(bounds.max_body_bytes));
    if (bounds.low_speed_time.count() > 0) {
      curl::api().easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(bounds.low_speed_time.count()));
      curl::api().easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(bounds.low_speed_bytes));
    }
    curl::api().easy_setopt(h, CURLOPT_WRITEFUNCTION, &write_body);
    curl::api().easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl::api().easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    if (profile == Profile::Loopback) {
      curl::api().easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
      curl::api().easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
    } else {
      curl::api().easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
      curl::api().easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
      if (ca_file) curl::api().easy_setopt(h, CURLOPT_CAINFO, ca_file->c_str());
    }
  }

  // What the transfer came to: the status and body, or the error text.
  HttpResult outcome(CURL* h, CURLcode code, const BodySink& sink, const ConnectionGate& gate, const char* error,
                     std::string body) const {
    if (gate.refused) return std::unexpected("refused: the server that took the connection is not trusted");
    if (sink.overflowed || code == CURLE_FILESIZE_EXCEEDED) {
      return std::unexpected(fmt::format("response body larger than {} bytes", sink.limit));
    }
    if (sink.stopped) return std::unexpected("error sending request: the receiver stopped the transfer");
    if (code != CURLE_OK) {
      const std::string_view detail = error[0] != '\0' ? std::string_view(error) : curl::api().easy_strerror(code);
      return std::unexpected(fmt::format("error sending request: {}", detail));
    }
    long status = 0;
    curl::api().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status < 100 || status > 999) {
      return std::unexpected(fmt::format("error sending request: invalid status code {}", status));
    }
    std::optional<std::string> retry_after;
    struct curl_header* header = nullptr;
    if (curl::api().easy_header(h, "Retry-After", 0, CURLH_HEADER, -1, &header) == CURLHE_OK && header != nullptr)
      retry_after = std::string(header->value);
    return HttpResponse{static_cast<std::uint16_t>(status), std::move(body), std::move(retry_after)};
  }

  HttpResult send(const HttpRequest& request, const HttpBodySink* stream) const {
    auto url = check_request(request);
    if (!url) return std::unexpected(url.error());
    auto headers = header_list(request);
    if (!headers) return std::unexpected(headers.error());

    std::lock_guard lock(mutex);
    if (!handle) {
      if (const auto library = curl::open(); !library) return std::unexpected(library.error());
      handle = shared_handle(profile);
      if (!handle) return std::unexpected("libcurl could not create a handle");
    }
    CURL* h = handle.get();
    // Keeps the handle's connections, its TLS session cache and its share.
    curl::api().easy_reset(h);

    std::string body;
    BodySink sink{&body, request.limits.value_or(limits).max_body_bytes};
    sink.stream = stream;
    sink.handle = h;
    std::array<char, CURL_ERROR_SIZE> error{};
    set_transfer_options(h, request, *url, headers->get(), sink, error.data());
    set_method(h, request);
    ConnectionGate gate{connection_check ? &connection_check : nullptr};
    if (gate.check != nullptr) {
      curl::api().easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, &on_new_socket);
      curl::api().easy_setopt(h, CURLOPT_SOCKOPTDATA, &gate);
      curl::api().easy_setopt(h, CURLOPT_PREREQFUNCTION, &before_request);
      curl::api().easy_setopt(h, CURLOPT_PREREQDATA, &gate);
    }

    const CURLcode code = curl::api().easy_perform(h);
    // The header list, the address and the gate die with this call; the
    // handle must not keep them.
    curl::api().easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl::api().easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl::api().easy_setopt(h, CURLOPT_CURLU, nullptr);
    curl::api().easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, nullptr);
    curl::api().easy_setopt(h, CURLOPT_PREREQFUNCTION, nullptr);
    auto result = outcome(h, code, sink, gate, error.data(), std::move(body));
    // libcurl closes a connection whose request was stopped; a fresh handle
    // makes sure that no refused connection outlives its request.
    if (gate.refused) handle.reset();
    return result;
  }
};

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

std::expected<HttpClient, std::string> HttpClient::create(bool verify_peers, HttpLimits limits,
                                                          std::optional<std::filesystem::path> ca_file,
                                                          ConnectionCheck check) {
  auto impl = std::make_unique<Impl>();
  impl->profile = verify_peers ? Profile::Verified : Profile::Loopback;
  impl->limits = limits;
  if (ca_file) impl->ca_file = ca_file->string();
  impl->connection_check = std::move(check);
  return HttpClient(std::move(impl));
}

std::expected<HttpClient, std::string> HttpClient::loopback(HttpLimits limits, ConnectionCheck check) {
  return create(false, limits, std::nullopt, std::move(check));
}

std::expected<HttpClient, std::string> HttpClient::verified(HttpLimits limits,
                                                            std::optional<std::filesystem::path> ca_file) {
  return create(true, limits, std::move(ca_file), {});
}

HttpResult HttpClient::send(const HttpRequest& request) const { return impl_->send(request, nullptr); }

HttpResult HttpClient::send(const HttpRequest& request, const HttpBodySink& sink) const {
  return impl_->send(request, &sink);
}

const HttpLimits& HttpClient::limits() const { return impl_->limits; }

void HttpClient::drop_connections() {
  std::lock_guard lock(impl_->mutex);
  // Cleaning up the old handle closes its connections; the next request
  // makes a fresh one.
  impl_->handle.reset();
}

std::optional<std::string_view> reason_phrase(std::uint16_t status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return std::nullopt;
  }
}

std::string status_text(std::uint16_t status) {
  return fmt::format("{} {}", status, reason_phrase(status).value_or("<unknown status code>"));
}

}  // namespace fairwind
