// The game's live data interface for tests: HTTPS on an ephemeral port of
// 127.0.0.1 without authorisation, scripted answers, requests recorded. Give
// base_url() to the connector in place of the game's fixed address, or give
// a fixed port to stand in for the game before a program that cannot be told.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "support/scripted_https_server.hpp"

namespace fairwind::test {

inline constexpr const char* kAllGameDataPath = "/liveclientdata/allgamedata";

class FakeLiveData {
 public:
  explicit FakeLiveData(std::uint16_t port = 0) : server_(std::nullopt, shared_test_certificate(), port) {}

  ScriptedHttpsServer& server() { return server_; }
  std::string base_url() const { return server_.base_url(); }
  std::vector<RecordedRequest> requests() const { return server_.requests(); }

  // The answer of "/liveclientdata/allgamedata".
  void set_all_game_data(const nlohmann::json& body) { set_answer(ScriptedAnswer::json(body.dump())); }
  void set_answer(ScriptedAnswer answer) { server_.answer("GET", kAllGameDataPath, std::move(answer)); }

 private:
  ScriptedHttpsServer server_;
};

// A small, valid answer in the game's shape: the active player, two players
// (one per team) and the game data, with members the program does not read.
nlohmann::json sample_all_game_data();

}  // namespace fairwind::test
