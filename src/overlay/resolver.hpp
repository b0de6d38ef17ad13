// The overlay player cache of the shared state: the players of the current
// game as the loading-screen overlay shows them, each under the Discord name
// the back end knows for its Riot ID, or under the Riot ID itself. The
// operations may run on any thread (the watcher runs them off its own); each
// takes the state's lock only to read the resolved flag or to store a list,
// never across the look-up.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend_request.hpp"
#include "lcu/live_data.hpp"
#include "lcu/session.hpp"
#include "state/records.hpp"
#include "state/shared_state.hpp"

namespace fairwind {

inline constexpr std::string_view kResolverTarget = "fairwind_desktop::overlay::resolver";

// One player as a source lists it: its Riot ID and its team text as given.
struct OverlayEntry {
  std::string riot_id;
  std::string team;
};

// One answer of the look-up; no Discord name when the back end knows none.
struct DiscordLookupResult {
  std::string riot_id;
  std::optional<std::string> discord_name;

  bool operator==(const DiscordLookupResult&) const = default;
};

struct DiscordLookupFailure {
  enum class Kind { Request, Status, Parse };
  Kind kind = Kind::Request;
  std::string error;         // the HTTP client's or the reader's text (request and parse failures)
  std::uint16_t status = 0;  // status failures
};

// The (Riot ID, team) pairs of a source's players, in its order.
[[nodiscard]] std::vector<OverlayEntry> overlay_entries(const std::vector<LivePlayer>& players);
[[nodiscard]] std::vector<OverlayEntry> overlay_entries(const std::vector<SessionPlayer>& players);

// The list in display order: "CHAOS" before "ORDER", each team in source
// order. A team text other than exactly "ORDER" is "CHAOS"; a player's name
// is the Discord name of the first result with its Riot ID (byte for byte),
// else the Riot ID.
[[nodiscard]] std::vector<OverlayPlayer> build_overlay_players(std::span<const OverlayEntry> entries,
                                                               std::span<const DiscordLookupResult> results);

// The look-up's answer: an array of {"riotId": text, "discordName": text or
// null or absent}; other members are skipped, anything else is an error.
[[nodiscard]] std::expected<std::vector<DiscordLookupResult>, std::string> discord_lookup_results_from_json(
    const nlohmann::json& body);

// POSTs {"riotIds":[...]} to <backend_base>/api/overlay/discord-lookup,
// without Authorization, bounded by kDiscordLookupLimits from connecting to
// the end of the body. `options` gives only the CA file (tests).
[[nodiscard]] std::expected<std::vector<DiscordLookupResult>, DiscordLookupFailure> discord_lookup(
    const BackendOptions& options, std::string_view backend_base, std::span<const std::string> riot_ids);

// Asked under the state's write lock right before a resolve operation stores
// its list: a look-up that outlived the game it was made for stores nothing.
// None: always stored.
using StoreWanted = std::function<bool()>;

// Empties the cache and clears its resolved flag.
void clear_player_cache(SharedState& state);

// Looks up the live players' names unless the cache is resolved already or
// there are no players, and stores them as the resolved cache. A failed
// look-up is logged and leaves the cache as it was, so the next call tries
// again; it is the only case that answers false.
[[nodiscard]] bool resolve_loading_screen_players(SharedState& state, const std::vector<LivePlayer>& players,
                                                  std::string_view backend_base, const BackendOptions& options = {},
                                                  const StoreWanted& wanted = {});

// Stores the session players under their Discord names, or under their Riot
// IDs when the look-up fails (silently), and marks the cache resolved.
// Nothing for an empty list. Answers false only when the look-up failed.
[[nodiscard]] bool resolve_session_players(SharedState& state, const std::vector<SessionPlayer>& players,
                                           std::string_view backend_base, const BackendOptions& options = {},
                                           const StoreWanted& wanted = {});

}  // namespace fairwind
