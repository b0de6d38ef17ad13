#include "results/outbox_sender.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <random>
#include <set>
#include <thread>

#include "backend/endpoints.hpp"
#include "json/time.hpp"
#include "log/log.hpp"
#include "results/owed_writes.hpp"
#include "results/saved_results.hpp"
#include "results/series.hpp"
#include "results/submission.hpp"

namespace fairwind {
namespace {

using Json = nlohmann::json;

// The lines of the automatic submission and of the win report keep the
// watcher's target, where a player's log filter already looks for them.
constexpr std::string_view kWatcherLogTarget = "fairwind_desktop::lcu::watcher";
constexpr std::uint16_t kUnauthorized = 401;

std::string token_key(const OutboxEntry& entry) {
  return entry.kind == OutboxKind::ScrimResult ? scrim_token_key(entry.target_id) : match_token_key(entry.target_id);
}

std::string endpoint_url(const OutboxEntry& entry) {
  switch (entry.kind) {
    case OutboxKind::BracketResult: return bracket_result_url(entry.backend_url, entry.target_id);
    case OutboxKind::ScrimResult: return scrim_result_url(entry.backend_url, entry.target_id);
    case OutboxKind::WinCondition: return win_condition_url(entry.backend_url, entry.target_id);
  }
  return {};
}

// The score the entry carries: the series as it stood when its game ended.
// An entry written before it carried one is counted now, from the series'
// finished games other than this one, then this one.
SeriesScore score_of(const OutboxEntry& entry, const std::vector<MatchResult>& series, bool win) {
  if (entry.series) return *entry.series;
  std::vector<MatchResult> others;
  for (const auto& r : series)
    if (entry.game_id == kUnknownGameId || r.game_id != entry.game_id) others.push_back(r);
  return series_score(others, win ? GameOutcome::Win : GameOutcome::Loss);
}

// A win report of a game whose id was not known belongs to no game record:
// only its own entry says whether it was sent.
bool keyed_by_game(const OutboxEntry& entry) {
  return entry.kind != OutboxKind::WinCondition || entry.game_id != kUnknownGameId;
}

bool settled_already(const AppState& state, const OutboxEntry& entry) {
  if (entry.kind != OutboxKind::WinCondition) return game_submitted(state, entry.game_id);
  if (!keyed_by_game(entry)) return false;
  const auto* game = find_one_v_one_game(state, entry.game_id);
  return game != nullptr && game->report == OneVersusOneGame::Report::Accepted;
}

struct Attempt {
  std::optional<std::uint16_t> status;  // none: no answer
  std::optional<std::string> retry_after;
  std::string error;  // what went wrong, for the log, the page and the failed entry
};

}  // namespace

Json outbox_items_value(const std::vector<OutboxItem>& items) {
  Json list = Json::array();
  for (const auto& item : items) {
    Json value = {{"createdAt", json::format_rfc3339(item.created, json::UtcZone::Z)},
                  {"gameId", item.game_id},
                  {"kind", item.kind},
                  {"matchId", item.target_id},
                  {"state", item.state}};
    if (item.next_try) value["nextTry"] = json::format_rfc3339(*item.next_try, json::UtcZone::Z);
    if (!item.reason.empty()) value["reason"] = item.reason;
    list.push_back(std::move(value));
  }
  return list;
}

OutboxSender::OutboxSender(OutboxSenderDeps deps) : deps_(std::move(deps)) {
  if (!deps_.jitter) {
    deps_.jitter = [engine = std::make_shared<std::mt19937_64>(std::random_device{}())] {
      return std::uniform_real_distribution<double>(0.0, 1.0)(*engine);
    };
  }
}

std::optional<UtcTime> OutboxSender::deliver_due() {
  // Every pass tries what a full disk left unwritten.
  write_owed_results(*deps_.outbox, deps_.keeper.get());
  // The page hears of every entry added since the last pass, also of one
  // this pass sends at once.
  publish();
  std::optional<UtcTime> next;
  // Matches with an older entry that waits for its retry: their later entries
  // wait behind it, so a match hears of its games in the order they ended.
  std::set<std::string> held;
  for (const auto& entry : deps_.outbox->entries()) {
    Progress& progress = progress_[entry.sequence];
    progress.behind = false;
    const UtcTime now = deps_.clock->now_utc();
    if (now - entry.created > kOutboxMaxAge) {
      const std::string reason = "not accepted within 7 days";
      log::warn(kOutboxTarget, "outbox: {} of game {} set aside: {}", outbox_kind_name(entry.kind), entry.game_id,
                reason);
      deps_.outbox->set_aside(entry.sequence, reason);
      on_final(entry, reason, progress.page_told);
      progress_.erase(entry.sequence);
      continue;
    }
    const auto [settled, token] = deps_.state->read([&](const AppState& s) {
      const auto it = s.backend_tokens.find(token_key(entry));
      return std::pair{settled_already(s, entry),
                       it == s.backend_tokens.end() ? std::nullopt : std::optional<PageToken>(it->second)};
    });
    if (settled) {
      log::info(kOutboxTarget, "outbox: game {} was accepted already; entry {} removed", entry.game_id, entry.sequence);
      deps_.outbox->remove(entry.sequence);
      progress_.erase(entry.sequence);
      continue;
    }
    if (!token) {
      if (!progress.waiting_for_token)
        log::info(kOutboxTarget, "outbox: {} of game {} waits for the page to set {} again",
                  outbox_kind_name(entry.kind), entry.game_id, printable_for_log(entry.target_id));
      progress.waiting_for_token = true;
      continue;
    }
    progress.waiting_for_token = false;
    const std::string key = token_key(entry);
    if (held.contains(key)) {
      progress.behind = true;
      continue;
    }
    // A token the back end refused is not tried again; the page's next one is.
    if (progress.token_refused) {
      if (token->setting <= progress.setting) {
        held.insert(key);
        continue;
      }
      progress.token_refused = false;
    }
    // A newer setting of the match by the page lets a waiting retry go now.
    if (progress.failures > 0 && now < progress.next_try && token->setting <= progress.setting) {
      next = next ? std::min(*next, progress.next_try) : progress.next_try;
      held.insert(key);
      continue;
    }
    progress.setting = token->setting;
    deliver(entry, token->token, progress);
    if (!deps_.outbox->holds_game(entry.kind, entry.game_id)) continue;
    if (progress.token_refused) {
      held.insert(key);
    } else if (progress.failures > 0) {
      next = next ? std::min(*next, progress.next_try) : progress.next_try;
      held.insert(key);
    }
  }
  const auto remaining = deps_.outbox->entries();
  std::erase_if(progress_, [&](const auto& item) {
    return std::ranges::find(remaining, item.first, &OutboxEntry::sequence) == remaining.end();
  });
  publish();
  return next;
}

void OutboxSender::deliver(const OutboxEntry& entry, const Secret& token, Progress& progress) {
  const std::string url = endpoint_url(entry);
  Attempt attempt;
  bool accepted = false;
  {
    // The page's manual submission must not send this game meanwhile.
    std::unique_lock lock(result_send_mutex(), std::defer_lock);
    if (entry.kind != OutboxKind::WinCondition) lock.lock();
    if (deps_.state->read([&](const AppState& s) { return settled_already(s, entry); })) {
      deps_.outbox->remove(entry.sequence);
      return;
    }
    if (entry.kind == OutboxKind::BracketResult) {
      log::info(kWatcherLogTarget, "auto-submitting result for match {} (game {})", printable_for_log(entry.target_id),
                entry.game_id);
      auto sent = send_lcu_result(deps_.backend, entry.backend_url, entry.target_id, token, entry.body);
      attempt = {sent.status, sent.retry_after, sent.answer ? std::string() : sent.answer.error()};
      accepted = sent.answer.has_value();
      if (accepted)
        log::info(kWatcherLogTarget, "auto-submit succeeded: {}", sent.answer->message);
      else
        log::error(kWatcherLogTarget, "auto-submit failed: {}", printable_for_log(attempt.error));
    } else {
      const auto response = post_backend_json(deps_.backend, url, token, entry.body);
      const bool scrim = entry.kind == OutboxKind::ScrimResult;
      if (!response) {
        attempt.error = response.error();
        if (scrim)
          log::error(kWatcherLogTarget, "scrim game-result request failed: {}", printable_for_log(attempt.error));
        else
          log::error(kWatcherLogTarget, "1v1 win-condition request failed: {}", printable_for_log(attempt.error));
      } else if (!is_success(response->status)) {
        attempt = {response->status, response->retry_after, status_text(response->status)};
        if (scrim)
          log::warn(kWatcherLogTarget, "scrim game-result failed: status={}", attempt.error);
        else
          log::warn(kWatcherLogTarget, "1v1 win-condition backend returned: {}", attempt.error);
      } else {
        accepted = true;
        if (scrim)
          log::info(kWatcherLogTarget, "scrim game-result submitted for game {}", entry.game_id);
        else
          log::info(kWatcherLogTarget, "1v1 win-condition reported to backend: match={}",
                    printable_for_log(entry.target_id));
      }
    }
    // Recorded before the entry goes: a crash in between finds the game
    // accepted and drops the entry unsent.
    if (accepted) on_accepted(entry);
  }
  if (accepted) {
    deps_.outbox->remove(entry.sequence);
    return;
  }

  // The stated failure event of a bracket submission, once per entry.
  if (entry.kind == OutboxKind::BracketResult && !progress.page_told) {
    emit_game_event(deps_.shell, deps_.page_events.get(), "lcu:result-submitted",
                    result_submitted_failure(attempt.error));
    progress.page_told = true;
  }
  // The token, not the result, was refused: the page hands a fresh one with
  // its next setting of the match (it sets it on every load).
  if (attempt.status == kUnauthorized) {
    progress.token_refused = true;
    progress.reason = attempt.error;
    log::warn(kOutboxTarget,
              "outbox: {} of game {} not delivered: the back end refused the token; it waits for the "
              "page to set {} again",
              outbox_kind_name(entry.kind), entry.game_id, printable_for_log(entry.target_id));
    return;
  }
  // An address our own check refuses stays refused: set aside at once,
  // rather than retried for a week in front of the match's later results.
  const bool refused_here = !attempt.status && refused_backend_address(deps_.backend, url).has_value();
  if (!refused_here && (!attempt.status || is_retryable_status(*attempt.status))) {
    ++progress.failures;
    const UtcTime now = deps_.clock->now_utc();
    std::optional<std::chrono::seconds> retry_after;
    if (attempt.retry_after) retry_after = parse_retry_after(*attempt.retry_after, now);
    const auto delay = retry_delay(progress.failures, deps_.jitter(), retry_after);
    progress.next_try = now + delay;
    progress.reason = attempt.error;
    log::warn(kOutboxTarget, "outbox: {} of game {} not delivered (try {}); next try in {} s",
              outbox_kind_name(entry.kind), entry.game_id, progress.failures,
              std::chrono::duration_cast<std::chrono::seconds>(delay).count());
    return;
  }
  log::warn(kOutboxTarget, "outbox: {} of game {} refused for good ({}); set aside", outbox_kind_name(entry.kind),
            entry.game_id, printable_for_log(attempt.error));
  deps_.outbox->set_aside(entry.sequence, attempt.error);
  on_final(entry, attempt.error, progress.page_told);
}

void OutboxSender::on_accepted(const OutboxEntry& entry) {
  Shell& shell = deps_.shell;
  HeldPageEvents* held = deps_.page_events.get();
  switch (entry.kind) {
    case OutboxKind::ScrimResult:
      deps_.state->write([&](AppState& s) { record_submitted_game(s, entry.game_id); });
      return;
    case OutboxKind::BracketResult:
      // One write section, so no command sees the game recorded but the
      // series not yet counted. Emitting only posts.
      deps_.state->write([&](AppState& s) {
        record_submitted_game(s, entry.game_id);
        const auto [wins, losses] = score_of(entry, s.series_results, entry.win);
        const bool decided = series_decided(wins, losses, entry.best_of);
        emit_game_event(shell, held, "lcu:result-submitted",
                        result_submitted_success(entry.game_id, entry.target_id, decided, wins, losses, entry.win));
        if (!decided) return;
        log::info(kWatcherLogTarget, "series complete: {}:{} (Bo{})", wins, losses, entry.best_of);
        emit_game_event(shell, held, "lcu:series-complete",
                        series_complete_event(entry.target_id, wins, losses, entry.best_of));
        // A match the page set meanwhile is another series.
        if (s.active_match && s.active_match->match_id == entry.target_id) s.active_match.reset();
      });
      return;
    case OutboxKind::WinCondition: {
      const auto [wins, losses] = deps_.state->write([&](AppState& s) {
        if (keyed_by_game(entry)) one_v_one_game(s, entry.game_id).report = OneVersusOneGame::Report::Accepted;
        return score_of(entry, s.series_results, true);
      });
      const bool decided = series_decided(wins, losses, entry.best_of);
      emit_game_event(shell, held, "lcu:result-submitted",
                      one_v_one_result_submitted(entry.target_id, decided, wins, losses));
      if (!decided) return;
      emit_game_event(shell, held, "lcu:series-complete",
                      series_complete_event(entry.target_id, wins, losses, entry.best_of));
      deps_.state->write([&](AppState& s) {
        if (s.active_1v1_match && s.active_1v1_match->match_id == entry.target_id) s.active_1v1_match.reset();
      });
      return;
    }
  }
}

void OutboxSender::on_final(const OutboxEntry& entry, const std::string& reason, bool page_told) {
  if (entry.kind == OutboxKind::BracketResult && !page_told)
    emit_game_event(deps_.shell, deps_.page_events.get(), "lcu:result-submitted", result_submitted_failure(reason));
  // A game whose report was refused has none accepted: a later hit of the
  // same game may report it.
  if (entry.kind == OutboxKind::WinCondition && keyed_by_game(entry)) {
    deps_.state->write([&](AppState& s) {
      auto& game = one_v_one_game(s, entry.game_id);
      if (game.report == OneVersusOneGame::Report::Queued) game.report = OneVersusOneGame::Report::None;
    });
  }
  emit_game_event(deps_.shell, deps_.page_events.get(), "results:submission-failed",
                  Json{{"gameId", entry.game_id},
                       {"kind", outbox_kind_name(entry.kind)},
                       {"matchId", entry.target_id},
                       {"reason", reason}});
}

void OutboxSender::publish() {
  std::vector<OutboxItem> items;
  const auto in_memory_only = deps_.outbox->not_on_disk();
  for (const auto& entry : deps_.outbox->entries()) {
    OutboxItem item{entry.game_id, std::string(outbox_kind_name(entry.kind)), entry.target_id, "sending", {}, {},
                    entry.created};
    if (const auto it = progress_.find(entry.sequence); it != progress_.end()) {
      if (it->second.waiting_for_token) {
        item.state = "waiting-for-token";
      } else if (it->second.token_refused) {
        item.state = "waiting-for-token";
        item.reason = it->second.reason;
      } else if (it->second.behind) {
        item.state = "queued";
      } else if (it->second.failures > 0) {
        item.state = "retrying";
        item.next_try = it->second.next_try;
        item.reason = it->second.reason;
      }
    }
    // Sent all the same, but lost if the program ends before it is written.
    if (const auto it = in_memory_only.find(entry.sequence); it != in_memory_only.end()) {
      item.state = "not-kept-on-disk";
      item.reason = it->second;
    }
    items.push_back(std::move(item));
  }
  const auto failed_entries = deps_.outbox->failed();
  for (const auto& failed : failed_entries)
    items.push_back({failed.entry.game_id,
                     std::string(outbox_kind_name(failed.entry.kind)),
                     failed.entry.target_id,
                     "failed",
                     {},
                     failed.reason,
                     failed.entry.created});
  if (published_ == items) return;
  published_ = items;
  deps_.state->write([&](AppState& s) { s.outbox = items; });
  log::info(kOutboxTarget, "outbox: {} entries ({} failed)", items.size(), failed_entries.size());
  (void)deps_.shell.emit("results:outbox-changed", outbox_items_value(items));
}

void OutboxSender::start(std::shared_ptr<OutboxSender> sender) {
  std::thread([sender = std::move(sender)] {
    for (;;) {
      // Entries age even when nothing happens; look again now and then, and
      // soon while a full disk owes a write.
      auto wait = std::chrono::milliseconds(std::chrono::minutes(1));
      try {
        if (const auto next = sender->deliver_due()) {
          const auto until = *next - sender->deps_.clock->now_utc();
          wait = std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(until), std::chrono::milliseconds(0),
                            wait);
        }
        if (results_owed(*sender->deps_.outbox, sender->deps_.keeper.get()))
          wait = std::min<std::chrono::milliseconds>(wait, kOwedWriteInterval);
      } catch (const std::exception& error) {
        log::error(kOutboxTarget, "outbox pass failed: {}", error.what());
      }
      sender->deps_.outbox->wait_for_change(wait);
    }
  }).detach();
}

}  // namespace fairwind
