#include "results/outbox.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "net/curl_library.hpp"
#include "platform/headless/headless_shell.hpp"
#include "results/outbox_sender.hpp"
#include "results/owed_writes.hpp"
#include "results/saved_results.hpp"
#include "support/fake_backend.hpp"
#include "support/log_capture.hpp"
#include "watcher/time_fakes.hpp"

namespace fairwind {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const UtcTime kStart = UtcTime(std::chrono::sys_days(std::chrono::year{2026} / 12 / 15).time_since_epoch());

OutboxEntry entry(std::uint64_t game_id, OutboxKind kind = OutboxKind::BracketResult, std::string target = "m-1") {
  return {0, kind, std::move(target), "t-1", "http://127.0.0.1:1", R"({"a":"b \"q\"\n"})", game_id, true, 3, kStart};
}

MatchResult game(std::uint64_t id) {
  MatchResult result;
  result.game_id = id;
  return result;
}

class TempFolder {
 public:
  TempFolder() {
    std::random_device random;
    path_ = fs::temp_directory_path() / ("fairwind-outbox-" + std::to_string(random()));
  }
  ~TempFolder() {
    std::error_code error;
    fs::remove_all(path_, error);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 0777;
}

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(OutboxFile, RoundTripsEveryMemberAndRefusesWhatItDoesNotKnow) {
  auto e = entry(7401, OutboxKind::WinCondition);
  e.sequence = 12;
  const std::string text = serialize_outbox_entry(e);
  EXPECT_EQ(text, R"({"backendUrl":"http://127.0.0.1:1","bestOf":3,"body":"{\"a\":\"b \\\"q\\\"\\n\"}","createdMs":)"
                  R"(1797292800000,"format":1,"gameId":7401,"kind":"win-condition","sequence":12,"targetId":"m-1",)"
                  R"("tournamentId":"t-1","win":true})"
                  "\n");
  EXPECT_EQ(parse_outbox_entry(text), e);
  const FailedOutboxEntry failed{e, "Backend error 403 Forbidden: no"};
  EXPECT_EQ(parse_failed_outbox_entry(serialize_failed_outbox_entry(failed)), failed);

  auto scored = e;
  scored.series = SeriesScore{2, 1};
  const std::string scored_text = serialize_outbox_entry(scored);
  EXPECT_NE(scored_text.find(R"("seriesScore":[2,1])"), std::string::npos);
  EXPECT_EQ(parse_outbox_entry(scored_text), scored);

  // Every number is read in its range, or the file is not used.
  const auto with = [&](const char* key, nlohmann::json value) {
    auto object = nlohmann::json::parse(text);
    object[key] = std::move(value);
    return object.dump();
  };
  for (const std::string& bad : {
           with("format", 1e300),
           with("format", 1.0),
           with("bestOf", 1e10),
           with("bestOf", 4294967296u),
           with("gameId", 1.5),
           with("sequence", -1),
           with("createdMs", std::numeric_limits<std::int64_t>::max()),
           with("createdMs", -1),
           with("createdMs", 9223372036854.0),
           with("seriesScore", {1}),
           with("seriesScore", {1, -1}),
           with("seriesScore", {1, 4294967296u}),
       })
    EXPECT_FALSE(parse_outbox_entry(bad)) << bad;

  for (const std::string_view bad : {
           R"([])",
           R"({"format":2})",
           R"({"backendUrl":"u","bestOf":3,"body":"b","createdMs":1,"format":1,"gameId":-1,"kind":"bracket-result",)"
           R"("sequence":1,"targetId":"m","tournamentId":"t","win":true})",
           R"({"backendUrl":"u","bestOf":3,"body":"b","createdMs":1,"format":1,"gameId":1,"kind":"other",)"
           R"("sequence":1,"targetId":"m","tournamentId":"t","win":true})",
           R"({"backendUrl":"u","bestOf":3,"createdMs":1,"format":1,"gameId":1,"kind":"bracket-result",)"
           R"("sequence":1,"targetId":"m","tournamentId":"t","win":true})",
       })
    EXPECT_FALSE(parse_outbox_entry(bad)) << bad;
}

TEST(OutboxFolder, KeepsOrderAcrossARestartWithPrivateModesAndSetsAsideWhatItCannotRead) {
  TempFolder temp;
  const fs::path folder = temp.path() / "results";
  {
    Outbox outbox(folder);
    outbox.load();
    for (std::uint64_t game : {3, 1, 2}) ASSERT_TRUE(outbox.add(entry(game)));
    outbox.set_aside(2, "Backend error 404 Not Found: gone");
  }
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / "0000000000000001.json"), 0600u);
  EXPECT_EQ(mode_of(folder / "failed" / "0000000000000002.json"), 0600u);
  // Files that cannot be understood: set aside as stores are, never sent.
  std::ofstream(folder / "0000000000000009.json") << "{half";
  std::ofstream(folder / "0000000000000010.json") << std::string(kMaxOutboxEntryBytes + 1, ' ');
  std::ofstream(folder / "notes.txt") << "not an entry";

  Outbox again(folder);
  again.load();
  const auto entries = again.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].game_id, 3u);
  EXPECT_EQ(entries[1].game_id, 2u);
  EXPECT_EQ(entries[1].sequence, 3u);
  ASSERT_EQ(again.failed().size(), 1u);
  EXPECT_EQ(again.failed()[0].reason, "Backend error 404 Not Found: gone");
  EXPECT_TRUE(fs::exists(folder / "0000000000000009.json.corrupt"));
  EXPECT_TRUE(fs::exists(folder / "0000000000000010.json.corrupt"));
  EXPECT_FALSE(fs::exists(folder / "0000000000000009.json"));
  // The next entry comes after every name ever used.
  const auto next = again.add(entry(4));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->sequence, 11u);
  again.remove(1);
  EXPECT_FALSE(fs::exists(folder / "0000000000000001.json"));
}

