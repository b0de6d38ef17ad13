// The game-flow phase in its three text forms, and the client status record
// that the pages receive as "lcu:status".
#pragma once

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/shell.hpp"
#include "state/records.hpp"
#include "state/shared_state.hpp"

namespace fairwind {

struct LcuConnector;

// The client's answer, a phase name inside double quotes. Quotes at both ends
// are dropped; the rest must equal a phase name exactly. "None" and every
// unknown or differently cased text give None.
GameflowPhase gameflow_phase_from_text(std::string_view text);

// The bare name, such as "InProgress".
std::string_view gameflow_phase_name(GameflowPhase phase);

// Appends the JSON string form ("\"InProgress\"").
void serialize_gameflow_phase(GameflowPhase phase, std::string& out);
// Appends the log form, the bare name.
void format_gameflow_phase(GameflowPhase phase, std::string& out);

struct LcuStatus {
  bool connected = false;
  GameflowPhase phase = GameflowPhase::None;
  std::optional<std::string> summoner_name;
  bool has_match_data = false;

  bool operator==(const LcuStatus&) const = default;
};

// Appends {"connected":..,"phase":..,"summonerName":..,"hasMatchData":..},
// members in this order, without blanks.
void serialize_lcu_status(const LcuStatus& status, std::string& out);

// The same record as a JSON value, for the shell's emit.
nlohmann::json lcu_status_json(const LcuStatus& status);

// Sends "lcu:status" built from the watcher's connector and the shared state.
// The read lock is held while the event is handed to the shell, which only
// posts it; a failed emit is dropped.
void emit_lcu_status(Shell& shell, const LcuConnector& connector, const SharedState& state);

}  // namespace fairwind

template <>
struct fmt::formatter<fairwind::GameflowPhase> : fmt::formatter<std::string_view> {
  auto format(fairwind::GameflowPhase phase, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(fairwind::gameflow_phase_name(phase), ctx);
  }
};
