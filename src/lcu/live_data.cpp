/*
 * Fetches and reads the game's live data. get_live_game_data sends the request, parses the body
 * strictly, writes the event list to a debug record when that level is on, and passes the tree to
 * live_game_data_from_json. That reader opens every record through Record, which takes an object,
 * keeping a repeated key's last value, or an array of the leading members in order. Each error
 * names a dotted path, e.g. "allPlayers[2].scores.kills". Player entries the game could not fill
 * are left out. The event log is read leniently, so a malformed one never fails the answer.
 */
#include "lcu/live_data.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <span>

#include "json/strict_reader.hpp"
#include "lcu/connector.hpp"
#include "lcu/live_events.hpp"
#include "log/log.hpp"

namespace fairwind {

namespace {

using nlohmann::json;

template <typename T>
using Read = std::expected<T, std::string>;

// A null value reads as missing, anything else as a type mismatch, e.g. "gameData.gameMode:
// missing". The top-level record has an empty path, which reads "the answer".
std::unexpected<std::string> fail(std::string path, const char* expected, const JsonNode* value) {
  if (path.empty()) path = "the answer";
  return std::unexpected(value == nullptr
                             ? fmt::format("{}: missing", path)
                             : fmt::format("{}: expected {}, found {}", path, expected, value->type_name()));
}

// One record of the answer: an object whose members are found by key (a
// repeated key counts with its last value), or an array that holds exactly
// the record's first `Positional` members in declaration order.
template <std::size_t N, std::size_t Positional = N>
class Record {
 public:
  // A wrong_length error reports the array's length against Positional. Every other failure, a
  // scalar for example, is reported as not an object; a repeated key is no failure under
  // keep_last.
  static Read<Record> open(const JsonNode* value, const std::array<std::string_view, N>& keys, std::string path) {
    if (value == nullptr) return fail(std::move(path), "an object", value);
    const auto members = record_members(*value, keys, Positional, DuplicateMembers::keep_last);
    if (members) return Record(*members, keys, std::move(path));
    if (members.error().kind == RecordError::Kind::wrong_length)
      return std::unexpected(
          fmt::format("{}: an array of {} elements, expected {}", path, members.error().length, Positional));
    return fail(std::move(path), "an object", value);
  }

  // The member, or null when an object lacks it.
  const JsonNode* member(std::size_t index) const { return members_[index]; }

  // With path_ "allPlayers[2]" and key "scores", this gives "allPlayers[2].scores"; with an empty
  // path_, the bare key.
  std::string path(std::size_t index) const {
    const std::string key(keys_[index]);
    return path_.empty() ? key : path_ + "." + key;
  }

  // Missing and null are both absent.
  bool present(std::size_t index) const {
    return members_[index] != nullptr && members_[index]->kind != JsonNode::Kind::null;
  }

 private:
  Record(const std::array<const JsonNode*, N>& members, const std::array<std::string_view, N>& keys, std::string path)
      : members_(members), keys_(keys), path_(std::move(path)) {}