// Only the program's own names count, and a new entry is numbered above
// every entry on disk: no other spelling of a number loads an entry twice, and
// no number wraps round onto a waiting entry.
TEST(OutboxFolder, ReadsOnlyItsOwnNamesAndNeverReusesANumber) {
  TempFolder temp;
  const fs::path folder = temp.path() / "results";
  {
    Outbox outbox(folder);
    outbox.load();
    ASSERT_TRUE(outbox.add(entry(1)));
  }
  const std::string first = read_all(folder / "0000000000000001.json");
  for (const char* name : {"1.json", "00000000000000001.json", "18446744073709551614.json", "+000000000000001.json",
                           "000000000000000a.json", "0000000000000001.JSON"})
    std::ofstream(folder / name) << first;

  Outbox again(folder);
  again.load();
  ASSERT_EQ(again.entries().size(), 1u);
  const auto next = again.add(entry(2));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->sequence, 2u);
  EXPECT_EQ(read_all(folder / "0000000000000001.json"), first);
}

// Sound form: the numbers only order the entries. A file at the top of the
// range (whatever it holds) leaves none above it: the next start numbers the
// waiting and the failed entries afresh from 1 in their order, losing none,
// and later entries are kept as ever.
TEST(OutboxFolder, NumbersTheEntriesAfreshWhenTheTopIsReached) {
  TempFolder temp;
  const fs::path folder = temp.path() / "results";
  {
    Outbox outbox(folder);
    outbox.load();
    for (std::uint64_t game : {1, 2, 3}) ASSERT_TRUE(outbox.add(entry(game)));
    outbox.set_aside(2, "Backend error 404 Not Found: gone");
  }
  const auto move = [&](const char* from, const char* to) { fs::rename(folder / from, folder / to); };
  move("0000000000000003.json", "9999999999999990.json");
  move("failed/0000000000000002.json", "failed/9999999999999000.json");
  std::ofstream(folder / "9999999999999999.json") << "anything";
  for (const int pass : {1, 2}) {
    SCOPED_TRACE(pass);
    Outbox again(folder);
    again.load();
    std::vector<std::pair<std::uint64_t, std::uint64_t>> waiting;  // sequence, game
    for (const auto& e : again.entries()) waiting.emplace_back(e.sequence, e.game_id);
    EXPECT_EQ(waiting, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 1}, {3, 3}}));
    ASSERT_EQ(again.failed().size(), 1u);
    EXPECT_EQ(again.failed()[0].entry.sequence, 2u);
    EXPECT_EQ(again.failed()[0].entry.game_id, 2u);
    EXPECT_TRUE(fs::exists(folder / "failed" / "0000000000000002.json"));
    EXPECT_TRUE(fs::exists(folder / "0000000000000003.json"));
    const auto added = again.add(entry(4));
    ASSERT_TRUE(added) << added.error();
    EXPECT_EQ(added->sequence, 4u);
    again.remove(4);
  }
  EXPECT_TRUE(fs::exists(folder / "9999999999999999.json.corrupt"));
}

// Sound form: an entry whose file cannot be written (a full disk) is kept in
// memory and written once it can be.
TEST(OutboxFolder, KeepsAnEntryItCannotWriteAndWritesItLater) {
  TempFolder temp;
  const fs::path folder = temp.path() / "results";
  fs::create_directories(temp.path());
  std::ofstream(folder) << "in the way";  // the folder cannot be made
  Outbox outbox(folder);
  const auto added = outbox.add(entry(7));
  ASSERT_TRUE(added) << added.error();
  ASSERT_EQ(outbox.entries().size(), 1u);
  ASSERT_EQ(outbox.not_on_disk().count(added->sequence), 1u);
  outbox.keep_on_disk();
  EXPECT_EQ(outbox.not_on_disk().size(), 1u);

  fs::remove(folder);
  outbox.keep_on_disk();
  EXPECT_TRUE(outbox.not_on_disk().empty());
  Outbox reread(folder);
  reread.load();
  ASSERT_EQ(reread.entries().size(), 1u);
  EXPECT_EQ(reread.entries()[0], *added);
}

