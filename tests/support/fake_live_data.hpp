// The game's live data interface for tests: HTTPS on an ephemeral port of
// 127.0.0.1 without authorisation, scripted answers, requests recorded. Give
// base_url() to the connector in place of the game's fixed address, or give
// a fixed port to stand in for the game before a program that cannot be told.
//
// A real game refuses connections until its process listens, then answers
// 404 ("Invalid URI format") through the whole loading screen, and answers
// 200 only once the game has loaded: refuse(), set_loading_screen() and
// set_all_game_data() play those stages.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/scripted_https_server.hpp"

namespace fairwind::test {

inline constexpr const char* kAllGameDataPath = "/liveclientdata/allgamedata";

// The game's answer during its loading screen.
ScriptedAnswer loading_screen_answer();

class FakeLiveData {
 public:
  explicit FakeLiveData(std::uint16_t port = 0);

  // The running server; between refuse() and listen() there is none.
  ScriptedHttpsServer& server() { return *server_; }
  std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  // Requests of every server this fake has run.
  std::vector<RecordedRequest> requests() const;

  // The answer of "/liveclientdata/allgamedata".
  void set_all_game_data(const nlohmann::json& body) { set_answer(ScriptedAnswer::json(body.dump())); }
  void set_loading_screen() { set_answer(loading_screen_answer()); }
  void set_answer(ScriptedAnswer answer);

  // No game process: connections to the port are refused until listen().
  void refuse();
  // The game process listens again on the same port, with the last answer.
  void listen();

 private:
  std::uint16_t port_ = 0;
  std::unique_ptr<ScriptedHttpsServer> server_;
  std::optional<ScriptedAnswer> answer_;
  std::vector<RecordedRequest> archived_;
};

// A small, valid answer in the game's shape: the active player, two players
// (one per team) and the game data, with members the program does not read.
nlohmann::json sample_all_game_data();

}  // namespace fairwind::test
