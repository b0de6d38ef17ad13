// An HTTPS server on 127.0.0.1 (ephemeral port, certificate made at test
// time) that answers from a script per method and path and records every
// request it receives. The base of FakeLeagueClient and FakeLiveData.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/tls_cert.hpp"

namespace fairwind::test {

struct ScriptedAnswer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;  // extra response headers
  // Waits this long before answering; cut short when the server stops.
  std::chrono::milliseconds delay{0};
  // Never answers; the request is released only when the server stops.
  bool hang = false;
  // Sends the status line and headers, then closes the connection without
  // the body.
  bool drop_connection = false;

  static ScriptedAnswer json(std::string body, int status = 200);
};

struct RecordedRequest {
  std::string method;
  std::string path;  // as sent, query included
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // sorted by name, repeats kept

  // The first value of a header, the name compared without letter case.
  std::optional<std::string> header(std::string_view name) const;
  std::size_t header_count(std::string_view name) const;
};

// Computes the answer to one request when it arrives, for peers whose answers
// follow a story the test tells over time. Runs on the server's thread.
using ScriptedResponder = std::function<ScriptedAnswer(const RecordedRequest&)>;

class ScriptedHttpsServer {
 public:
  // With a password, every request must carry Basic authorisation of
  // "riot:" and that password; others get 401 (and are still recorded).
  // Port 0 takes an ephemeral port; a fixed one stands in for a peer whose
  // address the program under test cannot be told.
  // With a keep-alive time, connections stay open between requests for that
  // long, as the real client's and game's do; without, each answer closes its
  // connection. Stopping the server waits up to that time for every
  // connection a client still holds.
  // With a socket user (only root may), the server's sockets, its listener
  // and every connection it accepts, belong to that user, as another user's
  // server's would.
  explicit ScriptedHttpsServer(std::optional<std::string> basic_password = std::nullopt,
                               const TestCertificate& certificate = shared_test_certificate(), std::uint16_t port = 0,
                               std::chrono::seconds keep_alive = std::chrono::seconds(0),
                               std::optional<std::uint32_t> socket_user = std::nullopt);
  ~ScriptedHttpsServer();
  ScriptedHttpsServer(const ScriptedHttpsServer&) = delete;
  ScriptedHttpsServer& operator=(const ScriptedHttpsServer&) = delete;

  std::uint16_t port() const;
  std::string base_url() const;  // "https://127.0.0.1:<port>"

  // The answer to every request of this method and path. Paths without an
  // answer get 404.
  void answer(std::string method, std::string path, ScriptedAnswer answer);
  // Answers every request of this method and path with what the responder
  // computes; replaces any scripted answer of that method and path.
  void respond(std::string method, std::string path, ScriptedResponder responder);

  std::vector<RecordedRequest> requests() const;
  void clear_requests();
  // How many TCP connections the requests so far came on.
  std::size_t connections() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// "Basic " and the Base64 of "riot:" and the password, computed
// independently of the program's own encoder.
std::string expected_basic_authorization(std::string_view password);

}  // namespace fairwind::test
