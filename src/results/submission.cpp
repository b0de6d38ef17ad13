/*
 * Builds and sends game results to the backend and keeps the state's record of submitted games. A
 * bracket match result is sent as an LCU-sourced report through send_lcu_result. That function
 * turns transport and HTTP failures into error text but still returns the status and any retry
 * hint. A scrim game posts a flatter body to the scrim's own URL. Recording a submitted game also
 * settles its pending result, which ties submission to the pending bookkeeping in saved_results.
 */
#include "results/submission.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "backend/endpoints.hpp"
#include "json/time.hpp"
#include "json/writer.hpp"
#include "log/log.hpp"
#include "results/match_result.hpp"
#include "results/saved_results.hpp"

namespace fairwind {

std::string serialize_submit_result_response(const SubmitResultResponse& response) {
  // Only the two fixed prefixes are written by hand; the message is appended as an escaped JSON
  // string.
  std::string out = response.success ? "{\"success\":true,\"message\":" : "{\"success\":false,\"message\":";
  json::append_string(out, response.message);
  out.push_back('}');
  return out;
}

bool game_submitted(const AppState& state, std::uint64_t game_id) {
  // Ids are kept as decimal text, so the lookup converts the number and searches the bounded list
  // linearly.
  return std::ranges::find(state.submitted_game_ids, std::to_string(game_id)) != state.submitted_game_ids.end();
}

void record_submitted_game(AppState& state, std::uint64_t game_id) {
  // A repeat submission adds no duplicate id but still trims the list and settles the pending
  // result.
  if (!game_submitted(state, game_id)) state.submitted_game_ids.push_back(std::to_string(game_id));
  // Only the newest games are remembered, so the record kept on disk stays small.
  auto& ids = state.submitted_game_ids;
  if (ids.size() > kMaxRememberedGames)
    ids.erase(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(ids.size() - kMaxRememberedGames));
  // When this game was match_data, settling moves the next-newest older result into its place.
  settle_pending_result(state, game_id);
}

// summonerName is written as null when it is unknown, and the timestamp goes out as RFC 3339 text
// instead of nanoseconds.
std::string lcu_result_report_body(const MatchResult& result, const std::optional<std::string>& summoner_name) {
  const nlohmann::json body = {
      {"client", "desktop"},
      {"gameData",
       {{"championName", result.champion_name},
        {"gameDuration", float_value(result.game_duration)},
        {"gameId", result.game_id},
        {"gameMode", result.game_mode},
        {"timestamp", json::format_rfc3339(result.timestamp, json::UtcZone::PlusOffset)}}},
      {"kda", {{"assists", result.kda.assists}, {"deaths", result.kda.deaths}, {"kills", result.kda.kills}}},
      {"result", result.win ? "WIN" : "LOSE"},
      {"source", "LCU"},
      {"summonerName", summoner_name ? nlohmann::json(*summoner_name) : nullptr},
  };
  return json::to_text(body);
}

LcuResultSend send_lcu_result(const BackendOptions& options, std::string_view backend_url, std::string_view match_id,
                              const Secret& token, std::string body) {
  const std::string url = bracket_result_url(backend_url, match_id);
  log::info(kMatchCommandsTarget, "submitting match result to {}", printable_for_log(url));
  auto response = post_backend_json(options, url, token, std::move(body));
  // A transport failure carries no status or retry hint. A non-success status carries the status,
  // puts the response body in the error text, and passes on retry_after.
  if (!response) return {std::unexpected(fmt::format("HTTP error: {}", response.error())), {}, {}};
  if (!is_success(response->status))
    return {std::unexpected(fmt::format("Backend error {}: {}", status_text(response->status), response->body)),
            response->status, response->retry_after};
  log::info(kMatchCommandsTarget, "match result submitted successfully");
  return {SubmitResultResponse{true, "Result submitted"}, response->status, {}};
}

// A function-local static, created on the first call and shared by every caller.
std::mutex& result_send_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::expected<SubmitResultResponse, std::string> submit_result_to_backend(
    const BackendOptions& options, std::string_view backend_url, std::string_view match_id, const Secret& token,
    const MatchResult& result, const std::optional<std::string>& summoner_name) {
  // Only the answer is kept; the status and retry hint from the send are dropped.
  return send_lcu_result(options, backend_url, match_id, token, lcu_result_report_body(result, summoner_name)).answer;
}

std::string scrim_game_result_body(const MatchResult& result) {
  return json::to_text({{"assists", result.kda.assists},
                        {"championName", result.champion_name},
                        {"deaths", result.kda.deaths},
                        {"gameDuration", float_value(result.game_duration)},
                        {"gameId", result.game_id},
                        {"kills", result.kda.kills},
                        {"result", result.win ? "WIN" : "LOSE"}});
}

// Returns the raw HTTP result and leaves status handling to the caller; the request is sent with
// the scrim's own token.
HttpResult submit_scrim_game_result(const BackendOptions& options, const ActiveScrim& scrim,
                                    const MatchResult& result) {
  const std::string url = scrim_result_url(scrim.backend_url, scrim.scrim_id);
  return post_backend_json(options, url, scrim.auth_token, scrim_game_result_body(result));
}

}  // namespace fairwind
