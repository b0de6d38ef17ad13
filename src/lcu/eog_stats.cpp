#include "lcu/eog_stats.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <span>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace fairwind {

namespace {

// A parsed JSON value that, unlike nlohmann's DOM, keeps every occurrence of
// a repeated member, so the reader can refuse a listed member given twice.
struct Node {
  enum class Kind { Null, Bool, Negative, Unsigned, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t negative = 0;
  std::uint64_t unsigned_value = 0;
  double floating = 0.0;
  std::string text;
  std::vector<Node> items;
  std::vector<std::pair<std::string, Node>> members;
};

Node node_of(Node::Kind kind) {
  Node node;
  node.kind = kind;
  return node;
}

// Deeper nesting than this is refused, which also bounds the recursion of
// destroying the tree.
constexpr std::size_t kMaxDepth = 128;

class TreeBuilder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return add(Node{}); }
  bool boolean(bool value) override {
    Node node = node_of(Node::Kind::Bool);
    node.boolean = value;
    return add(std::move(node));
  }
  bool number_integer(number_integer_t value) override {
    Node node = node_of(Node::Kind::Negative);
    node.negative = value;
    return add(std::move(node));
  }
  bool number_unsigned(number_unsigned_t value) override {
    Node node = node_of(Node::Kind::Unsigned);
    node.unsigned_value = value;
    return add(std::move(node));
  }
  bool number_float(number_float_t value, const string_t&) override {
    if (!std::isfinite(value)) return fail("number out of range");
    Node node = node_of(Node::Kind::Float);
    node.floating = value;
    return add(std::move(node));
  }
  bool string(string_t& value) override {
    Node node = node_of(Node::Kind::String);
    node.text = std::move(value);
    return add(std::move(node));
  }
  bool binary(binary_t&) override { return fail("unexpected binary value"); }
  bool start_object(std::size_t) override { return open(Node::Kind::Object); }
  bool key(string_t& value) override {
    keys_.back() = std::move(value);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Node::Kind::Array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    return fail(error.what());
  }

  Node take_root() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  bool fail(std::string text) {
    if (error_.empty()) error_ = std::move(text);
    return false;
  }
  bool open(Node::Kind kind) {
    if (open_.size() >= kMaxDepth) return fail("recursion limit exceeded");
    open_.push_back(node_of(kind));
    keys_.emplace_back();
    return true;
  }
  bool close() {
    Node node = std::move(open_.back());
    open_.pop_back();
    keys_.pop_back();
    return add(std::move(node));
  }
  bool add(Node node) {
    if (open_.empty()) {
      root_ = std::move(node);
    } else if (open_.back().kind == Node::Kind::Array) {
      open_.back().items.push_back(std::move(node));
    } else {
      open_.back().members.emplace_back(std::move(keys_.back()), std::move(node));
    }
    return true;
  }

  std::vector<Node> open_;
  std::vector<std::string> keys_;
  Node root_;
  std::string error_;
};

template <typename T>
using Read = std::expected<T, std::string>;

// The members of one record, found by name in an object or by position in an
// array of exactly `positional` elements (the record's declared members).
// Names after the positional ones are read only from objects.
template <std::size_t N>
Read<std::array<const Node*, N>> fields_of(const Node& node, const std::array<std::string_view, N>& names,
                                           std::size_t positional, std::string_view record) {
  std::array<const Node*, N> found{};
  if (node.kind == Node::Kind::Object) {
    for (const auto& [key, value] : node.members) {
      for (std::size_t i = 0; i < N; ++i) {
        if (key != names[i]) continue;
        if (found[i] != nullptr) return std::unexpected(fmt::format("duplicate field `{}`", key));
        found[i] = &value;
      }
    }
    return found;
  }
  if (node.kind == Node::Kind::Array) {
    if (node.items.size() != positional)
      return std::unexpected(
          fmt::format("invalid length {}, expected struct {} with {} elements", node.items.size(), record, positional));
    for (std::size_t i = 0; i < positional; ++i) found[i] = &node.items[i];
    return found;
  }
  return std::unexpected(fmt::format("invalid type, expected struct {}", record));
}

std::string missing(std::string_view name) { return fmt::format("missing field `{}`", name); }

template <typename T>
Read<T> read_unsigned(const Node* node, std::string_view name) {
  if (node == nullptr) return std::unexpected(missing(name));
  if (node->kind != Node::Kind::Unsigned)
    return std::unexpected(fmt::format("invalid type for `{}`, expected an unsigned integer", name));
  if (node->unsigned_value > std::numeric_limits<T>::max())
    return std::unexpected(fmt::format("invalid value for `{}`, out of range", name));
  return static_cast<T>(node->unsigned_value);
}

Read<std::string> read_text(const Node* node, std::string_view name) {
  if (node == nullptr) return std::unexpected(missing(name));
  if (node->kind != Node::Kind::String)
    return std::unexpected(fmt::format("invalid type for `{}`, expected a string", name));
  return node->text;
}

Read<bool> read_bool(const Node* node, std::string_view name) {
  if (node == nullptr) return std::unexpected(missing(name));
  if (node->kind != Node::Kind::Bool)
    return std::unexpected(fmt::format("invalid type for `{}`, expected a boolean", name));
  return node->boolean;
}

