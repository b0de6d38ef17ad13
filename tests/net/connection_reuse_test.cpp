// Kept connections, counted by a real loopback peer: a client keeps one
// connection for many requests, and a peer that restarts is reached again at
// once.
#include <gtest/gtest.h>

#include <optional>

#include "net/http_client.hpp"
#include "support/scripted_https_server.hpp"
#include "support/tls_cert.hpp"

namespace fairwind {
namespace {

using test::ScriptedAnswer;
using test::ScriptedHttpsServer;

// Long enough for back-to-back requests; stopping waits this long for a
// connection a client still holds.
constexpr std::chrono::seconds kKeepAlive{1};

std::unique_ptr<ScriptedHttpsServer> keep_alive_peer(std::uint16_t port = 0) {
  auto server = std::make_unique<ScriptedHttpsServer>(std::nullopt, test::shared_test_certificate(), port, kKeepAlive);
  server->answer("GET", "/ping", ScriptedAnswer::json(R"({"ok":true})"));
  server->answer("POST", "/api/live-data", ScriptedAnswer::json("{}"));
  return server;
}

HttpClient loopback_client() {
  auto client = HttpClient::loopback();
  EXPECT_TRUE(client.has_value());
  return std::move(*client);
}

void expect_ok(const HttpResult& result) {
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->status, 200);
}

TEST(ConnectionReuse, TwentyRequestsOnOneConnection) {
  auto peer = keep_alive_peer();
  const HttpClient client = loopback_client();
  for (int i = 0; i < 20; ++i) expect_ok(client.send(HttpRequest::get(peer->base_url() + "/ping")));
  EXPECT_EQ(peer->requests().size(), 20u);
  EXPECT_EQ(peer->connections(), 1u);
}

TEST(ConnectionReuse, PeerThatClosesEachConnectionIsStillAnswered) {
  ScriptedHttpsServer peer;  // one request per connection
  peer.answer("GET", "/ping", ScriptedAnswer::json("{}"));
  const HttpClient client = loopback_client();
  for (int i = 0; i < 5; ++i) expect_ok(client.send(HttpRequest::get(peer.base_url() + "/ping")));
  EXPECT_EQ(peer.connections(), 5u);
}

// Limits given with a request hold for that request only.
TEST(ConnectionReuse, RequestBoundsOverrideTheClientsForOneRequest) {
  auto peer = keep_alive_peer();
  peer->answer("GET", "/big", ScriptedAnswer::json(std::string(2000, ' ') + "{}"));
  const HttpClient client = loopback_client();
  auto small = HttpRequest::get(peer->base_url() + "/big");
  small.limits = HttpLimits{std::chrono::seconds(3), std::chrono::seconds(10), 1000};
  const auto refused = client.send(small);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "response body larger than 1000 bytes");
  expect_ok(client.send(HttpRequest::get(peer->base_url() + "/big")));
}

struct Restart {
  std::string name;
  bool same_port;
};

// A client restarted on a new port or on the same one: the first request
// after it is answered, on one new connection, without an error first.
TEST(ConnectionReuse, RestartedPeerIsReachedAgainCleanly) {
  for (const Restart& restart : {Restart{"new port", false}, Restart{"same port", true}}) {
    SCOPED_TRACE(restart.name);
    const HttpClient client = loopback_client();
    auto first = keep_alive_peer();
    const std::uint16_t port = first->port();
    for (int i = 0; i < 3; ++i) expect_ok(client.send(HttpRequest::get(first->base_url() + "/ping")));
    EXPECT_EQ(first->connections(), 1u);
    first.reset();
    auto second = keep_alive_peer(restart.same_port ? port : 0);
    for (int i = 0; i < 3; ++i) expect_ok(client.send(HttpRequest::get(second->base_url() + "/ping")));
    EXPECT_EQ(second->connections(), 1u);
  }
}

TEST(ConnectionReuse, DroppedConnectionsAreReplacedByOne) {
  auto peer = keep_alive_peer();
  HttpClient client = loopback_client();
  for (int i = 0; i < 3; ++i) expect_ok(client.send(HttpRequest::get(peer->base_url() + "/ping")));
  client.drop_connections();
  for (int i = 0; i < 3; ++i) expect_ok(client.send(HttpRequest::get(peer->base_url() + "/ping")));
  EXPECT_EQ(peer->connections(), 2u);
}

// The check of the server that accepted a connection, counted: once per
// connection, before anything is sent on it.
struct CountingCheck {
  std::vector<TcpConnection> seen;
  bool answer = true;

  ConnectionCheck check() {
    return [this](const TcpConnection& connection) {
      seen.push_back(connection);
      return answer;
    };
  }
};

TEST(ConnectionCheck, RunsOncePerConnection) {
  CountingCheck kept;
  auto peer = keep_alive_peer();
  {
    const auto client = HttpClient::loopback(kLoopbackLimits, kept.check());
    ASSERT_TRUE(client.has_value());
    for (int i = 0; i < 10; ++i) expect_ok(client->send(HttpRequest::get(peer->base_url() + "/ping")));
  }
  EXPECT_EQ(peer->connections(), 1u);
  ASSERT_EQ(kept.seen.size(), 1u);
  EXPECT_EQ(kept.seen[0].server_address, "127.0.0.1");
  EXPECT_EQ(kept.seen[0].server_port, peer->port());
  EXPECT_EQ(kept.seen[0].client_address, "127.0.0.1");
  EXPECT_NE(kept.seen[0].client_port, 0);

  CountingCheck closing;
  ScriptedHttpsServer one_per_connection;
  one_per_connection.answer("GET", "/ping", ScriptedAnswer::json("{}"));
  const auto client = HttpClient::loopback(kLoopbackLimits, closing.check());
  ASSERT_TRUE(client.has_value());
  for (int i = 0; i < 4; ++i) expect_ok(client->send(HttpRequest::get(one_per_connection.base_url() + "/ping")));
  EXPECT_EQ(one_per_connection.connections(), 4u);
  EXPECT_EQ(closing.seen.size(), 4u);
}

TEST(ConnectionCheck, ARefusedConnectionCarriesNothingAndIsNotKept) {
  CountingCheck gate;
  gate.answer = false;
  auto peer = keep_alive_peer();
  const auto client = HttpClient::loopback(kLoopbackLimits, gate.check());
  ASSERT_TRUE(client.has_value());
  auto secret = HttpRequest::post_json(peer->base_url() + "/api/live-data", "{}");
  secret.authorization = Secret("Basic c2VjcmV0");
  const auto refused = client->send(secret);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "refused: the server that took the connection is not trusted");
  EXPECT_TRUE(peer->requests().empty());

  // The next request does not go on the refused connection: a new one is
  // made, and checked.
  gate.answer = true;
  expect_ok(client->send(HttpRequest::get(peer->base_url() + "/ping")));
  ASSERT_EQ(gate.seen.size(), 2u);
  EXPECT_NE(gate.seen[0].client_port, gate.seen[1].client_port);
  EXPECT_EQ(peer->requests().size(), 1u);
}

}  // namespace
}  // namespace fairwind
