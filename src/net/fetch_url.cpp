/*
 * Builds a FetchUrl by letting libcurl parse the text into a CURLU handle and accepting it only
 * when every reading agrees. There must be no user information, an http or https scheme, a host
 * and a port up to 65535, an authority written as just that host and port, and the same scheme,
 * host, port, path and query as the program's own Url parser finds.
 */
#include "net/fetch_url.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

#include "net/curl_library.hpp"
#include "net/http_client.hpp"
#include "url/url.hpp"

namespace fairwind {
namespace {

constexpr std::string_view kAmbiguous = "invalid URL: its parts can be read in more than one way";

struct CurlStringDeleter {
  // Only reached for strings libcurl allocated, so the library is already open.
  void operator()(char* text) const { curl::api().free(text); }
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

// One part of a parsed handle; none when libcurl has no such part.
std::optional<std::string> part(CURLU* handle, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  // A failed lookup and a null text both mean the part is absent; the text libcurl allocates is
  // copied out and freed with curl_free.
  if (curl::api().url_get(handle, which, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::unique_ptr<char, CurlStringDeleter> owner(text);
  return std::string(text);
}

// The authority as the text plainly writes it: what stands between "://" and
// the first "/", "?" or "#".
std::optional<std::string_view> written_authority(std::string_view text, std::string_view scheme) {
  if (text.size() < scheme.size() + 3 || lowered(text.substr(0, scheme.size())) != scheme ||
      text.substr(scheme.size(), 3) != "://")
    return std::nullopt;
  text.remove_prefix(scheme.size() + 3);
  return text.substr(0, text.find_first_of("/?#"));
}

// The authority must be the host libcurl found, then nothing or ":" and the
// port's digits.
bool authority_is_plain(std::string_view authority, std::string_view host, std::uint16_t port) {
  if (authority.size() < host.size() || lowered(authority.substr(0, host.size())) != host) return false;
  authority.remove_prefix(host.size());
  if (authority.empty()) return true;
  if (authority.front() != ':' || authority.size() == 1) return false;
  authority.remove_prefix(1);
  unsigned value = 0;
  const auto [end, error] = std::from_chars(authority.data(), authority.data() + authority.size(), value);
  return error == std::errc{} && end == authority.data() + authority.size() && value == port;
}

}  // namespace

// A moved-from FetchUrl holds a null handle, which unique_ptr never passes here.
void FetchUrl::HandleDeleter::operator()(Curl_URL* handle) const { curl::api().url_cleanup(handle); }

FetchUrl::FetchUrl(FetchUrl&&) noexcept = default;
FetchUrl& FetchUrl::operator=(FetchUrl&&) noexcept = default;
FetchUrl::~FetchUrl() = default;

// Compares the lowered host exactly; libcurl gives an IPv6 host with its brackets.
bool FetchUrl::is_loopback() const { return host_ == "127.0.0.1" || host_ == "localhost" || host_ == "[::1]"; }

std::expected<FetchUrl, std::string> FetchUrl::parse(std::string_view text) {
  if (auto bad = check_url(text)) return std::unexpected(*bad);
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    return std::unexpected("invalid URL: characters outside ASCII must be percent-encoded");
  // A backslash ends the host for a browser and belongs to the user name for
  // libcurl; nothing the program fetches needs one.
  if (text.find('\\') != std::string_view::npos) return std::unexpected("invalid URL: it contains a backslash");

  // A handle can be made only once the library is open; its error is returned as is.
  const auto library = curl::open();
  if (!library) return std::unexpected(library.error());
  FetchUrl url;
  url.handle_.reset((*library)->url());
  if (!url.handle_) return std::unexpected("out of memory");
  // url_set needs a NUL-terminated string, which a string_view does not promise.
  const std::string owned(text);
  if (curl::api().url_set(url.handle_.get(), CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK)
    return std::unexpected("invalid URL: it cannot be parsed");
  if (part(url.handle_.get(), CURLUPART_USER) || part(url.handle_.get(), CURLUPART_PASSWORD) ||
      part(url.handle_.get(), CURLUPART_OPTIONS))
    return std::unexpected("invalid URL: user information (\"name@host\") is not accepted");

  const auto scheme = part(url.handle_.get(), CURLUPART_SCHEME);
  const auto host = part(url.handle_.get(), CURLUPART_HOST);
  // CURLU_DEFAULT_PORT gives the scheme's default, such as 443 for https, when no port is written.
  const auto port = part(url.handle_.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme) return std::unexpected("invalid URL: it has no scheme");
  if (!host || host->empty()) return std::unexpected("invalid URL: it has no host");
  url.scheme_ = lowered(*scheme);
  if (url.scheme_ != "http" && url.scheme_ != "https")
    return std::unexpected("refused: unsupported scheme " + url.scheme_);
  url.host_ = lowered(*host);
  unsigned port_value = 0;
  if (!port || std::from_chars(port->data(), port->data() + port->size(), port_value).ec != std::errc{} ||
      port_value > 65535)
    return std::unexpected("invalid URL: its port cannot be read");
  url.port_ = static_cast<std::uint16_t>(port_value);

  // Any difference between the written authority and libcurl's host and port is refused as
  // ambiguous.
  const auto authority = written_authority(text, url.scheme_);
  if (!authority || !authority_is_plain(*authority, url.host_, url.port_))
    return std::unexpected(std::string(kAmbiguous));

  // The origin, path and query that the rest of the program sees must be the
  // ones libcurl sends.
  const auto ours = Url::parse(text);
  // A path libcurl does not report counts as "/", and an absent query on either side counts as
  // empty.
  if (!ours || ours->scheme != url.scheme_ || ours->host != url.host_ || ours->effective_port() != url.port_ ||
      ours->path != part(url.handle_.get(), CURLUPART_PATH).value_or("/") ||
      ours->query.value_or("") != part(url.handle_.get(), CURLUPART_QUERY).value_or(""))
    return std::unexpected(std::string(kAmbiguous));
  return url;
}

}  // namespace fairwind
