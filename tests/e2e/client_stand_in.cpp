/*
 * Stands in for the game client in end-to-end tests. GameStory values are flattened into a list of
 * ClientTurns, each with a phase and optional live data, session and end-of-game block. Reads of
 * the gameflow phase drive the clock: after the first read, each read may move position_ one turn
 * forward, unless the turn holds and has not been released. The session, end-of-game and live-data
 * routes answer from the current turn, or with a 404 error body when the turn lacks that part.
 * mutex_ guards the position and counters, and changed_ wakes wait_turn and wait_end. launch, kill
 * and restart swap the fake client while keeping earlier requests and passwords.
 */
#include "e2e/client_stand_in.hpp"

#include <algorithm>

namespace fairwind::e2e {

using nlohmann::json;
using test::ScriptedAnswer;

namespace {

constexpr const char* kPhasePath = "/lol-gameflow/v1/gameflow-phase";
constexpr const char* kSessionPath = "/lol-gameflow/v1/session";
constexpr const char* kEogPath = "/lol-end-of-game/v1/eog-stats-block";
constexpr const char* kSummonerPath = "/lol-summoner/v1/current-summoner";

// A 404 in the client's error shape; `what` is pasted into the message unescaped.
ScriptedAnswer not_found(std::string_view what) {
  return ScriptedAnswer::json(R"({"errorCode":"RPC_ERROR","httpStatus":404,"message":")" + std::string(what) + "\"}",
                              404);
}

// EventID 0 is a placeholder that live_data_of replaces with the event's position. update() merges
// the type-specific details and overwrites any key they share with the base.
json event_of(std::string name, double time, std::string killer, const json& details = json::object()) {
  json e = {{"EventID", 0},
            {"EventName", std::move(name)},
            {"EventTime", time},
            {"KillerName", killer},
            {"Assisters", json::array()}};
  e.update(details);
  return e;
}

// Clamps to the last value, so {0, 1, 2, 3} at turn 4 gives 3; an empty list gives 0.
std::uint32_t at_turn(const std::vector<std::uint32_t>& values, std::size_t turn) {
  if (values.empty()) return 0;
  return values[std::min(turn, values.size() - 1)];
}

// Only kills, creep and level vary; every other field is fixed. ORDER players are MIDDLE and the
// rest BOTTOM.
json live_player(const Player& player, std::uint32_t kills, std::uint32_t creep, std::uint32_t level) {
  return {{"championName", player.champion},
          {"isBot", false},
          {"isDead", false},
          {"items", json::array({{{"count", 1}, {"displayName", "Doran's Ring"}, {"itemID", 1056}, {"slot", 0}}})},
          {"level", level},
          {"position", player.team == "ORDER" ? "MIDDLE" : "BOTTOM"},
          {"rawChampionName", "game_character_displayname_" + player.champion},
          {"respawnTimer", 0.0},
          {"riotId", player.riot_id()},
          {"riotIdGameName", player.game_name},
          {"riotIdTagLine", player.tag_line},
          {"runes", {{"keystone", {{"displayName", "Electrocute"}, {"id", 8112}}}}},
          {"scores", {{"assists", 1}, {"creepScore", creep}, {"deaths", 0}, {"kills", kills}, {"wardScore", 2.5}}},
          {"skinID", 0},
          {"summonerName", player.riot_id()},
          {"summonerSpells", {{"summonerSpellOne", {{"displayName", "Flash"}}}}},
          {"team", player.team}};
}

// A session entry as current clients send it: no summoner name, a Riot ID
// reachable only through the puuid.
json session_entry(const Player& player, std::size_t index) {
  return {{"championId", 100 + index},
          {"lastSelectedSkinIndex", 0},
          {"profileIconId", 29},
          {"puuid", "puuid-" + player.game_name},
          {"selectedPosition", "NONE"},
          {"selectedRole", ""},
          {"summonerId", 1000 + index},
          {"summonerInternalName", ""},
          {"summonerName", ""},
          {"teamOwner", index == 0},
          {"teamParticipantId", index + 1}};
}

}  // namespace

// The game name "Me" is how the other builders recognise the local player.
Player local_player(std::string champion) { return {"Me", "EUW", std::move(champion), "ORDER"}; }

std::vector<Player> two_against_two(std::string local_champion) {
  return {local_player(std::move(local_champion)),
          {"Mate", "EUW", "Leona", "ORDER"},
          {"Rival", "NA1", "Zed", "CHAOS"},
          {"Foe", "NA1", "Lux", "CHAOS"}};
}

std::vector<Player> one_against_one(std::string local_champion) {
  return {local_player(std::move(local_champion)), {"Rival", "NA1", "Zed", "CHAOS"}};
}

