// Every address of the back end that the program calls, one function each, so
// a changed or new endpoint is one edit here. The base is the URL the page
// passed (trailing "/" characters dropped); each id is one percent-encoded
// path segment (path_segment), so no id can leave its place in the path.
#pragma once

#include <string>
#include <string_view>

namespace fairwind {

// POST: a finished bracket game.
std::string bracket_result_url(std::string_view backend_url, std::string_view match_id);
// POST: a finished scrim game.
std::string scrim_result_url(std::string_view backend_url, std::string_view scrim_id);
// GET: the players of a scrim, for its lobby.
std::string scrim_players_url(std::string_view backend_url, std::string_view scrim_id);
// POST: the live state of a bracket game, every watcher turn.
std::string live_data_url(std::string_view backend_url, std::string_view match_id);
// POST: a one-versus-one win condition met in game.
std::string win_condition_url(std::string_view backend_url, std::string_view match_id);
// POST: Discord names for the players on the loading screen.
std::string discord_lookup_url(std::string_view backend_url);

// The update manifest under an origin such as "https://host" (taken as it
// stands: the origins are the program's own, not a page's).
inline constexpr std::string_view kUpdateManifestPath = "/api/desktop-update";
std::string update_manifest_url(std::string_view origin);

}  // namespace fairwind
