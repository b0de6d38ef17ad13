// Which addresses may receive the page's token, and ids as path segments.
#include <gtest/gtest.h>

#include "backend/backend_origin.hpp"
#include "backend/backend_request.hpp"
#include "support/fake_backend.hpp"

namespace fairwind {
namespace {

TEST(BackendTrust, OnlyThePlatformReceivesTheToken) {
  const BackendTrust production{"fairwind-cup.gg", "https://test.fairwind-cup.gg"};
  const BackendTrust test_build{"fairwind-cup.gg", "http://127.0.0.1:47809"};
  const struct {
    std::string url;
    bool in_production;
    bool in_test_build;
  } cases[] = {
      {"https://fairwind-cup.gg", true, true},
      {"https://fairwind-cup.gg/", true, true},
      {"https://api.fairwind-cup.gg/v1", true, true},
      {"https://FAIRWIND-CUP.GG", true, true},
      {"https://fairwind-cup.gg:8443", true, true},
      {"http://fairwind-cup.gg", false, false},
      {"https://evilfairwind-cup.gg", false, false},
      {"https://fairwind-cup.gg.evil.example", false, false},
      {"https://user:pw@fairwind-cup.gg", false, false},
      {"https://evil.example@fairwind-cup.gg", false, false},
      {"https://evil.example", false, false},
      {"http://127.0.0.1:47809", false, true},
      {"http://127.0.0.1:5000/api", false, true},
      {"https://127.0.0.1:47809", false, false},
      {"http://localhost:47809", false, false},
      {"ftp://fairwind-cup.gg", false, false},
      {"u", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_backend_url(c.url, production).has_value(), c.in_production) << c.url;
    EXPECT_EQ(check_backend_url(c.url, test_build).has_value(), c.in_test_build) << c.url;
  }
  EXPECT_EQ(check_backend_url("https://evil.example/x", production).error(),
            "https://evil.example is not the platform's back end (https on fairwind-cup.gg)");
}

// A stored address that is not the platform's never gets the token, whatever
// the caller passes on.
TEST(BackendTrust, TheSendingGateRefusesAForeignAddress) {
  test::FakeBackend backend;
  const std::string foreign = "http://localhost:" + std::to_string(backend.port()) + "/api/x";
  const auto sent = post_backend_json({}, foreign, Secret("bearer-secret"), "{}");
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error(), "refused: http://localhost is not the platform's back end (https on fairwind-cup.gg)");
  EXPECT_FALSE(get_backend({}, foreign, Secret("bearer-secret")).has_value());
  EXPECT_TRUE(backend.requests().empty());
}

}  // namespace
}  // namespace fairwind
