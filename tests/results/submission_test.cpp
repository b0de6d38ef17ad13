/*
 * Exercises how a finished game becomes a submitted result. It covers recording a submitted game
 * id in AppState, building the JSON bodies for the bracket report and the scrim result, trimming
 * the backend URL, and posting through submit_result_to_backend to a local FakeBackend. The
 * backend tests inspect the request the fake receives and the error text returned for non-success
 * statuses. They also check that malformed input, an unreachable host, a slow reply and an
 * untrusted certificate all fail with an error beginning "HTTP error: ". Captured logs are checked
 * both for content and for stray line breaks.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "backend/backend_request.hpp"
#include "results/submission.hpp"
#include "support/fake_backend.hpp"
#include "support/finished_game.hpp"
#include "support/log_capture.hpp"
#include "support/tls_cert.hpp"

namespace fairwind {
namespace {

using namespace std::chrono;
using test::BackendReply;
using test::FakeBackend;

// This single finished game supplies every body and request below, so the expected JSON texts
// follow from its fields.
MatchResult result_at_18_04_05() { return test::finished_game(7012345678); }

// This is the path expected for match id m-1, appended after the trimmed base URL.
constexpr const char* kPath = "/api/brackets/matches/m-1/lcu-result";

// The watcher and the page record a taken game alike: once, and the pending
// game goes only when it is that game.
TEST(RecordSubmittedGame, KeepsTheIdOnceAndDropsOnlyThatPendingGame) {
  AppState state;
  state.match_data = MatchResult{};
  state.match_data->game_id = 9;
  // Recording 8 twice keeps one entry. The pending game 9 survives because it is not the game
  // being recorded.
  record_submitted_game(state, 8);
  record_submitted_game(state, 8);
  EXPECT_EQ(state.submitted_game_ids, std::vector<std::string>{"8"});
  EXPECT_TRUE(state.match_data.has_value());
  EXPECT_TRUE(game_submitted(state, 8));
  EXPECT_FALSE(game_submitted(state, 9));
  // Recording 9, the pending game's own id, clears match_data. It also appends "9" after "8", so
  // ids keep submission order and are stored as strings.
  record_submitted_game(state, 9);
  EXPECT_FALSE(state.match_data.has_value());
  EXPECT_EQ(state.submitted_game_ids, (std::vector<std::string>{"8", "9"}));
}

// The expected text shows keys sorted bytewise at every nesting level and no spaces. The duration
// is written with a trailing .0, and the timestamp carries milliseconds and a +00:00 offset.
TEST(LcuResultReport, BodyIsCompactWithKeysInByteOrder) {
  EXPECT_EQ(lcu_result_report_body(result_at_18_04_05(), std::string("Me#EUW")),
            R"({"client":"desktop","gameData":{"championName":"Ahri","gameDuration":1834.0,"gameId":7012345678,)"
            R"("gameMode":"CLASSIC","timestamp":"2025-03-01T18:04:05.005+00:00"},"kda":{"assists":7,"deaths":1,)"
            R"("kills":3},"result":"WIN","source":"LCU","summonerName":"Me#EUW"})");

  // A NaN duration becomes null and a loss becomes LOSE. A missing summoner name is written as
  // null rather than omitted, and it comes last in key order.
  auto lost = result_at_18_04_05();
  lost.win = false;
  lost.game_duration = std::numeric_limits<double>::quiet_NaN();
  const auto body = lcu_result_report_body(lost, std::nullopt);
  EXPECT_NE(body.find(R"("gameDuration":null,)"), std::string::npos) << body;
  EXPECT_NE(body.find(R"("result":"LOSE")"), std::string::npos) << body;
  EXPECT_TRUE(body.ends_with(R"("summonerName":null})")) << body;
}

// Infinity is also written as null. This flatter body puts the kda counts at the top level, still
// in byte order, and has no client, source or summoner fields.
TEST(ScrimGameResult, BodyWritesLossAndNonFiniteDuration) {
  auto r = result_at_18_04_05();
  r.game_id = 1;
  r.win = false;
  r.game_duration = std::numeric_limits<double>::infinity();
  EXPECT_EQ(
      scrim_game_result_body(r),
      R"({"assists":7,"championName":"Ahri","deaths":1,"gameDuration":null,"gameId":1,"kills":3,"result":"LOSE"})");
}

// Unlike the report bodies, this keeps success before message instead of sorting its keys.
TEST(SubmitResultResponse, WritesSuccessThenMessage) {
  EXPECT_EQ(serialize_submit_result_response({true, "Result submitted"}),
            R"({"success":true,"message":"Result submitted"})");
}

// Only trailing slashes are stripped. An interior double slash stays, and a URL made only of
// slashes becomes empty.
TEST(BackendUrl, TrailingSlashesAreRemoved) {
  const struct {
    const char* given;
    const char* trimmed;
  } cases[] = {
      {"https://a.example", "https://a.example"},
      {"https://a.example/", "https://a.example"},
      {"https://a.example///", "https://a.example"},
      {"https://a.example/base//", "https://a.example/base"},
      {"///", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_backend_url(c.given), c.trimmed) << c.given;
}

TEST(SubmitResultToBackend, PostsOnceWithBearerAndJson) {
  // Every suffix must produce the same request path, which shows the base is trimmed before the
  // path is appended.
  for (const char* suffix : {"", "/", "///"}) {
    FakeBackend backend;
    // A 201 with a body still counts as success. The body is ignored and the fixed message is
    // returned.
    backend.reply(kPath, {201, "ignored", "application/json", {}});
    test::CapturedLog log("info");
    const auto answer = submit_result_to_backend({}, backend.base_url() + suffix, "m-1", Secret("tok-123"),
                                                 result_at_18_04_05(), std::string("Me#EUW"));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, (SubmitResultResponse{true, "Result submitted"}));

    const auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, kPath);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-123");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].body, lcu_result_report_body(result_at_18_04_05(), std::string("Me#EUW")));
    // Two info lines are expected: the full target URL before sending, and a success line
    // afterwards.
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"submitting match result to " + backend.base_url() + kPath,
                                                        "match result submitted successfully"}));
  }
}

// Failures read "Backend error", then the code, then its reason phrase or <unknown status code>,
// then a colon and the body verbatim, even when the body is empty. A status of 299 still succeeds
// while 300 fails.
TEST(SubmitResultToBackend, ErrorTexts) {
  FakeBackend backend;
  const struct {
    int status;
    const char* body;
    const char* error;
  } cases[] = {
      {404, "not found", "Backend error 404 Not Found: not found"},
      {500, "", "Backend error 500 Internal Server Error: "},
      {299, "", nullptr},
      {300, "x", "Backend error 300 Multiple Choices: x"},
      {499, "{\"e\":1}", "Backend error 499 <unknown status code>: {\"e\":1}"},
  };
  for (const auto& c : cases) {
    // The reply for the path is replaced on each round, so one fake serves every case.
    backend.reply(kPath, {c.status, c.body, "text/plain", {}});
    const auto answer =
        submit_result_to_backend({}, backend.base_url(), "m-1", Secret("t"), result_at_18_04_05(), std::nullopt);
    if (c.error) {
      ASSERT_FALSE(answer) << c.status;
      EXPECT_EQ(answer.error(), c.error);
    } else {
      EXPECT_TRUE(answer) << c.status;
    }
  }
}

// Each case must fail before any request reaches the fake. The cases are a token containing CR LF
// or NUL, a URL with a newline, an empty or all-slash URL, and a non-http scheme.
TEST(SubmitResultToBackend, SendFailuresSayHttpErrorAndKeepTheTokenOut) {
  FakeBackend backend;
  const std::string good = backend.base_url();
  const struct {
    std::string url;
    std::string match_id;
    std::string token;
  } cases[] = {
      {good, "m-1", "secret\r\nX-Injected: 1"},
      {good, "m-1", std::string("sec\0ret", 7)},
      {good + "\n", "m-1", "secret"},
      {"", "m-1", "secret"},
      {"///", "m-1", "secret"},
      {"ftp://127.0.0.1", "m-1", "secret"},
  };
  for (const auto& c : cases) {
    test::CapturedLog log("info");
    const auto answer =
        submit_result_to_backend({}, c.url, c.match_id, Secret(c.token), result_at_18_04_05(), std::nullopt);
    ASSERT_FALSE(answer) << c.url;
    EXPECT_TRUE(answer.error().starts_with("HTTP error: ")) << answer.error();
    // The error must not echo the token, and no captured log line may carry a raw CR or LF.
    EXPECT_EQ(answer.error().find("secret"), std::string::npos) << answer.error();
    for (const auto& message : log.messages()) {
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
      EXPECT_EQ(message.find('\r'), std::string::npos) << message;
    }
  }
  // No bad input may have produced a request.
  EXPECT_TRUE(backend.requests().empty());
}

TEST(SubmitResultToBackend, UnreachableHostIsASendFailure) {
  std::string url;
  {
    // The fake is destroyed when this block ends, leaving only its URL behind.
    FakeBackend gone;
    url = gone.base_url();
  }
  const auto answer = submit_result_to_backend({}, url, "m-1", Secret("t"), result_at_18_04_05(), std::nullopt);
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("HTTP error: ")) << answer.error();
}

// A slash in the match id is percent-encoded to %2F, so the id stays a single path segment.
TEST(SubmitResultToBackend, MatchIdIsOnePathSegment) {
  FakeBackend backend;
  backend.set_default_reply({200, "", "application/json", {}});
  ASSERT_TRUE(submit_result_to_backend({}, backend.base_url(), "a/b", Secret("t"), result_at_18_04_05(), {}));
  ASSERT_EQ(backend.requests().size(), 1u);
  EXPECT_EQ(backend.requests()[0].path, "/api/brackets/matches/a%2Fb/lcu-result");
}

TEST(SubmitResultToBackend, SlowBackEndIsBoundedBySendLimits) {
  FakeBackend backend;
  // The fake waits 30 seconds before replying. The options give two millisecond limits and a 1 <<
  // 20 byte cap, and the call must fail under those limits rather than wait for the reply.
  backend.reply(kPath, {200, "", "application/json", seconds(30)});
  const BackendOptions options{{milliseconds(500), milliseconds(200), 1 << 20}, {}};
  const auto answer =
      submit_result_to_backend(options, backend.base_url(), "m-1", Secret("t"), result_at_18_04_05(), {});
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("HTTP error: ")) << answer.error();
}

TEST(SubmitResultToBackend, VerifiesTheBackEndsCertificate) {
  const auto& certificate = test::shared_test_certificate();
  // The fake serves https with the shared test certificate, so trust can only come from the CA
  // file given in the options.
  FakeBackend backend(certificate.cert_pem, certificate.key_pem);
  backend.reply(kPath, {200, "", "application/json", {}});

  // The test build's loopback origin is plain http; this back end is https.
  const BackendTrust https_loopback{"fairwind-cup.gg", backend.base_url()};
  // With a CA file written from that certificate, the call succeeds.
  const BackendOptions trusting{kBackendLimits, test::write_ca_file(certificate), https_loopback};
  EXPECT_TRUE(submit_result_to_backend(trusting, backend.base_url(), "m-1", Secret("t"), result_at_18_04_05(), {}));

  // Without a CA file, the call must fail. The request count of one afterwards shows only the
  // trusted call reached the fake.
  const BackendOptions untrusting{kBackendLimits, std::nullopt, https_loopback};
  const auto untrusted =
      submit_result_to_backend(untrusting, backend.base_url(), "m-1", Secret("t"), result_at_18_04_05(), {});
  ASSERT_FALSE(untrusted);
  EXPECT_TRUE(untrusted.error().starts_with("HTTP error: ")) << untrusted.error();
  EXPECT_EQ(backend.requests().size(), 1u);
}

}  // namespace
}  // namespace fairwind