TEST(OutboxFolder, IsBounded) {
  Outbox outbox(std::nullopt, 3);
  for (std::uint64_t game = 1; game <= 3; ++game) ASSERT_TRUE(outbox.add(entry(game)));
  const auto refused = outbox.add(entry(4));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the outbox is full (3 entries wait)");
  outbox.remove(1);
  EXPECT_TRUE(outbox.add(entry(4)));

  TempFolder temp;
  Outbox on_disk(temp.path());
  auto large = entry(9);
  large.body = std::string(kMaxOutboxEntryBytes, 'x');
  EXPECT_FALSE(on_disk.add(large));
  EXPECT_TRUE(on_disk.entries().empty());
}

TEST(RetrySchedule, DoublesFromFiveSecondsToFiveMinutesWithJitterAndRetryAfter) {
  const struct {
    unsigned failures;
    double jitter;
    std::optional<std::chrono::seconds> retry_after;
    std::chrono::milliseconds expected;
  } cases[] = {
      {1, 0.5, {}, 5s},    {2, 0.5, {}, 10s},       {3, 0.5, {}, 20s}, {6, 0.5, {}, 160s},         {7, 0.5, {}, 300s},
      {40, 0.5, {}, 300s}, {1, 0.0, {}, 4s},        {1, 1.0, {}, 6s},  {7, 1.0, {}, 300s},         {1, 0.5, 120s, 120s},
      {3, 0.5, 2s, 20s},   {1, 0.5, 86400s, 3600s}, {0, 0.5, {}, 5s},  {2, std::nan(""), {}, 10s},
  };
  for (const auto& c : cases)
    EXPECT_EQ(retry_delay(c.failures, c.jitter, c.retry_after), c.expected)
        << c.failures << " failures, jitter " << c.jitter;

  const UtcTime now = UtcTime(std::chrono::sys_days(std::chrono::year{2015} / 10 / 21).time_since_epoch()) + 7h;
  EXPECT_EQ(parse_retry_after("120", now), 120s);
  EXPECT_EQ(parse_retry_after(" 7 ", now), 7s);
  EXPECT_EQ(parse_retry_after("99999999999999999999999", now), kLongestRetryAfter);
  EXPECT_EQ(parse_retry_after("Wed, 21 Oct 2015 07:28:00 GMT", now), 28min);
  EXPECT_EQ(parse_retry_after("Wed, 21 Oct 2015 06:00:00 GMT", now), 0s);
  EXPECT_EQ(parse_retry_after("soon", now), std::nullopt);
  EXPECT_EQ(parse_retry_after("-5", now), std::nullopt);
  EXPECT_EQ(parse_retry_after("", now), std::nullopt);
}

// The sender against a recording back end, with a clock the test moves.
class Sender : public ::testing::Test {
 protected:
  void SetUp() override {
    clock->set(kStart);
    state->write([&](AppState& s) { learn_backend_token(s, match_token_key("m-1"), Secret("tok-m1")); });
  }
  OutboxEntry bracket(std::uint64_t game_id, std::string match = "m-1") {
    auto e = entry(game_id, OutboxKind::BracketResult, std::move(match));
    e.backend_url = backend.base_url();
    e.created = clock->now_utc();
    return e;
  }
  std::size_t posts() const { return backend.requests().size(); }
  std::vector<std::string> event_names() const {
    std::vector<std::string> out;
    for (const auto& e : shell.events()) out.push_back(e.name);
    return out;
  }

  test::FakeBackend backend;
  HeadlessShell shell;
  SharedStateHandle state = make_shared_state();
  std::shared_ptr<test::FixedClock> clock = std::make_shared<test::FixedClock>();
  std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>(std::nullopt);
  OutboxSender sender{{shell, state, outbox, clock, {}, [] { return 0.5; }}};
};

TEST_F(Sender, RetriesOnTheScheduleAndAtOnceWhenThePageSetsTheMatchAgain) {
  backend.reply("/api/brackets/matches/m-1/lcu-result", {503, "busy", "text/plain", {}, false, "60"});
  ASSERT_TRUE(outbox->add(bracket(1)));
  EXPECT_EQ(sender.deliver_due(), kStart + 60s);  // Retry-After beats the first 5 s
  EXPECT_EQ(posts(), 1u);
  clock->set(kStart + 59s);
  (void)sender.deliver_due();
  EXPECT_EQ(posts(), 1u);
  clock->set(kStart + 60s);
  backend.reply("/api/brackets/matches/m-1/lcu-result", {500, "", "text/plain", {}});
  EXPECT_EQ(sender.deliver_due(), kStart + 70s);  // second failure: 10 s
  EXPECT_EQ(posts(), 2u);
  // The page sets the match again: the waiting entry goes now.
  state->write([&](AppState& s) { learn_backend_token(s, match_token_key("m-1"), Secret("tok-m1")); });
  backend.reply("/api/brackets/matches/m-1/lcu-result", {200, "", "application/json", {}});
  EXPECT_EQ(sender.deliver_due(), std::nullopt);
  EXPECT_EQ(posts(), 3u);
  EXPECT_TRUE(outbox->entries().empty());
  // One failure event for the entry, then the stated success.
  const auto names = event_names();
  EXPECT_EQ(std::ranges::count(names, "lcu:result-submitted"), 2);
  EXPECT_EQ(shell.events().back().name, "results:outbox-changed");
  state->read([](const AppState& s) { EXPECT_EQ(s.submitted_game_ids, std::vector<std::string>{"1"}); });
}