namespace game_event {

// Each builder adds its event's own fields; killer and time go through event_of.
json turret(double time, std::string killer, std::string id) {
  return event_of("TurretKilled", time, std::move(killer), {{"TurretKilled", std::move(id)}});
}

json inhibitor(double time, std::string killer, std::string id) {
  return event_of("InhibKilled", time, std::move(killer), {{"InhibKilled", std::move(id)}});
}

json dragon(double time, std::string killer, std::string type) {
  return event_of("DragonKill", time, std::move(killer), {{"DragonType", std::move(type)}, {"Stolen", "False"}});
}

json grubs(double time, std::string killer) { return event_of("HordeKill", time, std::move(killer)); }

json herald(double time, std::string killer) {
  return event_of("HeraldKill", time, std::move(killer), {{"Stolen", "False"}});
}

json baron(double time, std::string killer) {
  return event_of("BaronKill", time, std::move(killer), {{"Stolen", "False"}});
}

json champion_kill(double time, std::string killer, std::string victim) {
  return event_of("ChampionKill", time, std::move(killer), {{"VictimName", std::move(victim)}});
}

}  // namespace game_event

// clock.at throws for a turn past the story. Level is 1 + turn, and gold is 500.5 + 100 × turn.
// The local player takes kills and creep from the story, while others get 0 kills and 7 × turn
// creep.
json live_data_of(const GameStory& game, std::size_t turn) {
  const double time = game.clock.at(turn);
  const auto level = static_cast<std::uint32_t>(1 + turn);
  json players = json::array();
  for (const auto& player : game.players) {
    const bool local = player.game_name == "Me";
    players.push_back(live_player(player, local ? at_turn(game.local_kills, turn) : 0,
                                  local ? at_turn(game.local_creep, turn) : 7 * static_cast<std::uint32_t>(turn),
                                  level));
  }
  json events = json::array();
  // GameStart appears only once the clock is past 0. At turn 0, only story events at time 0 are
  // listed.
  if (time > 0.0) events.push_back({{"EventID", 0}, {"EventName", "GameStart"}, {"EventTime", 0.02}});
  for (const auto& e : game.events) {
    // Events later than the current game time are left out, and the shown ones are renumbered by
    // position, counting GameStart.
    if (e.at("EventTime").get<double>() > time) continue;
    json shown = e;
    shown["EventID"] = events.size();
    events.push_back(std::move(shown));
  }
  const Player me = local_player();
  return {{"activePlayer",
           {{"abilities", {{"Q", {{"abilityLevel", 1}, {"displayName", "Orb of Deception"}}}}},
            {"championStats", {{"attackDamage", 53.0}, {"currentHealth", 590.0}, {"maxHealth", 590.0}}},
            {"currentGold", 500.5 + 100.0 * static_cast<double>(turn)},
            {"fullRunes", {{"keystone", {{"displayName", "Electrocute"}, {"id", 8112}}}}},
            {"level", level},
            {"riotId", me.riot_id()},
            {"riotIdGameName", me.game_name},
            {"riotIdTagLine", me.tag_line},
            {"summonerName", me.riot_id()},
            {"teamRelativeColors", true}}},
          {"allPlayers", std::move(players)},
          {"events", {{"Events", std::move(events)}}},
          {"gameData",
           {{"gameMode", "CLASSIC"},
            {"gameTime", time},
            {"mapName", "Map11"},
            {"mapNumber", 11},
            {"mapTerrain", "Default"}}}};
}

