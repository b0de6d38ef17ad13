#include "net/http_client.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "support/scripted_https_server.hpp"
#include "support/tls_cert.hpp"

namespace fairwind {
namespace {

using namespace std::chrono_literals;
using test::ScriptedAnswer;
using test::ScriptedHttpsServer;

// Short bounds so that a peer that never answers costs a fraction of a second.
constexpr HttpLimits kShortLimits{1000ms, 300ms, 1024};

// Builds the loopback client with the given limits and marks the test failed if construction
// returned no client; every loopback test goes through here.
HttpClient loopback(HttpLimits limits = kLoopbackLimits) {
  auto client = HttpClient::loopback(limits);
  EXPECT_TRUE(client.has_value());
  return std::move(*client);
}

// A TCP socket on 127.0.0.1 that listens but never accepts: the handshake
// completes in the kernel and then nothing is ever said.
class SilentListener {
 public:
  // Binding to port 0 lets the kernel pick a free port, which getsockname then reads back; with a
  // backlog of 4, connections finish their TCP handshake without any accept, so a client holds an
  // open connection on which nothing arrives.
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  // Closing the socket makes the port refuse connections again, which closed_port relies on.
  ~SilentListener() { ::close(fd_); }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A port on which nothing listens (bound once, then released).
std::uint16_t closed_port() {
  // The listener is destroyed on return, so the port had a listener a moment ago and now has none.
  SilentListener listener;
  return listener.port();
}

TEST(StatusText, CodeAndReasonPhrase) {
  // Known codes get their reason phrase; 0, and codes missing from the table even in a valid class
  // such as 299 or 599, get a fixed placeholder after the number.
  const std::pair<std::uint16_t, std::string_view> cases[] = {
      {200, "200 OK"},
      {404, "404 Not Found"},
      {500, "500 Internal Server Error"},
      {503, "503 Service Unavailable"},
      {422, "422 Unprocessable Entity"},
      {299, "299 <unknown status code>"},
      {599, "599 <unknown status code>"},
      {0, "0 <unknown status code>"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(status_text(code), text) << code;
}

TEST(StatusText, SuccessIsTwoHundredToTwoNinetyNine) {
  // Both edges of 200..299 plus the uint16_t extremes 0 and 65535.
  const std::pair<std::uint16_t, bool> cases[] = {{0, false},  {199, false}, {200, true},
                                                  {299, true}, {300, false}, {65535, false}};
  for (const auto& [code, success] : cases) EXPECT_EQ(is_success(code), success) << code;
}

TEST(RequestChecks, ControlCharactersNeverReachTheWire) {
  struct Case {
    std::string_view name, value;
    bool ok;
  };
  // CR, LF, NUL and DEL in a value are refused while a horizontal tab passes; a name with a space,
  // a colon or no characters is refused. The NUL row gives length 9 explicitly ("Bearer " is 7,
  // then NUL and x), since a view built from the literal alone would stop at the NUL.
  const Case headers[] = {
      {"Authorization", "Bearer abc.def", true},
      {"X-Tab", "a\tb", true},
      {"Authorization", "Bearer abc\r\nX-Evil: 1", false},
      {"Authorization", "Bearer abc\n", false},
      {"Authorization", std::string_view("Bearer \0x", 9), false},
      {"X-Del", "a\x7f", false},
      {"Bad Name", "v", false},
      {"Bad:Name", "v", false},
      {"", "v", false},
  };
  for (const auto& c : headers) {
    const auto problem = check_header(c.name, c.value);
    // check_header returns a description of the problem, so an empty optional means accepted.
    EXPECT_EQ(!problem.has_value(), c.ok) << c.name;
  }

  // A query string passes; a space, CR/LF, a tab or an empty URL is refused.
  const std::pair<std::string_view, bool> urls[] = {
      {"https://127.0.0.1:2999/liveclientdata/allgamedata", true},
      {"https://example.org/api/x?y=1", true},
      {"", false},
      {"https://example.org/a b", false},
      {"https://example.org/\r\nHost: evil", false},
      {"https://example.org/\t", false},
  };
  for (const auto& [url, ok] : urls) EXPECT_EQ(!check_url(url).has_value(), ok) << url;
}

TEST(LoopbackClient, SendsTheRequestAsBuilt) {
  ScriptedHttpsServer server;
  server.answer("GET", "/get", ScriptedAnswer::json(R"({"a":1})"));
  server.answer("POST", "/post", ScriptedAnswer::json("", 204));
  const HttpClient client = loopback();

  auto get = HttpRequest::get(server.base_url() + "/get?x=1");
  get.authorization = Secret("Basic abc=");
  const auto got = client.send(get);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, R"({"a":1})");

  const auto posted = client.send(HttpRequest::post_json(server.base_url() + "/post", R"({"k":"v"})"));
  ASSERT_TRUE(posted.has_value()) << posted.error();
  EXPECT_EQ(posted->status, 204);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/get?x=1");
  EXPECT_EQ(requests[0].header("Authorization"), "Basic abc=");
  EXPECT_EQ(requests[0].header("Accept"), "*/*");
  EXPECT_EQ(requests[0].header_count("Content-Type"), 0u);
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].body, R"({"k":"v"})");
  EXPECT_EQ(requests[1].header_count("Content-Type"), 1u);
  EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[1].header_count("Authorization"), 0u);
  EXPECT_EQ(requests[1].header_count("Expect"), 0u);
}

TEST(LoopbackClient, RefusesEverythingButHttpsOn127001) {
  ScriptedHttpsServer server;
  const HttpClient client = loopback();
  const std::string port = std::to_string(server.port());
  const std::vector<std::string> urls = {"https://localhost:" + port + "/",
                                         "http://127.0.0.1:" + port + "/",
                                         "https://127.0.0.2:" + port + "/",
                                         "https://example.org/",
                                         "ftp://127.0.0.1/",
                                         "not a url"};
  for (const auto& url : urls) {
    const auto result = client.send(HttpRequest::get(url));
    EXPECT_FALSE(result.has_value()) << url;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(LoopbackClient, AnInjectedHeaderIsASendFailureThatHidesTheSecret) {
  ScriptedHttpsServer server;
  auto request = HttpRequest::get(server.base_url() + "/");
  request.authorization = Secret("Basic s3cret\r\nX-Injected: yes");
  const auto result = loopback().send(request);
  ASSERT_FALSE(result.has_value());
  // The error names the header and the reason but not the value, so the secret is never echoed.
  EXPECT_EQ(result.error(), "invalid header Authorization: its value contains a control character");
  EXPECT_TRUE(server.requests().empty());
}

TEST(LoopbackClient, EveryFailingPeerEndsInAnErrorWithinTheBounds) {
  ScriptedHttpsServer server;
  ScriptedAnswer hang;
  hang.hang = true;
  server.answer("GET", "/hang", hang);
  ScriptedAnswer dropped = ScriptedAnswer::json(R"({"partial":true})");
  dropped.drop_connection = true;
  server.answer("GET", "/dropped", dropped);
  server.answer("GET", "/huge", ScriptedAnswer::json(std::string(4096, 'x')));
  SilentListener silent;

  struct Case {
    std::string name;
    std::string url;
    std::string_view error_part;
  };
  // The silent listener completes TCP but never answers the TLS handshake, so like /hang it ends
  // by timeout; a refused connection and one dropped mid-response both surface as a send error;
  // the 4096-byte body exceeds the 1024-byte bound of kShortLimits.
  const Case cases[] = {
      {"server that accepts and never answers", server.base_url() + "/hang", "timed out"},
      {"listener that never speaks TLS", "https://127.0.0.1:" + std::to_string(silent.port()) + "/", "timed out"},
      {"connection refused", "https://127.0.0.1:" + std::to_string(closed_port()) + "/", "error sending request"},
      {"connection dropped before the body", server.base_url() + "/dropped", "error sending request"},
      {"body over the size bound", server.base_url() + "/huge", "response body larger than 1024 bytes"},
  };
  // The short limits keep the two timeout rows to a fraction of a second each.
  const HttpClient client = loopback(kShortLimits);
  for (const auto& c : cases) {
    const auto result = client.send(HttpRequest::get(c.url));
    ASSERT_FALSE(result.has_value()) << c.name;
    // Only a fragment of each error is matched, so the wording around it may vary.
    EXPECT_NE(result.error().find(c.error_part), std::string::npos) << c.name << ": " << result.error();
  }
}

TEST(LoopbackClient, FollowsNoRedirectAndUsesNoProxy) {
  ScriptedHttpsServer server;
  ScriptedAnswer redirect = ScriptedAnswer::json("", 302);
  redirect.headers = {{"Location", server.base_url() + "/elsewhere"}};
  server.answer("GET", "/moved", redirect);
  // A proxy from the environment must not be used for the local client.
  ::setenv("https_proxy", "http://127.0.0.1:1", 1);
  ::setenv("ALL_PROXY", "http://127.0.0.1:1", 1);
  const auto result = loopback().send(HttpRequest::get(server.base_url() + "/moved"));
  ::unsetenv("https_proxy");
  ::unsetenv("ALL_PROXY");
  // The environment is restored before any assertion, so a failure here leaves no proxy set for
  // later tests; one logged request shows /elsewhere was never fetched.
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->status, 302);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(VerifiedClient, TrustsOnlyTheGivenCa) {
  ScriptedHttpsServer server;
  server.answer("GET", "/ok", ScriptedAnswer::json("{}"));
  const auto& certificate = test::shared_test_certificate();
  const auto own_ca = test::write_ca_file(certificate);
  const auto other_ca = test::write_ca_file(test::make_test_certificate());
  const std::string port = std::to_string(server.port());

  struct Case {
    std::string name;
    std::optional<std::filesystem::path> ca;
    std::string url;
    bool ok;
  };
  // The two passing rows expect the server's certificate to verify by address and by localhost;
  // another CA or the system store alone must fail.
  const Case cases[] = {
      {"the server's CA, by address", own_ca, server.base_url() + "/ok", true},
      {"the server's CA, by name", own_ca, "https://localhost:" + port + "/ok", true},
      {"another CA", other_ca, server.base_url() + "/ok", false},
      {"the system CAs", std::nullopt, server.base_url() + "/ok", false},
  };
  for (const auto& c : cases) {
    // Each row builds its own client, since the CA file is a construction argument.
    auto client = HttpClient::verified(kBackendLimits, c.ca);
    ASSERT_TRUE(client.has_value());
    const auto result = client->send(HttpRequest::get(c.url));
    EXPECT_EQ(result.has_value(), c.ok) << c.name << (result ? "" : ": " + result.error());
  }
}

}  // namespace
}  // namespace fairwind
