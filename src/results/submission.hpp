// A finished game sent to the back end: to a bracket match's "/lcu-result"
// endpoint (by the watcher's automatic submission and by the page's manual
// one) or to a scrim's "/game-result" endpoint, with the bodies of both.
#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "backend/backend_request.hpp"
#include "state/app_state.hpp"
#include "state/records.hpp"
#include "state/secret.hpp"

namespace fairwind {

// The bracket submission logs under the match commands' target whoever calls
// it, so one log filter follows every submission of a match result.
inline constexpr std::string_view kMatchCommandsTarget = "fairwind_desktop::commands::match_commands";

struct SubmitResultResponse {
  bool success = false;
  std::string message;

  bool operator==(const SubmitResultResponse&) const = default;
};

// {"success":...,"message":...} in this order.
std::string serialize_submit_result_response(const SubmitResultResponse& response);

// True once the back end took the game, from the watcher or the page.
[[nodiscard]] bool game_submitted(const AppState& state, std::uint64_t game_id);

// A game the back end took: its id is kept (once; the newest
// kMaxRememberedGames), so neither the watcher, the outbox nor the page sends
// it again, and it stops being pending. Only this game: a newer or older
// pending game stays for the page to send, and the newest of those becomes
// the pending match data.
void record_submitted_game(AppState& state, std::uint64_t game_id);

// The "/lcu-result" body: compact, keys in byte order, the time stamp with
// the offset "+00:00", summonerName null when none is known.
std::string lcu_result_report_body(const MatchResult& result, const std::optional<std::string>& summoner_name);

// What one POST of a result came to: the answer or error text of
// submit_result_to_backend, and what a retry needs to know.
struct LcuResultSend {
  std::expected<SubmitResultResponse, std::string> answer;
  std::optional<std::uint16_t> status;  // none: no answer came
  std::optional<std::string> retry_after;
};

// POSTs a body made by lcu_result_report_body to the match's "/lcu-result"
// endpoint, with the log lines and texts of submit_result_to_backend.
[[nodiscard]] LcuResultSend send_lcu_result(const BackendOptions& options, std::string_view backend_url,
                                            std::string_view match_id, const Secret& token, std::string body);

// Held around looking a game up in the submitted games, sending its result
// and recording it, by every sender of results: the page's manual
// submission and the outbox never send one game at the same time.
std::mutex& result_send_mutex();

// POSTs the result to the match's "/lcu-result" endpoint. Errors:
// "HTTP error: <why>" when no answer came, "Backend error <status>: <body>"
// for an answer outside 200 to 299.
[[nodiscard]] std::expected<SubmitResultResponse, std::string> submit_result_to_backend(
    const BackendOptions& options, std::string_view backend_url, std::string_view match_id, const Secret& token,
    const MatchResult& result, const std::optional<std::string>& summoner_name);

// The scrim "/game-result" body, keys in byte order.
std::string scrim_game_result_body(const MatchResult& result);

// POSTs the result to the scrim's "/game-result" endpoint and hands back the
// answer as it came; the caller judges its status and logs the outcome.
[[nodiscard]] HttpResult submit_scrim_game_result(const BackendOptions& options, const ActiveScrim& scrim,
                                                  const MatchResult& result);

}  // namespace fairwind