  // Parallel to keys_: a null entry marks a key the object lacks.
  std::array<const JsonNode*, N> members_;
  std::array<std::string_view, N> keys_;
  std::string path_;
};

Read<std::string> read_text(const JsonNode* value, std::string path) {
  if (value == nullptr || value->kind != JsonNode::Kind::string) return fail(std::move(path), "a string", value);
  return value->text;
}

Read<double> read_f64(const JsonNode* value, std::string path) {
  if (value == nullptr || !value->is_number()) return fail(std::move(path), "a number", value);
  return value->number();
}

// Integers only: 12.0 is refused although its value is whole.
Read<std::uint32_t> read_u32(const JsonNode* value, std::string path) {
  // Either integer kind is accepted within 0 to 4294967295, so a signed -1 and 4294967296 are both
  // refused.
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  if (value != nullptr && value->kind == JsonNode::Kind::unsigned_integer && value->unsigned_integer <= kMax)
    return static_cast<std::uint32_t>(value->unsigned_integer);
  if (value != nullptr && value->kind == JsonNode::Kind::signed_integer && value->signed_integer >= 0 &&
      value->signed_integer <= kMax)
    return static_cast<std::uint32_t>(value->signed_integer);
  return fail(std::move(path), "an unsigned 32-bit integer", value);
}

Read<ActivePlayer> read_active_player(const JsonNode* value, std::string path) {
  // summonerName is required; gold and level are left empty when absent or null.
  const auto r = Record<3>::open(value, {"summonerName", "currentGold", "level"}, std::move(path));
  if (!r) return std::unexpected(r.error());
  ActivePlayer player;
  auto name = read_text(r->member(0), r->path(0));
  if (!name) return std::unexpected(name.error());
  player.summoner_name = std::move(*name);
  if (r->present(1)) {
    const auto gold = read_f64(r->member(1), r->path(1));
    if (!gold) return std::unexpected(gold.error());
    player.current_gold = *gold;
  }
  if (r->present(2)) {
    const auto level = read_u32(r->member(2), r->path(2));
    if (!level) return std::unexpected(level.error());
    player.level = *level;
  }
  return player;
}

Read<LivePlayerScores> read_scores(const JsonNode* value, std::string path) {
  const auto r = Record<4>::open(value, {"kills", "deaths", "assists", "creepScore"}, std::move(path));
  if (!r) return std::unexpected(r.error());
  LivePlayerScores scores;
  // Pairs each member index with the field it fills. The three counts are required, and the first
  // failure ends the read.
  for (auto [index, count] : {std::pair{0, &scores.kills}, {1, &scores.deaths}, {2, &scores.assists}}) {
    const auto read = read_u32(r->member(index), r->path(index));
    if (!read) return std::unexpected(read.error());
    *count = *read;
  }
  // creepScore is optional: absent or null leaves it empty, while a present non-integer still
  // fails.
  if (r->present(3)) {
    const auto creep_score = read_u32(r->member(3), r->path(3));
    if (!creep_score) return std::unexpected(creep_score.error());
    scores.creep_score = *creep_score;
  }
  return scores;
}

constexpr std::array<std::string_view, 5> kPlayerMembers = {"summonerName", "championName", "team", "scores",
                                                            "riotIdGameName"};

Read<LivePlayer> read_live_player(const JsonNode* value, std::string path) {
  // Positional 4 means an array player holds exactly the four leading members, so the game name
  // can come only from an object.
  const auto r = Record<5, 4>::open(value, kPlayerMembers, std::move(path));
  if (!r) return std::unexpected(r.error());
  LivePlayer player;
  // The three texts are required, and any that is not a string fails the player.
  for (auto [index, text] : {std::pair{0, &player.summoner_name}, {1, &player.champion_name}, {2, &player.team}}) {
    auto read = read_text(r->member(index), r->path(index));
    if (!read) return std::unexpected(read.error());
    *text = std::move(*read);
  }
  auto scores = read_scores(r->member(3), r->path(3));
  if (!scores) return std::unexpected(scores.error());
  player.scores = *scores;
  // Read from the object form only, and only when it is a text: the game
  // added it after the array form was fixed.
  if (const JsonNode* name = r->member(4); name != nullptr && name->kind == JsonNode::Kind::string)
    player.riot_id_game_name = name->text;
  return player;
}

Read<LiveGameStats> read_game_stats(const JsonNode* value, std::string path) {
  const auto r = Record<2>::open(value, {"gameMode", "gameTime"}, std::move(path));
  if (!r) return std::unexpected(r.error());
  auto mode = read_text(r->member(0), r->path(0));
  if (!mode) return std::unexpected(mode.error());
  const auto time = read_f64(r->member(1), r->path(1));
  if (!time) return std::unexpected(time.error());
  // Both members are required.
  return LiveGameStats{std::move(*mode), *time};
}

// The game's stand-in for a value it cannot give: an object with an "error"
// member.
bool is_error_object(const JsonNode& value) {
  if (value.kind != JsonNode::Kind::object) return false;
  // Any object with an "error" key counts, whatever that key's value and whatever other members it
  // has.
  return std::ranges::find(value.keys, "error") != value.keys.end();
}

// A player entry the game could not fill, itself an error object or holding
// one in place of a member the program reads. Members it does not read may
// hold anything.
bool is_unfilled_player(const JsonNode& entry) {
  if (is_error_object(entry)) return true;
  if (entry.kind != JsonNode::Kind::object) return false;
  // A game name that is no text is passed over anyway.
  const auto required = std::span(kPlayerMembers).first(4);
  // keys[i] names elements[i], so only the four read members are checked for an error object.
  for (std::size_t i = 0; i < entry.keys.size(); ++i) {
    if (std::ranges::find(required, entry.keys[i]) != required.end() && is_error_object(entry.elements[i])) return true;
  }
  return false;
}

Read<std::vector<LivePlayer>> read_players(const JsonNode* value, const std::string& path) {
  if (value == nullptr || value->kind != JsonNode::Kind::array) return fail(path, "an array", value);
  std::vector<LivePlayer> players;
  players.reserve(value->elements.size());
  for (std::size_t i = 0; i < value->elements.size(); ++i) {
    // A skipped entry is logged and the next one is still read. Paths keep the original index, so
    // with entry 1 skipped, the next entry is still named "allPlayers[2]".
    if (is_unfilled_player(value->elements[i])) {
      log::debug(kConnectorTarget, "live game data: {}[{}] left out, the game could not fill it", path, i);
      continue;
    }
    auto player = read_live_player(&value->elements[i], fmt::format("{}[{}]", path, i));
    // Any other bad entry fails the whole list.
    if (!player) return std::unexpected(player.error());
    players.push_back(std::move(*player));
  }
  return players;
}

// The key list of the debug record when the answer has no "events".
std::string top_level_keys(const json& body) {
  // Each key is dumped as a JSON string with the replace handler, so a key that is not valid UTF-8
  // is written with replacement characters instead of throwing.
  if (!body.is_object()) return "none (the answer is not a JSON object)";
  std::string out = "[";
  bool first = true;
  for (const auto& [key, value] : body.items()) {
    if (!first) out += ", ";
    first = false;
    out += json(key).dump(-1, ' ', false, json::error_handler_t::replace);
  }
  out += ']';
  return out;
}

void log_events(const json& body) {
  if (body.is_object()) {
    if (const auto it = body.find("events"); it != body.end()) {
      std::string text;
      try {
        // A dump that throws leaves the text empty, and the record is still written rather than
        // the read ending.
        text = it->dump();
      } catch (const json::exception&) {
        text.clear();
      }
      log::debug(kConnectorTarget, "liveclientdata/allgamedata events: {}", text);
      return;
    }
  }
  log::debug(kConnectorTarget, "liveclientdata/allgamedata: no 'events' key; top-level keys: {}", top_level_keys(body));
}

}  // namespace

LiveEventLog read_live_event_log(const JsonNode& events) {
  LiveEventLog log;
  // When the log is no record or its "Events" is absent or no array, entries stay absent rather
  // than empty.
  const auto list = record_members(events, std::array<std::string_view, 1>{"Events"}, 0, DuplicateMembers::keep_last);
  if (!list || (*list)[0] == nullptr || (*list)[0]->kind != JsonNode::Kind::array) return log;
  const auto text = [](const JsonNode* value) -> const std::string* {
    return value != nullptr && value->kind == JsonNode::Kind::string ? &value->text : nullptr;
  };
  static constexpr std::array<std::string_view, 5> kMembers = {"EventName", "KillerName", "DragonType", "TurretKilled",
                                                               "InhibKilled"};
  // Emplacing first makes an empty "Events" list read as present with no entries.
  auto& entries = log.entries.emplace();
  entries.reserve((*list)[0]->elements.size());
  for (const JsonNode& element : (*list)[0]->elements) {
    // Every element adds an entry, even one that is no record, so the entries line up with the
    // list's positions.
    LiveEvent& event = entries.emplace_back();
    const auto members = record_members(element, kMembers, 0, DuplicateMembers::keep_last);
    if (!members) continue;
    if (const auto* name = text((*members)[0])) event.name = *name;
    if (const auto* killer = text((*members)[1])) event.killer = *killer;
    if (const auto* dragon = text((*members)[2])) event.dragon_type = *dragon;
    // Each structure event names its structure under its own event name.
    if (const auto* structure = text((*members)[is_inhibitor_kill(event.name) ? 4 : 3])) event.structure = *structure;
  }
  return log;
}

std::expected<LiveGameData, std::string> live_game_data_from_json(const JsonNode& body) {
  // The empty path makes member paths the bare keys, e.g. "allPlayers".
  const auto r = Record<4>::open(&body, {"activePlayer", "allPlayers", "gameData", "events"}, "");
  if (!r) return std::unexpected(r.error());
  LiveGameData data;
  // present() is checked first because the member may be null. An error object sets only the flag
  // and leaves active_player empty.
  if (r->present(0) && is_error_object(*r->member(0))) {
    data.active_player_error = true;
  } else if (r->present(0)) {
    auto player = read_active_player(r->member(0), r->path(0));
    if (!player) return std::unexpected(player.error());
    data.active_player = std::move(*player);
  }
  // allPlayers and gameData are required, and read_players refuses a missing list as not an array.
  auto players = read_players(r->member(1), r->path(1));
  if (!players) return std::unexpected(players.error());
  data.all_players = std::move(*players);
  auto stats = read_game_stats(r->member(2), r->path(2));
  if (!stats) return std::unexpected(stats.error());
  data.game_data = std::move(*stats);
  // An absent or null events member leaves events empty. A present but malformed one gives a log
  // with no entries, never an error.
  if (r->present(3)) data.events = read_live_event_log(*r->member(3));
  return data;
}

std::optional<LiveGameData> get_live_game_data(const LcuConnector& connector) {
  // The request goes to the live base URL as it stands, without the authorised_lcu_request step.
  const auto response =
      connector.live_client.send(HttpRequest::get(connector.options.live_base_url + "/liveclientdata/allgamedata"));
  if (!response) {
    log::debug(kConnectorTarget, "live game data error: {}", response.error());
    return std::nullopt;
  }
  if (!is_success(response->status)) {
    log::debug(kConnectorTarget, "live game data: status={}", status_text(response->status));
    return std::nullopt;
  }
  const auto body = read_json_strict(response->body);
  if (!body) {
    log::debug(kConnectorTarget, "live game data parse error: {}", body.error());
    return std::nullopt;
  }
  // The event list grows all game long; its text is built only for a reader.
  if (log::enabled(kConnectorTarget, log::Level::Debug)) log_events(to_nlohmann_json(*body));
  auto data = live_game_data_from_json(*body);
  // A read error is dropped here, and the caller sees only nullopt.
  if (!data) return std::nullopt;
  return std::move(*data);
}

}  // namespace fairwind
