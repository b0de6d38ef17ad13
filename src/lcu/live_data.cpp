#include "lcu/live_data.hpp"

#include "json/bounded_parse.hpp"

#include <fmt/format.h>

#include <limits>

#include "lcu/connector.hpp"
#include "log/log.hpp"

namespace fairwind {

namespace {

using nlohmann::json;

// A failed read; caught once at the top and turned into the error value.
struct ReadError {
  std::string text;
};

[[noreturn]] void fail(std::string path, const char* expected, const json* value) {
  if (path.empty()) path = "the answer";
  throw ReadError{value == nullptr ? fmt::format("{}: missing", path)
                                   : fmt::format("{}: expected {}, found {}", path, expected, value->type_name())};
}

// One record of the answer: an object whose members are found by key, or an
// array that holds exactly the record's members in declaration order.
class Record {
 public:
  Record(const json* value, std::size_t member_count, std::string path) : value_(value), path_(std::move(path)) {
    if (value != nullptr && (value->is_object() || (value->is_array() && value->size() == member_count))) return;
    if (value != nullptr && value->is_array()) {
      throw ReadError{fmt::format("{}: an array of {} elements, expected {}", path_, value->size(), member_count)};
    }
    fail(path_, "an object", value);
  }

  // The member, or null when an object lacks it.
  const json* member(std::size_t index, const char* key) const {
    if (value_->is_array()) return &(*value_)[index];
    const auto it = value_->find(key);
    return it == value_->end() ? nullptr : &*it;
  }

  std::string path(const char* key) const { return path_.empty() ? key : path_ + "." + key; }

  std::string text(std::size_t index, const char* key) const {
    const json* value = member(index, key);
    if (value == nullptr || !value->is_string()) fail(path(key), "a string", value);
    return value->get<std::string>();
  }

  double f64(std::size_t index, const char* key) const {
    const json* value = member(index, key);
    if (value == nullptr || !value->is_number()) fail(path(key), "a number", value);
    return value->get<double>();
  }

  // Integers only: 12.0 is refused although its value is whole.
  std::uint32_t u32(std::size_t index, const char* key) const {
    const json* value = member(index, key);
    if (value != nullptr && value->is_number_integer()) {
      const bool in_range = value->is_number_unsigned()
                                ? value->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()
                                : value->get<std::int64_t>() >= 0 &&
                                      value->get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max();
      if (in_range) return static_cast<std::uint32_t>(value->get<std::uint64_t>());
    }
    fail(path(key), "an unsigned 32-bit integer", value);
  }

  // Missing and null are both absent.
  bool present(std::size_t index, const char* key) const {
    const json* value = member(index, key);
    return value != nullptr && !value->is_null();
  }

 private:
  const json* value_;
  std::string path_;
};

ActivePlayer read_active_player(const json* value, std::string path) {
  const Record r(value, 3, std::move(path));
  ActivePlayer player;
  player.summoner_name = r.text(0, "summonerName");
  if (r.present(1, "currentGold")) player.current_gold = r.f64(1, "currentGold");
  if (r.present(2, "level")) player.level = r.u32(2, "level");
  return player;
}

LivePlayerScores read_scores(const json* value, std::string path) {
  const Record r(value, 4, std::move(path));
  LivePlayerScores scores;
  scores.kills = r.u32(0, "kills");
  scores.deaths = r.u32(1, "deaths");
  scores.assists = r.u32(2, "assists");
  if (r.present(3, "creepScore")) scores.creep_score = r.u32(3, "creepScore");
  return scores;
}

LivePlayer read_live_player(const json* value, std::string path) {
  const Record r(value, 4, std::move(path));
  LivePlayer player;
  player.summoner_name = r.text(0, "summonerName");
  player.champion_name = r.text(1, "championName");
  player.team = r.text(2, "team");
  player.scores = read_scores(r.member(3, "scores"), r.path("scores"));
  if (value->is_object()) {
    if (const auto name = value->find("riotIdGameName"); name != value->end() && name->is_string())
      player.riot_id_game_name = name->get<std::string>();
  }
  return player;
}

LiveGameStats read_game_stats(const json* value, std::string path) {
  const Record r(value, 2, std::move(path));
  return LiveGameStats{r.text(0, "gameMode"), r.f64(1, "gameTime")};
}

std::vector<LivePlayer> read_players(const json* value, const std::string& path) {
  if (value == nullptr || !value->is_array()) fail(path, "an array", value);
  std::vector<LivePlayer> players;
  players.reserve(value->size());
  for (std::size_t i = 0; i < value->size(); ++i) {
    players.push_back(read_live_player(&(*value)[i], fmt::format("{}[{}]", path, i)));
  }
  return players;
}

LiveGameData read_live_game_data(const json& body) {
  const Record r(&body, 4, "");
  LiveGameData data;
  if (r.present(0, "activePlayer")) data.active_player = read_active_player(r.member(0, "activePlayer"), "activePlayer");
  data.all_players = read_players(r.member(1, "allPlayers"), "allPlayers");
  data.game_data = read_game_stats(r.member(2, "gameData"), "gameData");
  if (r.present(3, "events")) data.events = *r.member(3, "events");
  return data;
}

// The key list of the debug record when the answer has no "events".
std::string top_level_keys(const json& body) {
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
        text = it->dump();
      } catch (const json::exception&) {
        text.clear();
      }
      log::debug(kConnectorTarget, "liveclientdata/allgamedata events: {}", text);
      return;
    }
  }
  log::debug(kConnectorTarget, "liveclientdata/allgamedata: no 'events' key; top-level keys: {}",
             top_level_keys(body));
}

}  // namespace

std::expected<LiveGameData, std::string> live_game_data_from_json(const json& body) {
  try {
    return read_live_game_data(body);
  } catch (const ReadError& e) {
    return std::unexpected(e.text);
  }
}

std::optional<LiveGameData> get_live_game_data(const LcuConnector& connector) {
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
  json body;
  try {
    body = parse_json_bounded(response->body);
  } catch (const std::exception& e) {
    log::debug(kConnectorTarget, "live game data parse error: {}", e.what());
    return std::nullopt;
  }
  // The event list grows all game long; its text is built only for a reader.
  if (log::enabled(kConnectorTarget, log::Level::Debug)) log_events(body);
  auto data = live_game_data_from_json(body);
  if (!data) return std::nullopt;
  return std::move(*data);
}

}  // namespace fairwind