TEST_F(Sender, SendsInOrderWaitsForTokensAndSetsAsideWhatIsRefusedOrTooOld) {
  backend.set_default_reply({200, "", "application/json", {}});
  backend.reply("/api/brackets/matches/m-1/lcu-result", {200, "", "application/json", {}});
  ASSERT_TRUE(outbox->add(bracket(1, "m-2")));  // no token for m-2 yet
  ASSERT_TRUE(outbox->add(bracket(2)));
  ASSERT_TRUE(outbox->add(bracket(3)));
  (void)sender.deliver_due();
  const auto sent = backend.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[0].body.find(R"("a")"), std::string::npos);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-m1");
  state->read([](const AppState& s) {
    EXPECT_EQ(s.submitted_game_ids, (std::vector<std::string>{"2", "3"}));
    ASSERT_EQ(s.outbox.size(), 1u);
    EXPECT_EQ(s.outbox[0].state, "waiting-for-token");
    EXPECT_EQ(s.outbox[0].target_id, "m-2");
  });

  // A refusal is final: set aside, the page told with the stated failure and
  // our own event.
  backend.reply("/api/brackets/matches/m-2/lcu-result", {403, "not yours", "text/plain", {}});
  state->write([&](AppState& s) { learn_backend_token(s, match_token_key("m-2"), Secret("tok-m2")); });
  (void)sender.deliver_due();
  EXPECT_TRUE(outbox->entries().empty());
  ASSERT_EQ(outbox->failed().size(), 1u);
  EXPECT_EQ(outbox->failed()[0].reason, "Backend error 403 Forbidden: not yours");
  const auto events = shell.events();
  const auto failed = std::ranges::find(events, std::string("results:submission-failed"), &EmittedEvent::name);
  ASSERT_NE(failed, events.end());
  EXPECT_EQ(failed->payload, (nlohmann::json{{"gameId", 1},
                                             {"kind", "bracket-result"},
                                             {"matchId", "m-2"},
                                             {"reason", "Backend error 403 Forbidden: not yours"}}));
  state->read([](const AppState& s) {
    ASSERT_EQ(s.outbox.size(), 1u);
    EXPECT_EQ(s.outbox[0].state, "failed");
  });

  // Seven days without a token: set aside the same way, never sent.
  ASSERT_TRUE(outbox->add(bracket(4, "m-3")));
  clock->set(kStart + kOutboxMaxAge + 1s);
  (void)sender.deliver_due();
  EXPECT_EQ(outbox->failed().size(), 2u);
  EXPECT_EQ(outbox->failed()[1].reason, "not accepted within 7 days");
  EXPECT_EQ(backend.requests_to("/api/brackets/matches/m-3/lcu-result").size(), 0u);
}

// A later game of a match waits behind an earlier one that waits for its
// retry: the match hears of its games in the order they ended.
TEST_F(Sender, ALaterEntryOfAMatchWaitsBehindARetryingOne) {
  backend.reply("/api/brackets/matches/m-1/lcu-result", {500, "", "text/plain", {}});
  ASSERT_TRUE(outbox->add(bracket(1)));
  ASSERT_TRUE(outbox->add(bracket(2)));
  (void)sender.deliver_due();
  ASSERT_EQ(posts(), 1u);
  state->read([](const AppState& s) {
    ASSERT_EQ(s.outbox.size(), 2u);
    EXPECT_EQ(s.outbox[0].state, "retrying");
    EXPECT_EQ(s.outbox[1].state, "queued");
  });
  backend.reply("/api/brackets/matches/m-1/lcu-result", {200, "", "application/json", {}});
  clock->set(kStart + 6s);
  (void)sender.deliver_due();
  const auto sent = backend.requests();
  ASSERT_EQ(sent.size(), 3u);
  state->read([](const AppState& s) { EXPECT_EQ(s.submitted_game_ids, (std::vector<std::string>{"1", "2"})); });
}

