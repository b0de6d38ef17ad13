// Result submission of a finished bracket game to the back end, shared by the
// watcher's automatic submission and the page's manual one.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "net/backend_request.hpp"
#include "state/records.hpp"
#include "state/secret.hpp"

namespace fairwind {

inline constexpr std::string_view kMatchCommandsTarget = "fairwind_desktop::commands::match_commands";

struct SubmitResultResponse {
  bool success = false;
  std::string message;

  bool operator==(const SubmitResultResponse&) const = default;
};

// {"success":...,"message":...} in this order.
std::string serialize_submit_result_response(const SubmitResultResponse& response);

// The "/lcu-result" body: compact, keys in byte order, the time stamp with
// the offset "+00:00", summonerName null when none is known.
std::string lcu_result_report_body(const MatchResult& result, const std::optional<std::string>& summoner_name);

// POSTs the result to the match's "/lcu-result" endpoint. Errors:
// "HTTP error: <why>" when no answer came, "Backend error <status>: <body>"
// for an answer outside 200 to 299.
std::expected<SubmitResultResponse, std::string> submit_result_to_backend(
    const BackendOptions& options, std::string_view backend_url, std::string_view match_id, const Secret& token,
    const MatchResult& result, const std::optional<std::string>& summoner_name);

}  // namespace fairwind
