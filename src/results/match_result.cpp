/*
 * Writes a finished game in two forms with the same content. The text writer builds JSON by hand,
 * so members appear in the order written here. The value writer builds nlohmann objects instead.
 * Both send every double through float_value and leave out a player's absent optional members.
 */
#include "results/match_result.hpp"

#include <cmath>

#include "json/time.hpp"
#include "json/writer.hpp"

namespace fairwind {

namespace {

// Counts are integers written with to_string, so they need no escaping or float handling.
void append_kda(std::string& out, const Kda& kda) {
  out += "{\"kills\":" + std::to_string(kda.kills);
  out += ",\"deaths\":" + std::to_string(kda.deaths);
  out += ",\"assists\":" + std::to_string(kda.assists) + "}";
}

// The float goes through float_value too, so NaN or infinity is written as null, just as in the
// value form.
void append_float(std::string& out, double value) { json::append_value(out, float_value(value)); }

// A comma always comes first, so the first member of each object is written by hand, as the
// opening "{\"summonerName\":" and "{\"gameId\":" are.
void append_member(std::string& out, std::string_view key) {
  out.push_back(',');
  json::append_string(out, key);
  out.push_back(':');
}

void append_player(std::string& out, const PlayerStats& player) {
  out += "{\"summonerName\":";
  json::append_string(out, player.summoner_name);
  append_member(out, "championName");
  json::append_string(out, player.champion_name);
  append_member(out, "team");
  json::append_string(out, player.team);
  append_member(out, "kda");
  append_kda(out, player.kda);
  // Each optional statistic is written only when present; an absent one leaves no key, not a null.
  if (player.creep_score) {
    append_member(out, "creepScore");
    out += std::to_string(*player.creep_score);
  }
  if (player.champion_level) {
    append_member(out, "championLevel");
    out += std::to_string(*player.champion_level);
  }
  if (player.current_gold) {
    append_member(out, "currentGold");
    append_float(out, *player.current_gold);
  }
  out.push_back('}');
}

nlohmann::json kda_value(const Kda& kda) {
  return {{"kills", kda.kills}, {"deaths", kda.deaths}, {"assists", kda.assists}};
}

}  // namespace

// For example, float_value(NAN) gives null and float_value(12.5) gives 12.5.
nlohmann::json float_value(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

std::string serialize_match_result(const MatchResult& result) {
  std::string out = "{\"gameId\":" + std::to_string(result.game_id);
  append_member(out, "win");
  out += result.win ? "true" : "false";
  append_member(out, "kda");
  append_kda(out, result.kda);
  append_member(out, "gameMode");
  json::append_string(out, result.game_mode);
  append_member(out, "gameDuration");
  append_float(out, result.game_duration);
  append_member(out, "championName");
  json::append_string(out, result.champion_name);
  append_member(out, "timestamp");
  // The timestamp uses the same format_rfc3339 call as match_result_to_value, so the two forms
  // agree.
  json::append_string(out, json::format_rfc3339(result.timestamp, json::UtcZone::Z));
  append_member(out, "players");
  out.push_back('[');
  // The comma goes before every player but the first; with no players, the text holds
  // "players":[].
  for (std::size_t i = 0; i < result.players.size(); ++i) {
    if (i > 0) out.push_back(',');
    append_player(out, result.players[i]);
  }
  out += "]}";
  return out;
}

nlohmann::json player_stats_to_value(const PlayerStats& player) {
  nlohmann::json value = {{"summonerName", player.summoner_name},
                          {"championName", player.champion_name},
                          {"team", player.team},
                          {"kda", kda_value(player.kda)}};
  if (player.creep_score) value["creepScore"] = *player.creep_score;
  if (player.champion_level) value["championLevel"] = *player.champion_level;
  // Gold alone goes through float_value; creep score and level are stored as they are.
  if (player.current_gold) value["currentGold"] = float_value(*player.current_gold);
  return value;
}

nlohmann::json match_result_to_value(const MatchResult& result) {
  nlohmann::json players = nlohmann::json::array();
  for (const auto& player : result.players) players.push_back(player_stats_to_value(player));
  // Built as an nlohmann object, so the keys come out sorted, not in the order listed here.
  return {{"gameId", result.game_id},
          {"win", result.win},
          {"kda", kda_value(result.kda)},
          {"gameMode", result.game_mode},
          {"gameDuration", float_value(result.game_duration)},
          {"championName", result.champion_name},
          {"timestamp", json::format_rfc3339(result.timestamp, json::UtcZone::Z)},
          {"players", std::move(players)}};
}

}  // namespace fairwind