// Sound form: a 401 is about the token, not the result: the entry and the
// match's later ones wait for the page's next token, and go with it; only the
// week's limit sets them aside.
TEST_F(Sender, ARefusedTokenWaitsForThePagesNextOne) {
  const char* path = "/api/brackets/matches/m-1/lcu-result";
  backend.reply(path, {401, "token expired", "text/plain", {}});
  ASSERT_TRUE(outbox->add(bracket(1)));
  ASSERT_TRUE(outbox->add(bracket(2)));
  EXPECT_EQ(sender.deliver_due(), std::nullopt);
  ASSERT_EQ(posts(), 1u);
  EXPECT_TRUE(outbox->failed().empty());
  state->read([](const AppState& s) {
    ASSERT_EQ(s.outbox.size(), 2u);
    EXPECT_EQ(s.outbox[0].state, "waiting-for-token");
    EXPECT_EQ(s.outbox[0].reason, "Backend error 401 Unauthorized: token expired");
    EXPECT_EQ(s.outbox[1].state, "queued");
  });
  // No retry with the refused token, however long.
  clock->set(kStart + 1h);
  (void)sender.deliver_due();
  EXPECT_EQ(posts(), 1u);

  backend.reply(path, {200, "", "application/json", {}});
  state->write([&](AppState& s) { learn_backend_token(s, match_token_key("m-1"), Secret("tok-fresh")); });
  (void)sender.deliver_due();
  const auto sent = backend.requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].header("Authorization"), "Bearer tok-fresh");
  EXPECT_TRUE(outbox->entries().empty());
  state->read([](const AppState& s) { EXPECT_EQ(s.submitted_game_ids, (std::vector<std::string>{"1", "2"})); });

  // A token refused until the week is over: set aside then.
  backend.reply(path, {401, "", "text/plain", {}});
  ASSERT_TRUE(outbox->add(bracket(3)));
  (void)sender.deliver_due();
  EXPECT_TRUE(outbox->failed().empty());
  clock->set(kStart + 1h + kOutboxMaxAge + 1s);
  (void)sender.deliver_due();
  ASSERT_EQ(outbox->failed().size(), 1u);
  EXPECT_EQ(outbox->failed()[0].reason, "not accepted within 7 days");
  EXPECT_EQ(posts(), 4u);
}

// The page hears of every add and every send, also of an entry added and
// accepted within one pass.
TEST_F(Sender, ThePageHearsOfAnEntryAddedAndSentInOnePass) {
  backend.set_default_reply({200, "", "application/json", {}});
  ASSERT_TRUE(outbox->add(bracket(1)));
  (void)sender.deliver_due();
  std::vector<nlohmann::json> told;
  for (const auto& e : shell.events())
    if (e.name == "results:outbox-changed") told.push_back(e.payload);
  ASSERT_EQ(told.size(), 2u);
  ASSERT_EQ(told[0].size(), 1u);
  EXPECT_EQ(told[0][0].at("gameId"), 1);
  EXPECT_EQ(told[0][0].at("state"), "sending");
  EXPECT_EQ(told[1], nlohmann::json::array());
}

// Sound form: a missing HTTP library is no fault of the result or its
// address: the result waits and is tried again, as for an outage, and is
// never set aside.
TEST_F(Sender, AMissingHttpLibraryNeverSetsAResultAside) {
  if (!curl::process_loader().point_at("/nonexistent/libcurl.so.4"))
    GTEST_SKIP() << "libcurl is open in this process already (ctest runs each test in a process of its own)";
  struct Restore {
    ~Restore() { curl::process_loader().point_at(curl::kLibrary); }
  } restore;
  backend.set_default_reply({200, "", "application/json", {}});
  ASSERT_TRUE(outbox->add(bracket(1)));
  EXPECT_EQ(sender.deliver_due(), kStart + 5s);
  EXPECT_EQ(posts(), 0u);
  EXPECT_TRUE(outbox->failed().empty());
  state->read([](const AppState& s) {
    ASSERT_EQ(s.outbox.size(), 1u);
    EXPECT_EQ(s.outbox[0].state, "retrying");
    EXPECT_NE(s.outbox[0].reason.find("the HTTP library is missing"), std::string::npos) << s.outbox[0].reason;
  });
}

TEST_F(Sender, AGameAcceptedMeanwhileIsNotSentAgain) {
  backend.set_default_reply({200, "", "application/json", {}});
  ASSERT_TRUE(outbox->add(bracket(5)));
  state->write([](AppState& s) { record_submitted_game(s, 5); });
  (void)sender.deliver_due();
  EXPECT_EQ(posts(), 0u);
  EXPECT_TRUE(outbox->entries().empty());
}

