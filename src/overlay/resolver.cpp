/*
 * Turns a game's players into the overlay player cache. overlay_entries takes the (Riot ID, team)
 * pairs from live or session data. discord_lookup POSTs the IDs to the back end and reads its
 * array back, and build_overlay_players names and orders the players. store then writes the list
 * and the resolved flag in one state write, unless `wanted` declines.
 */
#include "overlay/resolver.hpp"

#include <algorithm>

#include "backend/endpoints.hpp"
#include "json/bounded_parse.hpp"
#include "json/writer.hpp"
#include "log/log.hpp"

namespace fairwind {

namespace {

constexpr std::string_view kOrder = "ORDER";
constexpr std::string_view kChaos = "CHAOS";

std::optional<std::string> discord_name_of(std::string_view riot_id, std::span<const DiscordLookupResult> results) {
  // The first result with the Riot ID wins and later duplicates are ignored. A match without a
  // Discord name gives nothing, so the Riot ID is shown.
  const auto first = std::ranges::find(results, riot_id, &DiscordLookupResult::riot_id);
  if (first == results.end()) return std::nullopt;
  return first->discord_name;
}

// Failures while the body arrives are told apart from failures before it:
// once the head is in, the trouble lies with the answer, not with the request.
struct ReceivedBody {
  // Set from each chunk; it stays empty when the client failed before any chunk arrived.
  std::optional<std::uint16_t> status;
  std::string text;
};

std::vector<std::string> riot_ids_of(const std::vector<OverlayEntry>& entries) {
  std::vector<std::string> ids;
  ids.reserve(entries.size());
  for (const auto& entry : entries) ids.push_back(entry.riot_id);
  return ids;
}

// Stores the list as the resolved cache unless it is no longer wanted;
// answers whether it did.
bool store(SharedState& state, std::vector<OverlayPlayer> players, const StoreWanted& wanted) {
  return state.write([&](AppState& s) {
    // Checked in the same write that stores the list, so the answer still holds when the list
    // lands; an empty StoreWanted always stores.
    if (wanted && !wanted()) return false;
    s.overlay_players = std::move(players);
    s.overlay_players_resolved = true;
    return true;
  });
}

// Why a look-up failed, at error level.
void log_discord_lookup_failure(const DiscordLookupFailure& failure) {
  using Kind = DiscordLookupFailure::Kind;
  switch (failure.kind) {
    case Kind::Request:
      log::error(kResolverTarget, "discord lookup request failed: {}", printable_for_log(failure.error));
      break;
    case Kind::Status:
      log::error(kResolverTarget, "discord lookup returned status {}", status_text(failure.status));
      break;
    case Kind::Parse:
      log::error(kResolverTarget, "failed to parse discord lookup response: {}", printable_for_log(failure.error));
      break;
  }
}

}  // namespace

std::vector<OverlayEntry> overlay_entries(const std::vector<LivePlayer>& players) {
  std::vector<OverlayEntry> entries;
  entries.reserve(players.size());
  for (const auto& player : players) entries.push_back({player.summoner_name, player.team});
  return entries;
}

std::vector<OverlayEntry> overlay_entries(const std::vector<SessionPlayer>& players) {
  std::vector<OverlayEntry> entries;
  entries.reserve(players.size());
  for (const auto& player : players) entries.push_back({player.name, player.team});
  return entries;
}

std::vector<OverlayPlayer> build_overlay_players(std::span<const OverlayEntry> entries,
                                                 std::span<const DiscordLookupResult> results) {
  std::vector<OverlayPlayer> players;
  players.reserve(entries.size());
  std::uint32_t order_count = 0;
  std::uint32_t chaos_count = 0;
  for (const auto& entry : entries) {
    OverlayPlayer player;
    player.riot_id = entry.riot_id;
    // A player with no result, or a result with a null name, is shown under its Riot ID.
    player.name = discord_name_of(entry.riot_id, results).value_or(entry.riot_id);
    const bool order = entry.team == kOrder;
    player.team = order ? kOrder : kChaos;
    // Indices count per team in source order: entries ORDER, CHAOS, ORDER get 0, 0 and 1.
    player.team_index = order ? order_count++ : chaos_count++;
    players.push_back(std::move(player));
  }
  // Team texts compare byte by byte, so "CHAOS" comes before "ORDER"; within a team the index
  // keeps source order.
  std::ranges::stable_sort(players, [](const OverlayPlayer& a, const OverlayPlayer& b) {
    return a.team != b.team ? a.team < b.team : a.team_index < b.team_index;
  });
  return players;
}

std::expected<std::vector<DiscordLookupResult>, std::string> discord_lookup_results_from_json(
    const nlohmann::json& body) {
  // One bad element rejects the whole answer, and the error names its place, as in "[2].riotId:
  // expected a string".
  if (!body.is_array()) return std::unexpected(std::string("expected an array, found ") + body.type_name());
  std::vector<DiscordLookupResult> results;
  results.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    const nlohmann::json& element = body[i];
    if (!element.is_object()) return std::unexpected(fmt::format("[{}]: expected an object", i));
    const auto riot_id = element.find("riotId");
    if (riot_id == element.end() || !riot_id->is_string())
      return std::unexpected(fmt::format("[{}].riotId: expected a string", i));
    DiscordLookupResult result{riot_id->get<std::string>(), std::nullopt};
    // A null and an absent discordName both leave the name empty; any other non-string is an
    // error.
    if (const auto name = element.find("discordName"); name != element.end() && !name->is_null()) {
      if (!name->is_string()) return std::unexpected(fmt::format("[{}].discordName: expected a string or null", i));
      result.discord_name = name->get<std::string>();
    }
    results.push_back(std::move(result));
  }
  return results;
}

