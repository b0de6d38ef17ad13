/*
 * Implements the match commands over the shared app state. Setting either match stores an
 * ActiveMatch built from the request, registers its token for waiting results, and resets the
 * series results. The one-versus-one kind also resets the win-condition marks and the live creep
 * score and kills. Clearing undoes the same parts for its kind. Submitting takes the pending match
 * data and, while holding result_send_mutex, either settles a game that is already recorded or
 * posts it to the back end and records it on success.
 */
#include "commands/match_commands.hpp"

#include <algorithm>

#include "backend/backend_origin.hpp"
#include "backend/backend_request.hpp"
#include "log/log.hpp"
#include "results/match_result.hpp"
#include "results/outbox_sender.hpp"
#include "results/saved_results.hpp"
#include "results/series.hpp"
#include "results/submission.hpp"

namespace fairwind {

namespace {

// Which of the two active matches a set or clear command stands for.
enum class MatchKind { Bracket, OneVersusOne };

CommandAnswer set_match(MatchKind kind, SetActiveMatchRequest req, SharedState& shared) {
  // The ids are made log-printable before the write, since req is moved into the state inside it.
  const std::string match = printable_for_log(req.match_id);
  const std::string tournament = printable_for_log(req.tournament_id);
  shared.write([&](AppState& state) {
    // Results waiting for this match go now, with this token.
    learn_backend_token(state, match_token_key(req.match_id), req.auth_token);
    if (kind == MatchKind::Bracket) {
      log::info(kMatchCommandsTarget, "active tournament match set: match={} tournament={}", match, tournament);
      state.active_match = active_match_from(std::move(req));
      // A new bracket match starts a fresh series, so earlier game results no longer count toward
      // the score.
      state.series_results.clear();
      return;
    }
    log::info(kMatchCommandsTarget, "active 1v1 match set: match={} tournament={}", match, tournament);
    state.active_1v1_match = active_match_from(std::move(req));
    state.series_results.clear();
    state.win_condition_marks.clear();
    state.live_creep_score = 0;
    state.live_kills = 0;
  });
  return nullptr;
}

CommandAnswer clear_match(MatchKind kind, SharedState& shared) {
  shared.write([&](AppState& state) {
    if (kind == MatchKind::Bracket) {
      // Clearing a bracket match drops its series results but leaves the 1v1 counters alone;
      // clearing a 1v1 match keeps the series results.
      state.active_match.reset();
      state.series_results.clear();
      log::info(kMatchCommandsTarget, "active tournament match cleared");
      return;
    }
    state.active_1v1_match.reset();
    state.win_condition_marks.clear();
    state.live_creep_score = 0;
    state.live_kills = 0;
    log::info(kMatchCommandsTarget, "active 1v1 match cleared");
  });
  return nullptr;
}

CommandAnswer get_series_score(const SharedState& shared) {
  const auto score = shared.read([](const AppState& state) { return count_series(state.series_results); });
  // Answered as a two-element array, wins then losses, e.g. [2,1].
  return nlohmann::json::array({score.wins, score.losses});
}

CommandAnswer get_match_data(const SharedState& shared) {
  const auto pending = shared.read([](const AppState& state) { return state.match_data; });
  if (!pending) return nullptr;
  return JsonText(serialize_match_result(*pending));
}

CommandAnswer get_result_outbox(const SharedState& shared) {
  // The lambda returns the outbox by value, so the conversion works on a copy.
  return outbox_items_value(shared.read([](const AppState& state) { return state.outbox; }));
}

CommandAnswer submit_match_result(const CommandEnv& env, const SubmitMatchResultRequest& req, SharedState& shared) {
  // Both are copied out before any request, so a change to the state during the submission does
  // not alter what is sent.
  auto [pending, summoner_name] = shared.read([](const AppState& state) {
    return std::pair{state.match_data, state.summoner_name};
  });
  if (!pending) return std::unexpected("No match data available");
  // The outbox may be sending this game right now; whoever comes second
  // finds it recorded.
  std::lock_guard sending(result_send_mutex());
  // The check runs after the lock is taken; checking before it would let both senders see the game
  // as unrecorded.
  const bool recorded = shared.read([&](const AppState& state) { return game_submitted(state, pending->game_id); });
  if (recorded) {
    // A pending copy of a game the back end took is no longer pending.
    shared.write([&](AppState& state) { settle_pending_result(state, pending->game_id); });
    return JsonText(serialize_submit_result_response({true, "Already submitted"}));
  }

  auto response =
      submit_result_to_backend(env.backend, req.backend_url, req.match_id, req.auth_token, *pending, summoner_name);
  // A failed request leaves the state untouched.
  if (!response) return std::unexpected(std::move(response.error()));
  // Only this game settles: a newer one that became pending while the
  // request ran has not been sent yet. An outbox entry of it is dropped
  // unsent.
  if (response->success) shared.write([&](AppState& state) { record_submitted_game(state, pending->game_id); });
  return JsonText(serialize_submit_result_response(*response));
}

}  // namespace

std::expected<SetActiveMatchRequest, std::string> ArgReader<SetActiveMatchRequest>::read(const nlohmann::json& value) {
  RecordReader reader(value);
  SetActiveMatchRequest req;
  req.match_id = reader.required<std::string>("matchId");
  req.tournament_id = reader.required<std::string>("tournamentId");
  req.auth_token = Secret(reader.required<std::string>("authToken"));
  req.backend_url = reader.required<std::string>("backendUrl");
  req.best_of = reader.optional<std::uint32_t>("bestOf");
  // The match id is vetted first, then the tournament id only for its length, then the back-end
  // address.
  auto checked = with_usable_id(reader.finish(std::move(req)), "matchId", &SetActiveMatchRequest::match_id);
  return with_trusted_backend(
      with_checked_field(std::move(checked), "tournamentId", &SetActiveMatchRequest::tournament_id, check_id_length));
}

ActiveMatch active_match_from(SetActiveMatchRequest request) {
  // An absent bestOf becomes 1; a given value, even 0, is kept as it is.
  return {std::move(request.match_id), std::move(request.tournament_id), std::move(request.auth_token),
          std::move(request.backend_url), request.best_of.value_or(1)};
}

std::expected<SubmitMatchResultRequest, std::string> ArgReader<SubmitMatchResultRequest>::read(
    const nlohmann::json& value) {
  RecordReader reader(value);
  SubmitMatchResultRequest req;
  req.tournament_id = reader.required<std::string>("tournamentId");
  req.match_id = reader.required<std::string>("matchId");
  req.auth_token = Secret(reader.required<std::string>("authToken"));
  req.backend_url = reader.required<std::string>("backendUrl");
  // The id goes into the address the token is sent to, as when the page
  // sets its match.
  return with_trusted_backend(
      with_usable_id(reader.finish(std::move(req)), "matchId", &SubmitMatchResultRequest::match_id));
}

std::vector<CommandSpec> match_commands(std::shared_ptr<const CommandEnv> env) {
  // set and clear build a command for a kind, so the bracket and 1v1 commands each share one body.
  const auto set = [](MatchKind kind) {
    return with_arg_and_state<SetActiveMatchRequest>("req", [kind](SetActiveMatchRequest req, SharedState& shared) {
      return set_match(kind, std::move(req), shared);
    });
  };
  const auto clear = [](MatchKind kind) {
    return with_state([kind](SharedState& shared) { return clear_match(kind, shared); });
  };
  return {
      {"set_active_match", Runs::Task, set(MatchKind::Bracket)},
      {"clear_active_match", Runs::Task, clear(MatchKind::Bracket)},
      {"set_active_1v1_match", Runs::Task, set(MatchKind::OneVersusOne)},
      {"clear_active_1v1_match", Runs::Task, clear(MatchKind::OneVersusOne)},
      {"get_series_score", Runs::Task, with_state(get_series_score)},
      {"get_match_data", Runs::Task, with_state(get_match_data)},
      {"get_result_outbox", Runs::Task, with_state(get_result_outbox)},
      {"submit_match_result", Runs::Task,
       with_arg_and_state<SubmitMatchResultRequest>("req",
                                                    [env](SubmitMatchResultRequest req, SharedState& shared) {
                                                      return submit_match_result(*env, req, shared);
                                                    })},
  };
}

}  // namespace fairwind
