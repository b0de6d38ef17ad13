/*
 * Builds the back end's request URLs: each function formats its path, runs any id through
 * path_segment before the id enters the path, and lets backend_endpoint join that path to the
 * given base. The update manifest URL is the one exception, a plain concatenation of an origin and
 * kUpdateManifestPath.
 */
#include "backend/endpoints.hpp"

#include <fmt/format.h>

#include "backend/backend_origin.hpp"
#include "backend/backend_request.hpp"
#include "url/url.hpp"

namespace fairwind {

std::string bracket_result_url(std::string_view backend_url, std::string_view match_id) {
  // An id that needs no encoding, such as "m1", gives the path
  // "/api/brackets/matches/m1/lcu-result" before backend_endpoint adds the base.
  return backend_endpoint(backend_url, fmt::format("/api/brackets/matches/{}/lcu-result", path_segment(match_id)));
}

std::string scrim_result_url(std::string_view backend_url, std::string_view scrim_id) {
  return backend_endpoint(backend_url, fmt::format("/api/scrims/{}/game-result", path_segment(scrim_id)));
}

std::string scrim_players_url(std::string_view backend_url, std::string_view scrim_id) {
  return backend_endpoint(backend_url, fmt::format("/api/scrims/{}/players", path_segment(scrim_id)));
}

std::string live_data_url(std::string_view backend_url, std::string_view match_id) {
  return backend_endpoint(backend_url, fmt::format("/api/brackets/matches/{}/live-data", path_segment(match_id)));
}

std::string win_condition_url(std::string_view backend_url, std::string_view match_id) {
  return backend_endpoint(backend_url, fmt::format("/api/brackets/matches/{}/win-condition", path_segment(match_id)));
}

std::string discord_lookup_url(std::string_view backend_url) {
  return backend_endpoint(backend_url, "/api/overlay/discord-lookup");
}

std::string update_manifest_url(std::string_view origin) {
  return std::string(origin) + std::string(kUpdateManifestPath);
}

}  // namespace fairwind
