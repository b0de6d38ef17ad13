/*
 * Reads the client's end-of-game block from a strictly parsed JSON tree and lists its players.
 * parse_eog_stats_block hands the tree to read_block, which reads each team through read_team,
 * which reads each player through read_player. Each of these finds its members with fields_of,
 * which takes an object or a positional array and refuses repeated members. The first member that
 * fails to read ends the whole read, and its message becomes the result's error. EogPlayerWalk
 * then goes through a finished block lazily, holding a pointer to it, so the block must outlive
 * the walk; eog_players collects everything the walk yields.
 */
#include "lcu/eog_stats.hpp"

#include <array>
#include <limits>

#include <fmt/format.h>

#include "json/strict_reader.hpp"

namespace fairwind {

namespace {

template <typename T>
using Read = std::expected<T, std::string>;

// The members of one record, found by name in an object or by position in an
// array of exactly `positional` elements (the record's declared members).
// Names after the positional ones are read only from objects.
template <std::size_t N>
Read<std::array<const JsonNode*, N>> fields_of(const JsonNode& node, const std::array<std::string_view, N>& names,
                                               std::size_t positional, std::string_view record) {
  // Each RecordError kind becomes its own message; not_a_record leaves the switch and falls
  // through to the generic type message.
  auto found = record_members(node, names, positional, DuplicateMembers::refuse);
  if (found) return *found;
  switch (found.error().kind) {
    case RecordError::Kind::duplicate: return std::unexpected(fmt::format("duplicate field `{}`", found.error().name));
    case RecordError::Kind::wrong_length:
      return std::unexpected(fmt::format("invalid length {}, expected struct {} with {} elements", found.error().length,
                                         record, positional));
    case RecordError::Kind::not_a_record: break;
  }
  return std::unexpected(fmt::format("invalid type, expected struct {}", record));
}

// The shared text for a member that is absent.
std::string missing(std::string_view name) { return fmt::format("missing field `{}`", name); }

// Only the unsigned_integer kind passes, so a negative or fractional count is a type error. The
// range check reports a value that does not fit T instead of wrapping it: for std::uint32_t,
// 4294967296 is out of range.
template <typename T>
Read<T> read_unsigned(const JsonNode* node, std::string_view name) {
  if (node == nullptr) return std::unexpected(missing(name));
  if (node->kind != JsonNode::Kind::unsigned_integer)
    return std::unexpected(fmt::format("invalid type for `{}`, expected an unsigned integer", name));
  if (node->unsigned_integer > std::numeric_limits<T>::max())
    return std::unexpected(fmt::format("invalid value for `{}`, out of range", name));
  return static_cast<T>(node->unsigned_integer);
}

Read<std::string> read_text(const JsonNode* node, std::string_view name) {
  if (node == nullptr) return std::unexpected(missing(name));
  if (node->kind != JsonNode::Kind::string)
    return std::unexpected(fmt::format("invalid type for `{}`, expected a string", name));
  return node->text;
}

Read<bool> read_bool(const JsonNode* node, std::string_view name) {
  if (node == nullptr) return std::unexpected(missing(name));
  if (node->kind != JsonNode::Kind::boolean)
    return std::unexpected(fmt::format("invalid type for `{}`, expected a boolean", name));
  return node->boolean;
}

// Unlike the counts, any numeric kind is accepted here, fractional values included.
Read<double> read_number(const JsonNode* node, std::string_view name) {
  if (node == nullptr) return std::unexpected(missing(name));
  if (!node->is_number()) return std::unexpected(fmt::format("invalid type for `{}`, expected a number", name));
  return node->number();
}

// Absent and null both mean "not given".
Read<std::optional<bool>> read_optional_bool(const JsonNode* node, std::string_view name) {
  // Only a boolean gives a value; a string or a number is still an error, not "not given".
  if (node == nullptr || node->kind == JsonNode::Kind::null) return std::optional<bool>{};
  auto value = read_bool(node, name);
  if (!value) return std::unexpected(value.error());
  return std::optional<bool>{*value};
}

// Reads the elements in order and stops at the first one read_one refuses, returning that message
// alone, so one bad player fails the whole block.
template <typename T, typename ReadOne>
Read<std::vector<T>> read_list(const JsonNode* node, std::string_view name, ReadOne read_one) {
  if (node == nullptr) return std::unexpected(missing(name));
  if (node->kind != JsonNode::Kind::array)
    return std::unexpected(fmt::format("invalid type for `{}`, expected a sequence", name));
  std::vector<T> list;
  list.reserve(node->elements.size());
  for (const auto& item : node->elements) {
    auto value = read_one(item);
    if (!value) return std::unexpected(value.error());
    list.push_back(std::move(*value));
  }
  return list;
}

// A count given on the player itself, or else in its "stats" object under
// the client's own name for it.
Read<std::uint32_t> read_count(const JsonNode* direct, const JsonNode* stats, std::string_view name,
                               std::string_view stats_name) {
  // A direct member wins even when stats also holds the count. A direct null is not passed over:
  // read_unsigned refuses it as a type error.
  if (direct != nullptr) return read_unsigned<std::uint32_t>(direct, name);
  // With stats absent or null, the error names the direct member, e.g. "missing field `kills`".
  if (stats == nullptr || stats->kind == JsonNode::Kind::null) return std::unexpected(missing(name));
  if (stats->kind != JsonNode::Kind::object)
    return std::unexpected(fmt::format("invalid type for `stats`, expected a map"));
  // Stats is known to be an object here. A repeated member is refused, and a missing one leaves a
  // null that read_unsigned reports under the client's name, e.g. "missing field `NUM_DEATHS`".
  auto found = fields_of(*stats, std::array{stats_name}, 0, "stats");
  if (!found) return std::unexpected(found.error());
  return read_unsigned<std::uint32_t>((*found)[0], stats_name);
}

// "gameName#tagLine" when the Riot ID has both parts (recent clients leave
// summonerName empty or set it to the game name alone); else a non-empty
// summonerName, else the game name, else "".
Read<std::string> read_player_name(const JsonNode* summoner, const JsonNode* game_name, const JsonNode* tag_line) {
  // For the Riot ID parts, absent and null both read as "", while any other non-text is an error.
  const auto optional_text = [](const JsonNode* node, std::string_view name) -> Read<std::string> {
    if (node == nullptr || node->kind == JsonNode::Kind::null) return std::string();
    return read_text(node, name);
  };
  // Absent reads as "", but null is no text.
  auto summoner_text = summoner == nullptr ? Read<std::string>(std::string()) : read_text(summoner, "summonerName");
  if (!summoner_text) return summoner_text;
  auto game = optional_text(game_name, "riotIdGameName");
  if (!game) return game;
  auto tag = optional_text(tag_line, "riotIdTagLine");
  if (!tag) return tag;
  // Trace: game "Ann", tag "EUW" gives "Ann#EUW"; game "Ann", tag "" and summoner "Ann" gives
  // "Ann"; all three empty gives "".
  if (!game->empty() && !tag->empty()) return *game + "#" + *tag;
  if (!summoner_text->empty()) return summoner_text;
  return game;
}

Read<EogPlayer> read_player(const JsonNode& node) {
  // The indexes below follow this order: 0 and 7 to 8 for the name, 6 for stats, 9 for puuid.
  static constexpr std::array<std::string_view, 10> names = {
      "summonerName",  "championName", "kills",          "deaths",        "assists",
      "isLocalPlayer", "stats",        "riotIdGameName", "riotIdTagLine", "puuid"};
  // An array player holds exactly the first six members, so stats, the Riot ID and puuid come only
  // from objects, and an array player must give its counts directly.
  auto fields = fields_of(node, names, 6, "EogPlayer");
  if (!fields) return std::unexpected(fields.error());
  const auto& f = *fields;
  EogPlayer player;
  auto name = read_player_name(f[0], f[7], f[8]);
  if (!name) return std::unexpected(name.error());
  player.summoner_name = std::move(*name);
  // An absent championName leaves the label empty, but a present one that is no string fails the
  // player.
  if (f[1] != nullptr) {
    auto champion = read_text(f[1], "championName");
    if (!champion) return std::unexpected(champion.error());
    player.champion_name = std::move(*champion);
  }
  // The counts are read in the order kills, deaths, assists, so the first bad one is the one
  // reported.
  auto kills = read_count(f[2], f[6], "kills", "CHAMPIONS_KILLED");
  if (!kills) return std::unexpected(kills.error());
  auto deaths = read_count(f[3], f[6], "deaths", "NUM_DEATHS");
  if (!deaths) return std::unexpected(deaths.error());
  auto assists = read_count(f[4], f[6], "assists", "ASSISTS");
  if (!assists) return std::unexpected(assists.error());
  player.kills = *kills;
  player.deaths = *deaths;
  player.assists = *assists;
  auto local = read_optional_bool(f[5], "isLocalPlayer");
  if (!local) return std::unexpected(local.error());
  player.is_local_player = *local;
  // Only a text identifies anybody; another value identifies nobody.
  if (f[9] != nullptr && f[9]->kind == JsonNode::Kind::string && !f[9]->text.empty()) player.puuid = f[9]->text;
  return player;
}

// A team has no optional members: all three are required, and an array form holds exactly these
// three.
Read<EogTeam> read_team(const JsonNode& node) {
  static constexpr std::array<std::string_view, 3> names = {"teamId", "isWinningTeam", "players"};
  auto fields = fields_of(node, names, 3, "EogTeam");
  if (!fields) return std::unexpected(fields.error());
  const auto& f = *fields;
  EogTeam team;
  auto id = read_unsigned<std::uint32_t>(f[0], "teamId");
  if (!id) return std::unexpected(id.error());
  team.team_id = *id;
  auto winning = read_bool(f[1], "isWinningTeam");
  if (!winning) return std::unexpected(winning.error());
  team.is_winning_team = *winning;
  // An empty players list reads as a team with no players, not as an error.
  auto players = read_list<EogPlayer>(f[2], "players", read_player);
  if (!players) return std::unexpected(players.error());
  team.players = std::move(*players);
  return team;
}

// All four members of the block are required, in either form.
Read<EogStatsBlock> read_block(const JsonNode& node) {
  static constexpr std::array<std::string_view, 4> names = {"gameId", "gameMode", "gameLength", "teams"};
  auto fields = fields_of(node, names, 4, "EogStatsBlock");
  if (!fields) return std::unexpected(fields.error());
  const auto& f = *fields;
  EogStatsBlock block;
  // The game id is read as a 64-bit count, unlike the 32-bit ones of teams and players.
  auto id = read_unsigned<std::uint64_t>(f[0], "gameId");
  if (!id) return std::unexpected(id.error());
  block.game_id = *id;
  auto mode = read_text(f[1], "gameMode");
  if (!mode) return std::unexpected(mode.error());
  block.game_mode = std::move(*mode);
  // The game length may be fractional, since read_number takes any number.
  auto length = read_number(f[2], "gameLength");
  if (!length) return std::unexpected(length.error());
  block.game_length = *length;
  auto teams = read_list<EogTeam>(f[3], "teams", read_team);
  if (!teams) return std::unexpected(teams.error());
  block.teams = std::move(*teams);
  return block;
}

}  // namespace

std::expected<EogStatsBlock, std::string> parse_eog_stats_block(std::string_view body) {
  // nlohmann would skip a byte-order mark; a body is one JSON value and
  // nothing else.
  if (body.starts_with("\xEF\xBB\xBF")) return std::unexpected("expected value at line 1 column 1");
  // The strict reader's error text passes through unchanged.
  const auto tree = read_json_strict(body);
  if (!tree) return std::unexpected(tree.error());
  return read_block(*tree);
}

// Yields the current team's next player and advances player_. When a team is used up, it moves
// team_ on and resets player_, so empty teams are passed over. Trace: with teams of 2, 0 and 1
// players, the calls yield (0,0), (0,1), (2,0), then nullopt on this and every later call.
std::optional<PlayerStats> EogPlayerWalk::next_eog_player() {
  while (team_ < block_->teams.size()) {
    const EogTeam& team = block_->teams[team_];
    if (player_ < team.players.size()) {
      const EogPlayer& player = team.players[player_++];
      PlayerStats stats;
      stats.summoner_name = player.summoner_name;
      stats.champion_name = player.champion_name;
      // A team id of 100 gives "team100".
      stats.team = "team" + std::to_string(team.team_id);
      // The Riot ID, puuid and isLocalPlayer are not carried into PlayerStats.
      stats.kda = {player.kills, player.deaths, player.assists};
      return stats;
    }
    ++team_;
    player_ = 0;
  }
  return std::nullopt;
}

std::vector<PlayerStats> eog_players(const EogStatsBlock& block) {
  std::vector<PlayerStats> players;
  // The walk borrows the block, which lives for the whole loop.
  EogPlayerWalk walk(block);
  while (auto player = walk.next_eog_player()) players.push_back(std::move(*player));
  return players;
}

}  // namespace fairwind