// Team 100 is ORDER and the player's side. WIN and isWinningTeam follow local_won, the local
// player's kills are the last local_kills value, and other players get 4. localPlayer takes its
// champion from the first player, which the builders above always make the local one.
json eog_block_of(const GameStory& game) {
  json teams = json::array();
  for (const auto& [team_id, side] : {std::pair{100, "ORDER"}, std::pair{200, "CHAOS"}}) {
    json players = json::array();
    for (const auto& player : game.players) {
      if (player.team != side) continue;
      const bool local = player.game_name == "Me";
      const std::uint32_t kills = local ? at_turn(game.local_kills, game.clock.size()) : 4;
      players.push_back({{"botPlayer", false},
                         {"championId", 103},
                         {"championName", player.champion},
                         {"gameId", game.game_id},
                         {"items", {3020, 6655, 0}},
                         {"leaver", false},
                         {"level", 16},
                         {"puuid", "puuid-" + player.game_name},
                         {"riotIdGameName", player.game_name},
                         {"riotIdTagLine", player.tag_line},
                         {"selectedPosition", "MIDDLE"},
                         {"stats",
                          {{"ASSISTS", local ? 5 : 2},
                           {"CHAMPIONS_KILLED", kills},
                           {"GOLD_EARNED", 11850},
                           {"MINIONS_KILLED", 201},
                           {"NUM_DEATHS", local ? 2 : 3},
                           {"WIN", (side == std::string("ORDER")) == game.local_won ? 1 : 0}}},
                         {"summonerName", ""},
                         {"teamId", team_id}});
    }
    const bool won = (side == std::string("ORDER")) == game.local_won;
    teams.push_back({{"fullId", ""},
                     {"isBottomTeam", team_id == 100},
                     {"isPlayerTeam", team_id == 100},
                     {"isWinningTeam", won},
                     {"memberStatus", 0},
                     {"name", ""},
                     {"players", std::move(players)},
                     {"stats", {{"CHAMPIONS_KILLED", 9}}},
                     {"tag", ""},
                     {"teamId", team_id}});
  }
  return {{"accountId", 123456},
          {"basePoints", 0},
          {"causedEarlyEndOfGame", false},
          {"currentLevel", 231},
          {"gameEndedInEarlySurrender", false},
          {"gameId", game.game_id},
          {"gameLength", 1834},
          {"gameMode", "CLASSIC"},
          {"gameMutators", json::array()},
          {"gameType", "CUSTOM_GAME"},
          {"isRanked", false},
          {"localPlayer",
           {{"championName", game.players.front().champion},
            {"riotIdGameName", "Me"},
            {"riotIdTagLine", "EUW"},
            {"summonerName", ""}}},
          {"teams", std::move(teams)}};
}

// Splits players into the two session teams, keeping each one's overall index for the derived ids.
json session_of(const GameStory& game) {
  json one = json::array();
  json two = json::array();
  for (std::size_t i = 0; i < game.players.size(); ++i)
    (game.players[i].team == "ORDER" ? one : two).push_back(session_entry(game.players[i], i));
  return {{"gameClient", {{"observerServerIp", ""}, {"running", true}, {"visible", false}}},
          {"gameData",
           {{"gameId", game.game_id},
            {"gameName", ""},
            {"isCustomGame", true},
            {"queue", {{"gameMode", "CLASSIC"}, {"id", -1}, {"mapId", 11}}},
            {"teamOne", std::move(one)},
            {"teamTwo", std::move(two)}}},
          {"map", {{"id", 11}, {"name", "Summoner's Rift"}}},
          {"phase", "InProgress"}};
}

// The label defaults to the phase name.
ClientTurn idle_turn(std::string phase, bool hold, std::string label) {
  ClientTurn turn;
  turn.label = label.empty() ? phase : std::move(label);
  turn.phase = std::move(phase);
  turn.hold = hold;
  return turn;
}

// Builds, in order, the before phases, one InProgress turn per clock entry sharing one session,
// and then the after phases. Only after-turns from index ending_with_block on carry the
// end-of-game block; earlier ones answer 404 for it.
std::vector<ClientTurn> turns_of(const GameStory& game) {
  std::vector<ClientTurn> turns;
  for (const auto& phase : game.before) turns.push_back(idle_turn(phase, false, game.label + ": " + phase));
  const json session = session_of(game);
  for (std::size_t i = 0; i < game.clock.size(); ++i) {
    ClientTurn turn;
    turn.phase = "InProgress";
    turn.live = live_data_of(game, i);
    turn.session = session;
    turn.label = game.label + ": InProgress " + std::to_string(i);
    turns.push_back(std::move(turn));
  }
  const json block = eog_block_of(game);
  for (std::size_t i = 0; i < game.after.size(); ++i) {
    ClientTurn turn = idle_turn(game.after[i], false, game.label + ": " + game.after[i]);
    if (i >= game.ending_with_block) turn.eog = block;
    turns.push_back(std::move(turn));
  }
  return turns;
}

// Appends the games' turns after the opening turns, in order.
std::vector<ClientTurn> story_of(std::vector<ClientTurn> opening, const std::vector<GameStory>& games) {
  for (const auto& game : games)
    for (auto& turn : turns_of(game)) opening.push_back(std::move(turn));
  return opening;
}

ClientStandIn::ClientStandIn(std::vector<ClientTurn> story) : story_(std::move(story)), live_(kLiveDataPort) {
  live_.server().respond("GET", test::kAllGameDataPath, [this](const test::RecordedRequest&) {
    std::lock_guard lock(mutex_);
    count_request();
    const auto& live = turn().live;
    return live ? ScriptedAnswer::json(live->dump()) : not_found("no game is running");
  });
}

ClientStandIn::~ClientStandIn() = default;

const ClientTurn& ClientStandIn::turn() const { return story_.at(position_); }