// Sound form: with the data folder on a full disk, the result is sent from
// memory with the same retries, the page sees it "not kept on disk", and the
// file is written on a later try once it can be.
TEST_F(Sender, AnEntryThatCannotBeWrittenIsSentFromMemoryAndWrittenLater) {
  TempFolder temp;
  const fs::path folder = temp.path() / "results";
  fs::create_directories(temp.path());
  std::ofstream(folder) << "in the way";
  outbox = std::make_shared<Outbox>(folder);
  OutboxSender on_disk{{shell, state, outbox, clock, {}, [] { return 0.5; }}};
  backend.reply("/api/brackets/matches/m-1/lcu-result", {503, "", "text/plain", {}});
  ASSERT_TRUE(outbox->add(bracket(1)));
  EXPECT_EQ(on_disk.deliver_due(), kStart + 5s);
  EXPECT_EQ(posts(), 1u);
  state->read([](const AppState& s) {
    ASSERT_EQ(s.outbox.size(), 1u);
    EXPECT_EQ(s.outbox[0].state, "not-kept-on-disk");
    EXPECT_FALSE(s.outbox[0].reason.empty());
  });
  const auto told = shell.events().back();
  EXPECT_EQ(told.name, "results:outbox-changed");
  EXPECT_EQ(told.payload[0].at("state"), "not-kept-on-disk");
  EXPECT_EQ(outbox_items_value(state->read([](const AppState& s) { return s.outbox; })), told.payload);

  // Space again: the next try writes the entry.
  fs::remove(folder);
  clock->set(kStart + 5s);
  (void)on_disk.deliver_due();
  EXPECT_EQ(posts(), 2u);
  EXPECT_TRUE(fs::exists(folder / "0000000000000001.json"));
  state->read([](const AppState& s) { EXPECT_EQ(s.outbox[0].state, "retrying"); });
  backend.reply("/api/brackets/matches/m-1/lcu-result", {200, "", "application/json", {}});
  clock->set(kStart + 20s);
  (void)on_disk.deliver_due();
  EXPECT_TRUE(outbox->entries().empty());
  EXPECT_FALSE(fs::exists(folder / "0000000000000001.json"));
  state->read([](const AppState& s) { EXPECT_EQ(s.submitted_game_ids, std::vector<std::string>{"1"}); });
}

// Sound form: an address the program's own check refuses (not the
// platform's back end, or an id of dots) is final at once, with the failure
// events; the match's later results do not wait behind it.
TEST_F(Sender, AnAddressRefusedHereIsSetAsideAtOnce) {
  backend.set_default_reply({200, "", "application/json", {}});
  state->write([&](AppState& s) { learn_backend_token(s, match_token_key(".."), Secret("tok-dots")); });
  auto elsewhere = bracket(1);
  elsewhere.backend_url = "https://elsewhere.example";
  ASSERT_TRUE(outbox->add(elsewhere));
  ASSERT_TRUE(outbox->add(bracket(2, "..")));
  ASSERT_TRUE(outbox->add(bracket(3)));
  EXPECT_EQ(sender.deliver_due(), std::nullopt);

  EXPECT_EQ(posts(), 1u);
  EXPECT_TRUE(outbox->entries().empty());
  const auto failed = outbox->failed();
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_TRUE(failed[0].reason.starts_with("HTTP error: refused: https://elsewhere.example is not the platform"))
      << failed[0].reason;
  EXPECT_TRUE(failed[1].reason.starts_with("HTTP error: refused: not a usable address")) << failed[1].reason;
  const auto names = event_names();
  EXPECT_EQ(std::ranges::count(names, "results:submission-failed"), 2);
  EXPECT_EQ(std::ranges::count(names, "lcu:result-submitted"), 3);
  state->read([](const AppState& s) { EXPECT_EQ(s.submitted_game_ids, std::vector<std::string>{"3"}); });
}

// The series score an entry carries is the one announced, whatever the
// state's series results hold by the time the back end accepts it.
TEST_F(Sender, AnnouncesTheScoreTheEntryCarries) {
  backend.set_default_reply({200, "", "application/json", {}});
  state->write([&](AppState& s) { s.series_results = {game(8), game(9)}; });
  auto scored = bracket(1);
  scored.series = SeriesScore{1, 0};
  ASSERT_TRUE(outbox->add(scored));
  (void)sender.deliver_due();
  const auto events = shell.events();
  const auto submitted = std::ranges::find(events, std::string("lcu:result-submitted"), &EmittedEvent::name);
  ASSERT_NE(submitted, events.end());
  EXPECT_EQ(submitted->payload.at("seriesScore"), nlohmann::json::array({1, 0}));
  EXPECT_EQ(submitted->payload.at("seriesComplete"), false);
}

