/*
 * Converts the game-flow phase between the client's quoted text, its bare name and its JSON string
 * form. It also builds the "lcu:status" record in two ways: as appended JSON text and as a JSON
 * value. emit_lcu_status reads the connected flag from the connector's credentials and takes the
 * rest from the shared state under its read lock, then serializes and emits the record.
 */
#include "lcu/phase.hpp"

#include <array>

#include "lcu/connector.hpp"

namespace fairwind {

namespace {

// The index of each name equals the numeric value of the phase it stands for. The cast in
// gameflow_phase_from_text and the lookup in gameflow_phase_name both rely on this order, so
// reordering the list remaps phases.
constexpr std::array<std::string_view, 11> kNames = {
    "None",       "Lobby",           "Matchmaking",  "ReadyCheck", "ChampSelect", "GameStart",
    "InProgress", "WaitingForStats", "PreEndOfGame", "EndOfGame",  "Reconnect",
};

void append_json_string(std::string_view text, std::string& out) {
  // Dumps compactly with non-ASCII left as UTF-8. Quotes and control characters are escaped, and
  // the replace handler turns invalid UTF-8 into U+FFFD instead of throwing.
  out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

GameflowPhase gameflow_phase_from_text(std::string_view text) {
  while (text.starts_with('"')) text.remove_prefix(1);
  while (text.ends_with('"')) text.remove_suffix(1);
  // "None" is deliberately not matched by name: it is the absence of a phase.
  for (std::size_t i = 1; i < kNames.size(); ++i) {
    if (text == kNames[i]) return static_cast<GameflowPhase>(i);
  }
  return GameflowPhase::None;
}

std::string_view gameflow_phase_name(GameflowPhase phase) {
  const auto index = static_cast<std::size_t>(phase);
  // A value outside the list, such as one cast from an unknown number, is named "None" instead of
  // indexing past the array.
  return index < kNames.size() ? kNames[index] : kNames[0];
}

void serialize_gameflow_phase(GameflowPhase phase, std::string& out) {
  out += '"';
  out += gameflow_phase_name(phase);
  out += '"';
}

void format_gameflow_phase(GameflowPhase phase, std::string& out) { out += gameflow_phase_name(phase); }

void serialize_lcu_status(const LcuStatus& status, std::string& out) {
  out += "{\"connected\":";
  out += status.connected ? "true" : "false";
  out += ",\"phase\":";
  serialize_gameflow_phase(status.phase, out);
  out += ",\"summonerName\":";
  if (status.summoner_name) {
    append_json_string(*status.summoner_name, out);
  } else {
    out += "null";
  }
  out += ",\"hasMatchData\":";
  out += status.has_match_data ? "true" : "false";
  out += '}';
}

nlohmann::json lcu_status_json(const LcuStatus& status) {
  return {
      {"connected", status.connected},
      {"phase", gameflow_phase_name(status.phase)},
      {"summonerName", status.summoner_name ? nlohmann::json(*status.summoner_name) : nlohmann::json(nullptr)},
      {"hasMatchData", status.has_match_data},
  };
}

void emit_lcu_status(Shell& shell, const LcuConnector& connector, const SharedState& state) {
  // The connected flag comes from the connector, not from the shared state, so it is read outside
  // the lock.
  const bool connected = connector.credentials.has_value();
  state.read([&](const AppState& app) {
    const LcuStatus status{connected, app.phase, app.summoner_name, app.match_data.has_value()};
    // Shell::emit only posts the event, so holding the read lock here never
    // waits for a page.
    std::string text;
    serialize_lcu_status(status, text);
    (void)shell.emit_text("lcu:status", std::move(text));
  });
}

}  // namespace fairwind