// The first read answers turn 0 without moving, because answered_ is still false. A later read
// moves one turn forward unless the story is at its last turn, or the turn holds and was not
// released. A release lets one held turn pass and is then cleared. The label is logged with the
// request count taken before this read is counted.
ScriptedAnswer ClientStandIn::on_phase() {
  std::lock_guard lock(mutex_);
  const bool may_leave = !turn().hold || released_;
  if (answered_ && may_leave && position_ + 1 < story_.size()) {
    if (turn().hold) released_ = false;
    ++position_;
  }
  answered_ = true;
  labels_read_.emplace_back(turn().label, answered_requests_);
  count_request();
  return ScriptedAnswer::json("\"" + turn().phase + "\"");
}

void ClientStandIn::install(test::FakeLeagueClient& client) {
  client.server().respond("GET", kPhasePath, [this](const test::RecordedRequest&) { return on_phase(); });
  client.server().respond("GET", kSessionPath, [this](const test::RecordedRequest&) {
    std::lock_guard lock(mutex_);
    count_request();
    return turn().session ? ScriptedAnswer::json(turn().session->dump()) : not_found("No active game session");
  });
  client.server().respond("GET", kEogPath, [this](const test::RecordedRequest&) {
    std::lock_guard lock(mutex_);
    count_request();
    return turn().eog ? ScriptedAnswer::json(turn().eog->dump()) : not_found("No end of game stats available");
  });
  client.answer("GET", kSummonerPath,
                ScriptedAnswer::json(R"({"accountId":123456,"displayName":"","gameName":"Me","internalName":"",)"
                                     R"("profileIconId":29,"puuid":"puuid-Me","summonerId":1001,"summonerLevel":231,)"
                                     R"("tagLine":"EUW"})"));
  for (const auto& [method, path, answer] : extra_answers_) client.answer(method, path, answer);
}

// Applies the answer to the running client, if any, and stores it for clients launched later.
void ClientStandIn::answer(std::string method, std::string path, ScriptedAnswer answer) {
  if (current_) current_->answer(method, path, answer);
  extra_answers_.emplace_back(std::move(method), std::move(path), std::move(answer));
}

// Each launch's password is kept so secrets() can list every one used.
void ClientStandIn::launch() {
  auto client = std::make_unique<test::FakeLeagueClient>();
  install(*client);
  client->launch();
  passwords_.push_back(client->password());
  current_ = std::move(client);
}

// Keeps the dropped client's requests so requests_to still finds them after the kill.
void ClientStandIn::kill() {
  if (!current_) return;
  auto requests = current_->requests();
  archived_.insert(archived_.end(), requests.begin(), requests.end());
  current_.reset();
}

// The new client is launched before the old one's requests are archived; the old one is destroyed
// when previous goes out of scope.
void ClientStandIn::restart() {
  auto previous = std::move(current_);
  launch();
  if (!previous) return;
  auto requests = previous->requests();
  archived_.insert(archived_.end(), requests.begin(), requests.end());
}

void ClientStandIn::release() {
  std::lock_guard lock(mutex_);
  released_ = true;
}

// Called by each handler with mutex_ held; wakes waiters so they re-check their condition.
void ClientStandIn::count_request() {
  ++answered_requests_;
  changed_.notify_all();
}

// Uses the first read of the label. The phase read itself raised the count to its stored value
// plus one, so a higher count means a later request was answered in that turn.
bool ClientStandIn::wait_turn(std::string_view label, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    const auto read = std::ranges::find(labels_read_, label, &std::pair<std::string, std::size_t>::first);
    // The phase read itself counted once; a later request means it was
    // answered.
    return read != labels_read_.end() && answered_requests_ > read->second + 1;
  });
}

// True once the last turn is current and has been answered.
bool ClientStandIn::wait_end(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return position_ + 1 == story_.size() && answered_; });
}

std::string ClientStandIn::current_label() const {
  std::lock_guard lock(mutex_);
  return turn().label;
}

// Archived requests come first, then the running client's; the result holds copies.
std::vector<test::RecordedRequest> ClientStandIn::requests_to(std::string_view method, std::string_view path) const {
  auto all = archived_;
  if (current_) {
    auto requests = current_->requests();
    all.insert(all.end(), requests.begin(), requests.end());
  }
  std::vector<test::RecordedRequest> found;
  for (auto& request : all)
    if (request.method == method && request.path == path) found.push_back(std::move(request));
  return found;
}

// Lists each password together with its Basic authorization encoding, without the "Basic " prefix,
// so tests can search output for either form.
std::vector<std::string> ClientStandIn::secrets() const {
  std::vector<std::string> out;
  for (const auto& password : passwords_) {
    out.push_back(password);
    out.push_back(test::expected_basic_authorization(password).substr(std::string_view("Basic ").size()));
  }
  return out;
}

}  // namespace fairwind::e2e
