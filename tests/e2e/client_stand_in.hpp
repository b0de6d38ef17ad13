// The League client and the game as the program meets them on this machine:
// a client process that the program finds through /proc and its lockfile,
// playing a story of turns (one turn per phase read of the program, so the
// story moves on as soon as the program has seen a phase), and the game's
// live data on its fixed port, whose clock runs and whose events appear as
// the game goes. Payloads have the shapes the running client and game send.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_league_client.hpp"
#include "support/fake_live_data.hpp"

namespace fairwind::e2e {

using namespace std::chrono_literals;

// The port of the game's live data interface, which the program cannot be
// told.
inline constexpr std::uint16_t kLiveDataPort = 2999;

// What the client and the game answer while the program reads one phase.
struct ClientTurn {
  std::string phase;
  std::optional<nlohmann::json> live;     // none: the game's interface answers no usable data
  std::optional<nlohmann::json> eog;      // none: "no block yet" (404)
  std::optional<nlohmann::json> session;  // none: 404
  // A held turn repeats until the test releases the story.
  bool hold = false;
  std::string label;  // names the turn for waits, such as "game 2: EndOfGame"
};

// A player of a game: Riot ID parts, champion and side ("ORDER" or "CHAOS").
struct Player {
  std::string game_name;
  std::string tag_line;
  std::string champion;
  std::string team;

  std::string riot_id() const { return game_name + "#" + tag_line; }
};

// The local player ("Me#EUW") and the others of a two-against-two game.
Player local_player(std::string champion = "Ahri");
std::vector<Player> two_against_two(std::string local_champion = "Ahri");
std::vector<Player> one_against_one(std::string local_champion = "Ahri");

// Events of the live data in the game's own shape: killers by game name
// without the tag, "TurretKilled"/"InhibKilled", "Stolen" as text.
namespace game_event {
// A structure's id names its owner: T2 is CHAOS's, T1 ORDER's.
nlohmann::json turret(double time, std::string killer, std::string id = "Turret_T2_R_03_A");
nlohmann::json inhibitor(double time, std::string killer, std::string id = "Barracks_T2_L1");
nlohmann::json dragon(double time, std::string killer, std::string type);
nlohmann::json grubs(double time, std::string killer);
nlohmann::json herald(double time, std::string killer);
nlohmann::json baron(double time, std::string killer);
nlohmann::json champion_kill(double time, std::string killer, std::string victim);
}  // namespace game_event

// One game from the first InProgress turn to its end-of-game phases.
struct GameStory {
  std::uint64_t game_id = 0;
  bool local_won = true;
  std::vector<Player> players = two_against_two();
  // The game clock (gameTime) of each InProgress turn; below 1.0 is the
  // loading screen.
  std::vector<double> clock = {0.0, 70.0, 140.0, 210.0};
  // Shown from their "EventTime" on; their ids are given in order.
  std::vector<nlohmann::json> events;
  // The local player's creep score and kills per InProgress turn (the last
  // value holds on); empty means 0.
  std::vector<std::uint32_t> local_creep;
  std::vector<std::uint32_t> local_kills;
  // One turn each before the game and after it; the end-of-game block is
  // offered from the first turn of `ending_with_block` on.
  std::vector<std::string> before;
  std::vector<std::string> after = {"EndOfGame"};
  std::size_t ending_with_block = 0;
  std::string label = "game";
};

std::vector<ClientTurn> turns_of(const GameStory& game);
nlohmann::json live_data_of(const GameStory& game, std::size_t in_progress_turn);
nlohmann::json eog_block_of(const GameStory& game);
nlohmann::json session_of(const GameStory& game);
// A turn outside a game, such as a held "Lobby".
ClientTurn idle_turn(std::string phase, bool hold = false, std::string label = {});
// The opening turns, then the games one after the other.
std::vector<ClientTurn> story_of(std::vector<ClientTurn> opening, const std::vector<GameStory>& games);

class ClientStandIn {
 public:
  explicit ClientStandIn(std::vector<ClientTurn> story);
  ~ClientStandIn();
  ClientStandIn(const ClientStandIn&) = delete;
  ClientStandIn& operator=(const ClientStandIn&) = delete;

  // Starts a client process with a fresh port and password and its lockfile.
  // From the test's main thread only: the process ends with that thread.
  void launch();
  // The client process dies (as in a crash) and its interface goes with it.
  void kill();
  // A new client process replaces the running one between two turns.
  void restart();
  bool running() const { return current_ != nullptr; }

  // Answers of the client beside the story (friends, lobby), for every
  // client process of this stand-in.
  void answer(std::string method, std::string path, test::ScriptedAnswer answer);

  // Lets the held turn go: the next phase read moves on.
  void release();
  // Waits until the program has read the phase of the turn with this label
  // and has gone on to its next request (so the answer has reached it: the
  // client may now die without spoiling that read). For InProgress turns the
  // next request is the live data, for end-of-game turns the block.
  bool wait_turn(std::string_view label, std::chrono::milliseconds limit = 30s) const;
  bool wait_end(std::chrono::milliseconds limit = 60s) const;  // the last turn was read
  std::string current_label() const;

  // Requests every client process of this stand-in received, by path.
  std::vector<test::RecordedRequest> requests_to(std::string_view method, std::string_view path) const;
  std::vector<test::RecordedRequest> live_requests() const { return live_.requests(); }
  // Lockfile passwords and their Basic authorisation values.
  std::vector<std::string> secrets() const;

 private:
  test::ScriptedAnswer on_phase();
  const ClientTurn& turn() const;  // under the lock
  void count_request();            // under the lock
  void install(test::FakeLeagueClient& client);

  std::vector<ClientTurn> story_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::size_t position_ = 0;
  bool answered_ = false;
  bool released_ = false;
  // The label of each phase read, with the number of requests answered
  // before it.
  std::vector<std::pair<std::string, std::size_t>> labels_read_;
  std::size_t answered_requests_ = 0;

  std::vector<std::tuple<std::string, std::string, test::ScriptedAnswer>> extra_answers_;
  test::FakeLiveData live_;
  std::unique_ptr<test::FakeLeagueClient> current_;
  std::vector<test::RecordedRequest> archived_;
  std::vector<std::string> passwords_;
};

}  // namespace fairwind::e2e