// Tokens stay in memory: nothing the program keeps on disk holds one.
TEST(ResultsOnDisk, NoTokenReachesTheDataFolder) {
  TempFolder temp;
  auto outbox = std::make_shared<Outbox>(temp.path());
  outbox->load();
  auto keeper = std::make_shared<ResultsKeeper>(temp.path(), [] {});
  SharedState shared;
  shared.set_write_observer(keeper);
  const std::string tokens[] = {"tok-match-SECRET", "tok-1v1-SECRET", "tok-scrim-SECRET", "tok-manual-SECRET"};
  shared.write([&](AppState& s) {
    s.active_match = ActiveMatch{"m-1", "t-1", Secret(tokens[0]), "https://b", 3};
    s.active_1v1_match = ActiveMatch{"v-1", "t-1", Secret(tokens[1]), "https://b", 1};
    s.active_scrim = ActiveScrim{"s-1", Secret(tokens[2]), "https://b"};
    learn_backend_token(s, match_token_key("m-1"), Secret(tokens[0]));
    learn_backend_token(s, match_token_key("x"), Secret(tokens[3]));
    s.game_target = game_target_of(s, 77);
    keep_pending_result(s, game(77));
  });
  ASSERT_TRUE(outbox->add(entry(77)));
  outbox->set_aside(1, "refused");
  ASSERT_TRUE(fs::exists(temp.path() / "state.json"));
  EXPECT_EQ(mode_of(temp.path() / "state.json"), 0600u);
  std::size_t files = 0;
  for (const auto& item : fs::recursive_directory_iterator(temp.path())) {
    if (!item.is_regular_file()) continue;
    ++files;
    const std::string text = read_all(item.path());
    for (const auto& token : tokens) EXPECT_EQ(text.find(token), std::string::npos) << item.path();
  }
  EXPECT_EQ(files, 2u);

  // What was kept comes back without tokens.
  ResultsKeeper reader(temp.path(), {});
  const auto saved = reader.load();
  ASSERT_TRUE(saved);
  ASSERT_TRUE(saved->active_match);
  EXPECT_EQ(saved->active_match->match_id, "m-1");
  EXPECT_TRUE(saved->active_match->auth_token.empty());
  ASSERT_EQ(saved->pending.size(), 1u);
  EXPECT_EQ(saved->pending[0].game_id, 77u);
  ASSERT_TRUE(saved->game_target && saved->game_target->match);
  EXPECT_EQ(saved->game_target->match->match_id, "m-1");
}

// Sound form: a results file that could not be written (a full disk) is
// written with the next change of the state, whatever changed.
TEST(ResultsOnDisk, AFailedWriteIsDoneAgainWithTheNextChange) {
  TempFolder temp;
  const fs::path folder = temp.path() / "results";
  fs::create_directories(temp.path());
  std::ofstream(folder) << "in the way";
  SharedState shared;
  shared.set_write_observer(std::make_shared<ResultsKeeper>(folder, [] {}));
  shared.write([](AppState& s) { keep_pending_result(s, game(77)); });
  fs::remove(folder);
  shared.write([](AppState& s) { s.live_kills = 3; });
  const auto saved = ResultsKeeper(folder, {}).load();
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->pending.size(), 1u);
  EXPECT_EQ(saved->pending[0].game_id, 77u);
}

// Sound form: what a full disk left unwritten (the results file, an entry in
// memory) is owed: written without waiting for another change once there is
// room, and tried once more at quit, which says at error level what is lost.
TEST(ResultsOnDisk, WhatAFullDiskLeftUnwrittenIsWrittenOnceThereIsRoomOrLoggedAtQuit) {
  TempFolder temp;
  const fs::path folder = temp.path() / "results";
  fs::create_directories(temp.path());
  for (const bool room_at_quit : {false, true}) {
    SCOPED_TRACE(room_at_quit ? "room at quit" : "still full at quit");
    fs::remove_all(folder);
    std::ofstream(folder) << "in the way";  // the folder cannot be made
    auto outbox = std::make_shared<Outbox>(folder);
    auto keeper = std::make_shared<ResultsKeeper>(folder, [] {});
    SharedState shared;
    shared.set_write_observer(keeper);
    shared.write([](AppState& s) { record_submitted_game(s, 77); });
    ASSERT_TRUE(outbox->add(entry(78)));
    ASSERT_TRUE(results_owed(*outbox, keeper.get()));
    write_owed_results(*outbox, keeper.get());
    EXPECT_TRUE(results_owed(*outbox, keeper.get()));

    if (room_at_quit) fs::remove(folder);
    test::CapturedLog log("error");
    write_owed_results_at_quit(*outbox, keeper.get());
    const auto errors = log.messages();
    if (!room_at_quit) {
      ASSERT_EQ(errors.size(), 2u);
      EXPECT_TRUE(errors[0].starts_with("outbox entry 1 cannot be kept on disk")) << errors[0];
      EXPECT_TRUE(errors[1].starts_with("the results file cannot be written")) << errors[1];
      EXPECT_NE(errors[1].find("lost as the program quits"), std::string::npos);
      continue;
    }
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(results_owed(*outbox, keeper.get()));
    const auto saved = ResultsKeeper(folder, {}).load();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->submitted_game_ids, std::vector<std::string>{"77"});
    Outbox again(folder);
    again.load();
    EXPECT_EQ(again.entries().size(), 1u);
  }
}