std::expected<std::vector<DiscordLookupResult>, DiscordLookupFailure> discord_lookup(
    const BackendOptions& options, std::string_view backend_base, std::span<const std::string> riot_ids) {
  using Kind = DiscordLookupFailure::Kind;
  const std::string url = discord_lookup_url(backend_base);
  auto client = backend_client(options);
  if (!client) return std::unexpected(DiscordLookupFailure{Kind::Request, client.error()});

  ReceivedBody received;
  const HttpBodySink sink = [&received](const HttpBodyChunk& chunk) {
    received.status = chunk.status;
    received.text.append(chunk.data);
    // Returning true asks the client to keep delivering the body.
    return true;
  };
  auto request =
      HttpRequest::post_json(url, json::to_text({{"riotIds", std::vector(riot_ids.begin(), riot_ids.end())}}));
  request.limits = kDiscordLookupLimits;
  const auto response = (*client)->send(request, sink);
  // A failed send is sorted by what arrived. No chunk at all is a Request failure, and a
  // non-success status is a Status failure. A success head followed by a failure in the body is a
  // Parse failure.
  if (!response) {
    if (!received.status) return std::unexpected(DiscordLookupFailure{Kind::Request, response.error()});
    if (!is_success(*received.status)) return std::unexpected(DiscordLookupFailure{Kind::Status, {}, *received.status});
    return std::unexpected(DiscordLookupFailure{Kind::Parse, response.error()});
  }
  // The status is checked before parsing, so the body of an error answer is never read as results.
  if (!is_success(response->status)) return std::unexpected(DiscordLookupFailure{Kind::Status, {}, response->status});
  nlohmann::json body;
  try {
    // Errors that parse_json_bounded throws become Parse failures carrying their text.
    body = parse_json_bounded(received.text);
  } catch (const std::exception& e) {
    return std::unexpected(DiscordLookupFailure{Kind::Parse, e.what()});
  }
  auto results = discord_lookup_results_from_json(body);
  if (!results) return std::unexpected(DiscordLookupFailure{Kind::Parse, results.error()});
  return std::move(*results);
}

void clear_player_cache(SharedState& state) {
  state.write([](AppState& s) {
    s.overlay_players.clear();
    s.overlay_players_resolved = false;
  });
}

bool resolve_loading_screen_players(SharedState& state, const std::vector<LivePlayer>& players,
                                    std::string_view backend_base, const BackendOptions& options,
                                    const StoreWanted& wanted) {
  // A resolved cache answers true with no look-up, so once the names are stored each later call
  // costs one read.
  if (state.read([](const AppState& s) { return s.overlay_players_resolved; })) return true;
  // An empty player list answers true and leaves the cache untouched.
  if (players.empty()) return true;
  const auto entries = overlay_entries(players);
  log::info(kResolverTarget, "resolving discord names for {} players", entries.size());
  const auto results = discord_lookup(options, backend_base, riot_ids_of(entries));
  if (!results) {
    log_discord_lookup_failure(results.error());
    // The cache keeps its unresolved state, so the next call tries the look-up again.
    return false;
  }
  auto list = build_overlay_players(entries, *results);
  log::info(kResolverTarget, "overlay: {} players for loading screen", list.size());
  if (store(state, std::move(list), wanted)) log::debug(kResolverTarget, "overlay player cache updated");
  return true;
}

bool resolve_session_players(SharedState& state, const std::vector<SessionPlayer>& players,
                             std::string_view backend_base, const BackendOptions& options, const StoreWanted& wanted) {
  if (players.empty()) return true;
  const auto entries = overlay_entries(players);
  log::info(kResolverTarget, "resolving discord names from session for {} players", entries.size());
  const auto results = discord_lookup(options, backend_base, riot_ids_of(entries));
  // Without names the players still show, under their Riot IDs.
  auto list = build_overlay_players(entries, results ? *results : std::vector<DiscordLookupResult>{});
  const std::size_t count = list.size();
  if (store(state, std::move(list), wanted)) log::info(kResolverTarget, "overlay: {} players from session", count);
  // Answers true after a successful look-up even when `wanted` declined the store.
  return results.has_value();
}

}  // namespace fairwind
