// What the program keeps of its results across a restart, in one file of
// the results folder ("state.json", 0600, written whole through a temporary
// file): the matches and scrim the page set (never their tokens), the series
// results, the results not accepted yet, the games already submitted and the
// one-versus-one report of each recent game, and where the game under way
// was to be reported.
//
// The keeper watches every write of the shared state and writes the file
// again when one of these parts changed, before the write returns. A write
// that fails (a full disk) leaves the file owed: it is written again with the
// next change, by write_owed (the outbox's sender calls it every few seconds
// while something is owed) and once more when the program quits.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "results/submission.hpp"
#include "state/shared_state.hpp"

namespace fairwind {

struct SavedResults {
  std::optional<ActiveMatch> active_match;  // tokens always empty
  std::optional<ActiveMatch> active_1v1_match;
  std::optional<ActiveScrim> active_scrim;
  std::vector<MatchResult> series_results;
  // Oldest first; the last one is the newest (the pending match data).
  std::vector<MatchResult> pending;
  std::vector<std::string> submitted_game_ids;
  std::vector<OneVersusOneGame> one_v_one_games;
  std::optional<UnidentifiedGameReport> unidentified_report;
  std::optional<GameTarget> game_target;

  bool operator==(const SavedResults&) const = default;
};

// The kept part of the state, tokens left out.
SavedResults saved_part_of(const AppState& state);
// Puts a saved part into a fresh state; the saved game target becomes the
// restored one, so the game the program was restarted in keeps its match.
void restore_saved_results(AppState& state, SavedResults saved);

std::string serialize_saved_results(const SavedResults& saved);
std::expected<SavedResults, std::string> parse_saved_results(std::string_view text);

// Bookkeeping shared by everything that settles a game.
// record_submitted_game and game_submitted: results/submission.hpp.
// A result that was not accepted (yet): the newest pending one; an older
// pending game is kept behind it.
void keep_pending_result(AppState& state, MatchResult result);
// The game is no longer pending; the newest of the others, if any, becomes
// the pending match data.
void settle_pending_result(AppState& state, std::uint64_t game_id);
bool game_pending(const AppState& state, std::uint64_t game_id);
// The one-versus-one record of a game, made when missing (bounded).
OneVersusOneGame& one_v_one_game(AppState& state, std::uint64_t game_id);
const OneVersusOneGame* find_one_v_one_game(const AppState& state, std::uint64_t game_id);
// The game's target as the state has it now, tokens left out.
GameTarget game_target_of(const AppState& state, std::uint64_t game_id);
// A token the page handed over for a match or scrim: remembered, and the
// entries waiting for it may go at once.
void learn_backend_token(AppState& state, std::string key, Secret token);
// A match or scrim set before tokens were kept apart, as a test may do, still
// lends its token: learned when it has one and none is known for the key.
void lend_backend_token(AppState& state, const std::string& key, const Secret& token);

class ResultsKeeper final : public WriteObserver {
 public:
  // Without a folder nothing is kept on disk. `on_tokens` runs after a
  // write that handed over a token.
  ResultsKeeper(std::optional<std::filesystem::path> folder, std::function<void()> on_tokens);

  // The saved part from the last run, if any; an unreadable file is set
  // aside and logged.
  std::optional<SavedResults> load();

  std::function<void()> after_write(const AppState& state) override;

  // Writes the file when its last write failed; answers why it still cannot
  // be written, none once nothing is owed.
  std::optional<std::string> write_owed();
  bool owes() const;

 private:
  void store(const SavedResults& saved, std::uint64_t version);

  std::optional<std::filesystem::path> folder_;
  std::function<void()> on_tokens_;
  // Under the state's write lock.
  SavedResults last_;
  std::uint64_t version_ = 0;
  std::uint64_t token_settings_ = 0;
  // Writes of the file, in version order.
  mutable std::mutex store_mutex_;
  std::uint64_t stored_version_ = 0;
  // The newest state whose write failed, under store_mutex_.
  std::optional<SavedResults> owed_;
  // The last write failed: the next write of the state writes the file.
  std::atomic<bool> unstored_ = false;
};

}  // namespace fairwind