// The sender's pass writes the owed results file with no change of the state.
TEST_F(Sender, APassWritesTheResultsFileAFullDiskOwed) {
  TempFolder temp;
  const fs::path folder = temp.path() / "results";
  fs::create_directories(temp.path());
  std::ofstream(folder) << "in the way";
  auto keeper = std::make_shared<ResultsKeeper>(folder, [] {});
  state->set_write_observer(keeper);
  state->write([](AppState& s) { record_submitted_game(s, 91); });
  OutboxSender keeping{{shell, state, outbox, clock, {}, [] { return 0.5; }, nullptr, keeper}};
  (void)keeping.deliver_due();
  EXPECT_TRUE(keeper->owes());
  fs::remove(folder);
  (void)keeping.deliver_due();
  EXPECT_FALSE(keeper->owes());
  const auto saved = ResultsKeeper(folder, {}).load();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->submitted_game_ids, std::vector<std::string>{"91"});
}

// Every number of the file is read in its member's range; a file with one
// out of range is not used (and set aside), never converted beyond it.
TEST(ResultsOnDisk, NumbersAreReadInTheirRange) {
  SavedResults saved;
  saved.active_match = ActiveMatch{"m-1", "t-1", Secret(), "https://b", 3};
  MatchResult result = game(5);
  result.players = {{"Me", "Ahri", "team100", {1, 2, 3}, 10u, 11u, 1.5}};
  saved.series_results = {result};
  saved.one_v_one_games = {{9, OneVersusOneGame::Report::Accepted}};
  saved.game_target = GameTarget{5, saved.active_match, std::nullopt};
  const auto base = nlohmann::json::parse(serialize_saved_results(saved));
  ASSERT_EQ(parse_saved_results(base.dump()), saved);

  using Json = nlohmann::json;
  const auto result_member = [](const char* key) { return Json::json_pointer(std::string("/seriesResults/0/") + key); };
  const std::pair<Json::json_pointer, Json> cases[] = {
      {Json::json_pointer("/format"), 1e300},
      {Json::json_pointer("/format"), 1.0},
      {Json::json_pointer("/activeMatch/bestOf"), 1e10},
      {Json::json_pointer("/activeMatch/bestOf"), 4294967296u},
      {Json::json_pointer("/activeMatch/bestOf"), -1},
      {result_member("gameId"), -5},
      {result_member("gameId"), 5.5},
      {result_member("timestampNs"), std::numeric_limits<std::int64_t>::min()},
      {result_member("timestampNs"), -9'214'560'000'000'000'001},
      {result_member("timestampNs"), 9223372036854775808u},
      {result_member("timestampNs"), 1e18},
      {Json::json_pointer("/seriesResults/0/kda/kills"), 4294967296u},
      {Json::json_pointer("/seriesResults/0/players/0/creepScore"), 1e10},
      {Json::json_pointer("/seriesResults/0/players/0/championLevel"), -1},
      {Json::json_pointer("/seriesResults/0/players"), Json::object()},
      {Json::json_pointer("/oneVersusOneGames/0/gameId"), 1e20},
      {Json::json_pointer("/gameTarget/gameId"), -1},
      {Json::json_pointer("/pending"), 5},
  };
  for (const auto& [at, value] : cases) {
    auto bad = base;
    bad[at] = value;
    EXPECT_FALSE(parse_saved_results(bad.dump())) << at.to_string() << " " << value;
  }
  // The oldest time stamp that can be written again, and the latest.
  for (const std::int64_t ns : {std::int64_t{-9'214'560'000'000'000'000}, std::numeric_limits<std::int64_t>::max()}) {
    auto edge = base;
    edge[result_member("timestampNs")] = ns;
    const auto parsed = parse_saved_results(edge.dump());
    ASSERT_TRUE(parsed) << ns;
    EXPECT_EQ(parse_saved_results(serialize_saved_results(*parsed)), parsed);
  }
}

TEST(ResultsOnDisk, AnUnreadableFileIsSetAsideAndTheRecordsAreBounded) {
  TempFolder temp;
  fs::create_directories(temp.path());
  std::ofstream(temp.path() / "state.json") << R"({"format":1,"activeMatch":7})";
  ResultsKeeper keeper(temp.path(), {});
  EXPECT_FALSE(keeper.load());
  EXPECT_TRUE(fs::exists(temp.path() / "state.json.corrupt"));

  AppState state;
  for (std::uint64_t game = 1; game <= kMaxRememberedGames + 5; ++game) record_submitted_game(state, game);
  EXPECT_EQ(state.submitted_game_ids.size(), kMaxRememberedGames);
  EXPECT_EQ(state.submitted_game_ids.front(), "6");
  // Pending results: the newest answers, older ones wait behind it.
  keep_pending_result(state, game(2001));
  keep_pending_result(state, game(2002));
  settle_pending_result(state, 2002);
  ASSERT_TRUE(state.match_data);
  EXPECT_EQ(state.match_data->game_id, 2001u);
  EXPECT_TRUE(state.older_pending.empty());
}

}  // namespace
}  // namespace fairwind
