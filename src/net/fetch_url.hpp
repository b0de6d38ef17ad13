// Addresses the program fetches. Two URL parsers that read one text
// differently are a classic hole: a check that sees "http://127.0.0.1\@evil/"
// as a loopback address while libcurl fetches from "evil" in clear text. So an
// address is parsed by libcurl itself (its URL interface), the handle that was
// checked is the one libcurl fetches, and a text that libcurl, our own URL
// parser and a plain reading of the text do not all agree on is refused:
// backslashes, user information, hosts written in a form that libcurl
// rewrites (percent-escapes, numeric shorthands of IPv4), text outside ASCII.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

struct Curl_URL;

namespace fairwind {

class FetchUrl {
 public:
  // Checks and parses an http or https address; the error text says what is
  // wrong without repeating the address.
  [[nodiscard]] static std::expected<FetchUrl, std::string> parse(std::string_view text);

  FetchUrl(FetchUrl&&) noexcept;
  FetchUrl& operator=(FetchUrl&&) noexcept;
  ~FetchUrl();

  // "http" or "https".
  const std::string& scheme() const { return scheme_; }
  // Lower-cased; an IPv6 address keeps its brackets ("[::1]").
  const std::string& host() const { return host_; }
  // The port in use, the scheme's default when none is written.
  std::uint16_t port() const { return port_; }
  // 127.0.0.1, localhost or [::1].
  [[nodiscard]] bool is_loopback() const;

  // libcurl's handle of the checked address, for CURLOPT_CURLU; it stays
  // owned by this object, which must outlive the transfer.
  Curl_URL* handle() const { return handle_.get(); }

 private:
  struct HandleDeleter {
    void operator()(Curl_URL* handle) const;
  };
  FetchUrl() = default;

  std::unique_ptr<Curl_URL, HandleDeleter> handle_;
  std::string scheme_;
  std::string host_;
  std::uint16_t port_ = 0;
};

}  // namespace fairwind
