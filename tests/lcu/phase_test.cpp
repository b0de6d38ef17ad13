#include "lcu/phase.hpp"

#include <gtest/gtest.h>

#include "lcu/connector.hpp"
#include "platform/headless/headless_shell.hpp"

namespace fairwind {
namespace {

using P = GameflowPhase;

TEST(GameflowPhaseFromText, QuotesAtBothEndsThenTheExactName) {
  const std::pair<std::string_view, P> cases[] = {
      {"\"Lobby\"", P::Lobby},
      {"Lobby", P::Lobby},
      {"\"\"Lobby\"\"", P::Lobby},
      {"\"Lobby", P::Lobby},
      {"\"Matchmaking\"", P::Matchmaking},
      {"\"ReadyCheck\"", P::ReadyCheck},
      {"\"ChampSelect\"", P::ChampSelect},
      {"\"GameStart\"", P::GameStart},
      {"\"InProgress\"", P::InProgress},
      {"\"WaitingForStats\"", P::WaitingForStats},
      {"\"PreEndOfGame\"", P::PreEndOfGame},
      {"\"EndOfGame\"", P::EndOfGame},
      {"\"Reconnect\"", P::Reconnect},
      {"\"lobby\"", P::None},
      {"\"None\"", P::None},
      {"", P::None},
      {"\"\"", P::None},
      {"\"Lobby\" ", P::None},
      {" Lobby", P::None},
      {"\"TerminatedInError\"", P::None},
      {"\"Lob\"by\"", P::None},
  };
  for (const auto& [text, phase] : cases) EXPECT_EQ(gameflow_phase_from_text(text), phase) << text;
}

TEST(GameflowPhaseForms, NameJsonAndLogFormsOfEveryValue) {
  const std::pair<P, std::string_view> names[] = {
      {P::None, "None"},
      {P::Lobby, "Lobby"},
      {P::Matchmaking, "Matchmaking"},
      {P::ReadyCheck, "ReadyCheck"},
      {P::ChampSelect, "ChampSelect"},
      {P::GameStart, "GameStart"},
      {P::InProgress, "InProgress"},
      {P::WaitingForStats, "WaitingForStats"},
      {P::PreEndOfGame, "PreEndOfGame"},
      {P::EndOfGame, "EndOfGame"},
      {P::Reconnect, "Reconnect"},
  };
  for (const auto& [phase, name] : names) {
    std::string json = "[";
    serialize_gameflow_phase(phase, json);
    EXPECT_EQ(json, "[\"" + std::string(name) + "\"");
    std::string line = "phase ";
    format_gameflow_phase(phase, line);
    EXPECT_EQ(line, "phase " + std::string(name));
    // The names round-trip except None, which the client never sends.
    if (phase != P::None) {
      EXPECT_EQ(gameflow_phase_from_text(json.substr(1)), phase);
    }
  }
  EXPECT_EQ(fmt::format("gameflow phase: {} -> {}", P::Lobby, P::ChampSelect), "gameflow phase: Lobby -> ChampSelect");
}

TEST(LcuStatusJson, MembersInDeclarationOrderWithoutBlanks) {
  const std::pair<LcuStatus, std::string_view> cases[] = {
      {{true, P::ChampSelect, std::nullopt, false},
       R"({"connected":true,"phase":"ChampSelect","summonerName":null,"hasMatchData":false})"},
      {{false, P::None, "Player#EUW", true},
       R"({"connected":false,"phase":"None","summonerName":"Player#EUW","hasMatchData":true})"},
      {{true, P::InProgress, "say \"\u00e9\"\n", false},
       "{\"connected\":true,\"phase\":\"InProgress\",\"summonerName\":\"say \\\"\u00e9\\\"\\n\","
       "\"hasMatchData\":false}"},
  };
  for (const auto& [status, text] : cases) {
    std::string out;
    serialize_lcu_status(status, out);
    EXPECT_EQ(out, text);
    EXPECT_EQ(lcu_status_json(status), nlohmann::json::parse(text));
  }
}

class EmitLcuStatus : public ::testing::Test {
 protected:
  HeadlessShell shell_;
  SharedState state_;
  LcuConnector connector_ = new_connector({.processes = system_process_list(), .fixed_lockfile_paths = {}});

  std::vector<nlohmann::json> payloads() const {
    std::vector<nlohmann::json> out;
    for (const auto& event : shell_.events()) {
      if (event.name == "lcu:status") out.push_back(event.payload);
    }
    return out;
  }
};

TEST_F(EmitLcuStatus, ConnectedComesFromTheConnectorTheRestFromTheState) {
  struct Case {
    std::string name;
    bool credentials;
    std::function<void(AppState&)> arrange;
    nlohmann::json payload;
  };
  const Case cases[] = {
      {"first connection, nothing read yet",
       true,
       [](AppState&) {},
       {{"connected", true}, {"phase", "None"}, {"summonerName", nullptr}, {"hasMatchData", false}}},
      {"connected in champion select",
       true,
       [](AppState& s) {
         s.phase = P::ChampSelect;
         s.summoner_name = "Player#EUW";
       },
       {{"connected", true}, {"phase", "ChampSelect"}, {"summonerName", "Player#EUW"}, {"hasMatchData", false}}},
      {"after a disconnect the name and pending result stay",
       false,
       [](AppState& s) {
         s.phase = P::None;
         s.summoner_name = "Player#EUW";
         s.match_data = MatchResult{};
       },
       {{"connected", false}, {"phase", "None"}, {"summonerName", "Player#EUW"}, {"hasMatchData", true}}},
      {"credentials in the state do not make the watcher connected",
       false,
       [](AppState& s) {
         s.lcu_credentials = LcuCredentials{Secret("pw"), 1, 2};
       },
       {{"connected", false}, {"phase", "None"}, {"summonerName", nullptr}, {"hasMatchData", false}}},
  };
  for (const auto& c : cases) {
    state_.write([](AppState& s) { s = AppState{}; });
    state_.write(c.arrange);
    connector_.credentials.reset();
    if (c.credentials) connector_.credentials = LcuCredentials{Secret("pw"), 1, 2};
    const auto before = payloads().size();
    emit_lcu_status(shell_, connector_, state_);
    const auto after = payloads();
    ASSERT_EQ(after.size(), before + 1) << c.name;
    EXPECT_EQ(after.back(), c.payload) << c.name;
  }
}

TEST_F(EmitLcuStatus, PagesReceiveTheMembersInDeclarationOrder) {
  state_.write([](AppState& s) { s.summoner_name = "Player#EUW"; });
  connector_.credentials = LcuCredentials{Secret("pw"), 1, 2};
  emit_lcu_status(shell_, connector_, state_);
  ASSERT_FALSE(shell_.events().empty());
  EXPECT_EQ(shell_.events().back().text,
            R"({"connected":true,"phase":"None","summonerName":"Player#EUW","hasMatchData":false})");
}

TEST_F(EmitLcuStatus, AFailedEmitIsDropped) {
  shell_.fail("emit", "refused");
  emit_lcu_status(shell_, connector_, state_);
  shell_.clear_failures();
  emit_lcu_status(shell_, connector_, state_);
  EXPECT_EQ(payloads().size(), 1u);
  // The state is free again: a writer gets the lock.
  state_.write([](AppState& s) { s.phase = P::Lobby; });
}

}  // namespace
}  // namespace fairwind