Read<double> read_number(const Node* node, std::string_view name) {
  if (node == nullptr) return std::unexpected(missing(name));
  switch (node->kind) {
    case Node::Kind::Unsigned: return static_cast<double>(node->unsigned_value);
    case Node::Kind::Negative: return static_cast<double>(node->negative);
    case Node::Kind::Float: return node->floating;
    default: return std::unexpected(fmt::format("invalid type for `{}`, expected a number", name));
  }
}

// Absent and null both mean "not given".
Read<std::optional<bool>> read_optional_bool(const Node* node, std::string_view name) {
  if (node == nullptr || node->kind == Node::Kind::Null) return std::optional<bool>{};
  auto value = read_bool(node, name);
  if (!value) return std::unexpected(value.error());
  return std::optional<bool>{*value};
}

template <typename T, typename ReadOne>
Read<std::vector<T>> read_list(const Node* node, std::string_view name, ReadOne read_one) {
  if (node == nullptr) return std::unexpected(missing(name));
  if (node->kind != Node::Kind::Array)
    return std::unexpected(fmt::format("invalid type for `{}`, expected a sequence", name));
  std::vector<T> list;
  list.reserve(node->items.size());
  for (const auto& item : node->items) {
    auto value = read_one(item);
    if (!value) return std::unexpected(value.error());
    list.push_back(std::move(*value));
  }
  return list;
}

// A count given on the player itself, or else in its "stats" object under
// the client's own name for it.
Read<std::uint32_t> read_count(const Node* direct, const Node* stats, std::string_view name,
                               std::string_view stats_name) {
  if (direct != nullptr) return read_unsigned<std::uint32_t>(direct, name);
  if (stats == nullptr || stats->kind == Node::Kind::Null) return std::unexpected(missing(name));
  if (stats->kind != Node::Kind::Object)
    return std::unexpected(fmt::format("invalid type for `stats`, expected a map"));
  const Node* found = nullptr;
  for (const auto& [key, value] : stats->members) {
    if (key != stats_name) continue;
    if (found != nullptr) return std::unexpected(fmt::format("duplicate field `{}`", key));
    found = &value;
  }
  return read_unsigned<std::uint32_t>(found, stats_name);
}

// Recent clients leave summonerName empty and name the player by Riot ID.
Read<std::string> read_player_name(const Node* summoner, const Node* game_name, const Node* tag_line) {
  std::optional<std::string> name;
  if (summoner != nullptr) {
    auto text = read_text(summoner, "summonerName");
    if (!text) return text;
    if (!text->empty()) return text;
    name = std::move(*text);
  }
  if (game_name != nullptr && game_name->kind != Node::Kind::Null) {
    auto game = read_text(game_name, "riotIdGameName");
    if (!game) return game;
    if (!game->empty()) {
      std::string tag;
      if (tag_line != nullptr && tag_line->kind != Node::Kind::Null) {
        auto text = read_text(tag_line, "riotIdTagLine");
        if (!text) return text;
        tag = std::move(*text);
      }
      return tag.empty() ? *game : *game + "#" + tag;
    }
  }
  if (name) return *name;
  return std::unexpected(missing("summonerName"));
}

Read<EogPlayer> read_player(const Node& node) {
  static constexpr std::array<std::string_view, 9> names = {"summonerName", "championName",   "kills",
                                                            "deaths",       "assists",        "isLocalPlayer",
                                                            "stats",        "riotIdGameName", "riotIdTagLine"};
  auto fields = fields_of(node, names, 6, "EogPlayer");
  if (!fields) return std::unexpected(fields.error());
  const auto& f = *fields;
  EogPlayer player;
  auto name = read_player_name(f[0], f[7], f[8]);
  if (!name) return std::unexpected(name.error());
  player.summoner_name = std::move(*name);
  auto champion = read_text(f[1], "championName");
  if (!champion) return std::unexpected(champion.error());
  player.champion_name = std::move(*champion);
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
  return player;
}

Read<EogTeam> read_team(const Node& node) {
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
  auto players = read_list<EogPlayer>(f[2], "players", read_player);
  if (!players) return std::unexpected(players.error());
  team.players = std::move(*players);
  return team;
}

Read<EogStatsBlock> read_block(const Node& node) {
  static constexpr std::array<std::string_view, 4> names = {"gameId", "gameMode", "gameLength", "teams"};
  auto fields = fields_of(node, names, 4, "EogStatsBlock");
  if (!fields) return std::unexpected(fields.error());
  const auto& f = *fields;
  EogStatsBlock block;
  auto id = read_unsigned<std::uint64_t>(f[0], "gameId");
  if (!id) return std::unexpected(id.error());
  block.game_id = *id;
  auto mode = read_text(f[1], "gameMode");
  if (!mode) return std::unexpected(mode.error());
  block.game_mode = std::move(*mode);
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
  TreeBuilder builder;
  const bool parsed = nlohmann::json::sax_parse(body.begin(), body.end(), &builder);
  if (!parsed) return std::unexpected(builder.error().empty() ? "invalid JSON" : builder.error());
  return read_block(builder.take_root());
}

std::optional<PlayerStats> EogPlayerWalk::next_eog_player() {
  while (team_ < block_->teams.size()) {
    const EogTeam& team = block_->teams[team_];
    if (player_ < team.players.size()) {
      const EogPlayer& player = team.players[player_++];
      PlayerStats stats;
      stats.summoner_name = player.summoner_name;
      stats.champion_name = player.champion_name;
      stats.team = "team" + std::to_string(team.team_id);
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
  EogPlayerWalk walk(block);
  while (auto player = walk.next_eog_player()) players.push_back(std::move(*player));
  return players;
}

}  // namespace fairwind
