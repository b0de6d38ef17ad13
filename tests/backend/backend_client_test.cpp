// The back end's requests on the calling thread's long-lived client, counted
// by a real loopback peer.
#include <gtest/gtest.h>

#include <thread>

#include "backend/backend_request.hpp"
#include "support/scripted_https_server.hpp"
#include "support/tls_cert.hpp"

namespace fairwind {
namespace {

using test::ScriptedAnswer;
using test::ScriptedHttpsServer;

void expect_ok(const HttpResult& result) {
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->status, 200);
}

// The back end's requests, once a second in a game, share the thread's
// client: twenty POSTs, one connection and one TLS handshake; another thread
// has a client of its own.
TEST(BackendClient, RequestsShareTheThreadsClient) {
  // Stopping waits up to the keep-alive time for a connection a client holds.
  auto peer =
      std::make_unique<ScriptedHttpsServer>(std::nullopt, test::shared_test_certificate(), 0, std::chrono::seconds(1));
  peer->answer("POST", "/api/live-data", ScriptedAnswer::json("{}"));
  // The test build trusts its plain-http loopback origin; this peer is https.
  const BackendOptions options{.limits = kBackendLimits,
                               .ca_file = test::write_ca_file(test::shared_test_certificate()),
                               .trust = {"fairwind-cup.gg", peer->base_url()}};
  const Secret token("token");
  for (int i = 0; i < 20; ++i) expect_ok(post_backend_json(options, peer->base_url() + "/api/live-data", token, "{}"));
  EXPECT_EQ(peer->connections(), 1u);

  std::thread([&] {
    for (int i = 0; i < 5; ++i) expect_ok(post_backend_json(options, peer->base_url() + "/api/live-data", token, "{}"));
  }).join();
  EXPECT_EQ(peer->connections(), 2u);
  for (const auto& request : peer->requests()) EXPECT_EQ(request.header("Authorization"), "Bearer token");
}

}  // namespace
}  // namespace fairwind
