/*
 * Converts between the shared AppState and the persisted SavedResults, turns that into JSON text,
 * and parses it back with strict shape and range checks. ResultsKeeper::after_write runs on each
 * state write and compares the state to last_. When the state differs, or the previous store
 * failed, it returns a closure that stores a copy tagged with a rising version. store skips
 * versions already overtaken and keeps a failed copy in owed_ for write_owed. The pending helpers
 * keep match_data as the newest unaccepted result and older_pending as those behind it, and
 * saved_part_of flattens the two into one list.
 */
#include "results/saved_results.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "bridge/args.hpp"
#include "json/bounded_parse.hpp"
#include "json/writer.hpp"
#include "log/log.hpp"
#include "os/small_file.hpp"
#include "plugins/files.hpp"
#include "results/match_result.hpp"

namespace fairwind {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::string_view kTarget = "fairwind_desktop::results";
constexpr std::string_view kStateFile = "state.json";
// Written as "format"; parsing accepts only an integer with exactly this value and calls any other
// value an unknown format.
constexpr int kFormat = 1;
// 4 MiB. load treats a file that read_small_file reports as TooLarge like one that does not parse,
// and sets it aside.
constexpr std::size_t kMaxStateBytes = std::size_t{4} << 20;

// Copies the match and puts an empty Secret in auth_token, so no token reaches last_ or the file.
std::optional<ActiveMatch> without_token(const std::optional<ActiveMatch>& match) {
  if (!match) return std::nullopt;
  ActiveMatch copy = *match;
  copy.auth_token = Secret();
  return copy;
}

std::optional<ActiveScrim> without_token(const std::optional<ActiveScrim>& scrim) {
  if (!scrim) return std::nullopt;
  ActiveScrim copy = *scrim;
  copy.auth_token = Secret();
  return copy;
}

// Compares only the fields the file keeps, so a change of token alone counts as no change and
// causes no write.
bool same_match(const std::optional<ActiveMatch>& a, const std::optional<ActiveMatch>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->match_id == b->match_id && a->tournament_id == b->tournament_id &&
                a->backend_url == b->backend_url && a->best_of == b->best_of);
}

bool same_scrim(const std::optional<ActiveScrim>& a, const std::optional<ActiveScrim>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->scrim_id == b->scrim_id && a->backend_url == b->backend_url);
}

// Compares the state's two-part pending list with the flattened one without building it. For
// example, two older results plus match_data need a list of 3 whose first two equal older_pending
// and whose last equals match_data. The size check keeps std::equal within pending.
bool same_pending(const AppState& state, const std::vector<MatchResult>& pending) {
  const std::size_t count = state.older_pending.size() + (state.match_data ? 1 : 0);
  if (count != pending.size()) return false;
  if (!std::equal(state.older_pending.begin(), state.older_pending.end(), pending.begin())) return false;
  return !state.match_data || *state.match_data == pending.back();
}

// Compared without copying: this runs under the write lock of every write.
bool same_as_saved(const AppState& state, const SavedResults& saved) {
  return same_match(state.active_match, saved.active_match) &&
         same_match(state.active_1v1_match, saved.active_1v1_match) &&
         same_scrim(state.active_scrim, saved.active_scrim) && state.series_results == saved.series_results &&
         same_pending(state, saved.pending) && state.submitted_game_ids == saved.submitted_game_ids &&
         state.one_v_one_games == saved.one_v_one_games && state.unidentified_report == saved.unidentified_report &&
         state.game_target == saved.game_target;
}

Json match_value(const std::optional<ActiveMatch>& match) {
  if (!match) return nullptr;
  return {{"matchId", match->match_id},
          {"tournamentId", match->tournament_id},
          {"backendUrl", match->backend_url},
          {"bestOf", match->best_of}};
}

Json scrim_value(const std::optional<ActiveScrim>& scrim) {
  if (!scrim) return nullptr;
  return {{"scrimId", scrim->scrim_id}, {"backendUrl", scrim->backend_url}};
}

// The text timestamp is replaced by whole nanoseconds since the epoch, which result_from reads
// back under the name timestampNs.
Json result_value(const MatchResult& result) {
  Json value = match_result_to_value(result);
  value.erase("timestamp");
  value["timestampNs"] = result.timestamp.time_since_epoch().count();
  return value;
}

Json results_value(const std::vector<MatchResult>& results) {
  Json list = Json::array();
  for (const auto& r : results) list.push_back(result_value(r));
  return list;
}

std::string_view report_name(OneVersusOneGame::Report report) {
  switch (report) {
    case OneVersusOneGame::Report::None: return "none";
    case OneVersusOneGame::Report::Queued: return "queued";
    case OneVersusOneGame::Report::Accepted: return "accepted";
  }
  // Reached only for a value outside the three enumerators.
  return "none";
}

// The readers below throw nlohmann's exceptions on a wrong shape, and
// OutOfRange for a number that is not a whole one in its member's range; the
// caller turns any into "unusable".
struct OutOfRange : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A whole number of T's range: never a fraction or an exponent form, which
// would not convert to T, nor one beyond it.
template <typename T>
T whole(const Json& value) {
  // The reader's error text becomes the OutOfRange message, so the parse failure names the
  // offending number.
  auto number = ArgReader<T>::read(value);
  if (!number) throw OutOfRange(number.error());
  return *number;
}

// A missing key throws from at(), and a present key that is not an array throws OutOfRange; either
// way the file is unusable.
const Json& list_at(const Json& object, const char* key) {
  const Json& list = object.at(key);
  if (!list.is_array()) throw OutOfRange(std::string(key) + " is not a list");
  return list;
}

// A result's time stamp in nanoseconds, from the first day of 1678 on: the
// earliest whose day a time of nanoseconds can still hold, so its text can be
// written again.
constexpr std::int64_t kEarliestTimestampNs =
    std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::sys_days(std::chrono::year{1678} / 1 / 1).time_since_epoch())
        .count();

// A null member means no match. The token slot stays empty because tokens are never written.
std::optional<ActiveMatch> match_from(const Json& value) {
  if (value.is_null()) return std::nullopt;
  return ActiveMatch{value.at("matchId").get<std::string>(), value.at("tournamentId").get<std::string>(), Secret(),
                     value.at("backendUrl").get<std::string>(), whole<std::uint32_t>(value.at("bestOf"))};
}

std::optional<ActiveScrim> scrim_from(const Json& value) {
  if (value.is_null()) return std::nullopt;
  return ActiveScrim{value.at("scrimId").get<std::string>(), Secret(), value.at("backendUrl").get<std::string>()};
}

Kda kda_from(const Json& value) {
  return {whole<std::uint32_t>(value.at("kills")), whole<std::uint32_t>(value.at("deaths")),
          whole<std::uint32_t>(value.at("assists"))};
}

// Null reads back as a quiet NaN; any other non-number throws from get.
double float_from(const Json& value) {
  return value.is_null() ? std::numeric_limits<double>::quiet_NaN() : value.get<double>();
}

// Every required member is read with at() and checked, so one bad result makes the whole file
// unusable instead of being skipped.
MatchResult result_from(const Json& value) {
  MatchResult r;
  r.game_id = whole<std::uint64_t>(value.at("gameId"));
  r.win = value.at("win").get<bool>();
  r.kda = kda_from(value.at("kda"));
  r.game_mode = value.at("gameMode").get<std::string>();
  r.game_duration = float_from(value.at("gameDuration"));
  r.champion_name = value.at("championName").get<std::string>();
  const auto timestamp = whole<std::int64_t>(value.at("timestampNs"));
  if (timestamp < kEarliestTimestampNs) throw OutOfRange("a time stamp is before 1678");
  r.timestamp = UtcTime(std::chrono::nanoseconds(timestamp));
  for (const auto& p : list_at(value, "players")) {
    PlayerStats player;
    player.summoner_name = p.at("summonerName").get<std::string>();
    player.champion_name = p.at("championName").get<std::string>();
    player.team = p.at("team").get<std::string>();
    player.kda = kda_from(p.at("kda"));
    // creepScore, championLevel and currentGold may be absent; the player keeps its default for
    // each one that is missing.
    if (p.contains("creepScore")) player.creep_score = whole<std::uint32_t>(p["creepScore"]);
    if (p.contains("championLevel")) player.champion_level = whole<std::uint32_t>(p["championLevel"]);
    if (p.contains("currentGold")) player.current_gold = float_from(p["currentGold"]);
    r.players.push_back(std::move(player));
  }
  return r;
}

std::vector<MatchResult> results_from(const Json& object, const char* key) {
  std::vector<MatchResult> out;
  for (const auto& item : list_at(object, key)) out.push_back(result_from(item));
  return out;
}

// Drops entries from the front, the oldest, until at most kMaxRememberedGames remain; with that
// limit plus 3 entries, the first 3 go.
template <typename T>
void keep_newest(std::vector<T>& list) {
  if (list.size() > kMaxRememberedGames)
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - kMaxRememberedGames));
}

}  // namespace

// Flattens the pending results as older_pending in order with match_data last, so
// restore_saved_results finds the newest at the back.
SavedResults saved_part_of(const AppState& state) {
  SavedResults saved;
  saved.active_match = without_token(state.active_match);
  saved.active_1v1_match = without_token(state.active_1v1_match);
  saved.active_scrim = without_token(state.active_scrim);
  saved.series_results = state.series_results;
  saved.pending = state.older_pending;
  if (state.match_data) saved.pending.push_back(*state.match_data);
  saved.submitted_game_ids = state.submitted_game_ids;
  saved.one_v_one_games = state.one_v_one_games;
  saved.unidentified_report = state.unidentified_report;
  saved.game_target = state.game_target;
  return saved;
}

// Takes saved by value and moves its members out, leaving it spent.
void restore_saved_results(AppState& state, SavedResults saved) {
  state.active_match = std::move(saved.active_match);
  state.active_1v1_match = std::move(saved.active_1v1_match);
  state.active_scrim = std::move(saved.active_scrim);
  state.series_results = std::move(saved.series_results);
  // The back of the list becomes match_data and the rest become older_pending. An empty list
  // leaves match_data as the state already had it.
  if (!saved.pending.empty()) {
    state.match_data = std::move(saved.pending.back());
    saved.pending.pop_back();
  }
  state.older_pending = std::move(saved.pending);
  state.submitted_game_ids = std::move(saved.submitted_game_ids);
  state.one_v_one_games = std::move(saved.one_v_one_games);
  // game_target is copied before it is moved into restored_game_target, so both hold the same
  // target.
  state.unidentified_report = saved.unidentified_report;
  state.game_target = saved.game_target;
  state.restored_game_target = std::move(saved.game_target);
}

// Empty lists are still written, and absent optionals are written as null. The parser requires
// this because it reads most members with at() and fails when one is missing.
std::string serialize_saved_results(const SavedResults& saved) {
  Json games = Json::array();
  for (const auto& game : saved.one_v_one_games)
    games.push_back({{"gameId", game.game_id}, {"report", report_name(game.report)}});
  Json unidentified = nullptr;
  if (saved.unidentified_report)
    unidentified = {{"gameTime", saved.unidentified_report->game_time},
                    {"atNs", saved.unidentified_report->at.time_since_epoch().count()}};
  Json target = nullptr;
  if (saved.game_target)
    target = {{"gameId", saved.game_target->game_id},
              {"match", match_value(saved.game_target->match)},
              {"scrim", scrim_value(saved.game_target->scrim)}};
  const Json value = {{"format", kFormat},
                      {"activeMatch", match_value(saved.active_match)},
                      {"active1v1Match", match_value(saved.active_1v1_match)},
                      {"activeScrim", scrim_value(saved.active_scrim)},
                      {"seriesResults", results_value(saved.series_results)},
                      {"pending", results_value(saved.pending)},
                      {"submittedGames", saved.submitted_game_ids},
                      {"oneVersusOneGames", std::move(games)},
                      {"unidentifiedGame", std::move(unidentified)},
                      {"gameTarget", std::move(target)}};
  // The trailing newline ends the file's last line.
  return json::to_text(value) + "\n";
}

std::expected<SavedResults, std::string> parse_saved_results(std::string_view text) {
  const Json value = parse_json_bounded_or_discard(text);
  if (!value.is_object()) return std::unexpected("is not a JSON object");
  try {
    // is_number_integer rejects forms such as 1.0 before whole is asked, and any other integer is
    // reported as an unknown format.
    if (const Json& format = value.at("format"); !format.is_number_integer() || whole<std::int64_t>(format) != kFormat)
      return std::unexpected("has an unknown format");
    SavedResults saved;
    saved.active_match = match_from(value.at("activeMatch"));
    saved.active_1v1_match = match_from(value.at("active1v1Match"));
    saved.active_scrim = scrim_from(value.at("activeScrim"));
    saved.series_results = results_from(value, "seriesResults");
    saved.pending = results_from(value, "pending");
    saved.submitted_game_ids = list_at(value, "submittedGames").get<std::vector<std::string>>();
    // A report name other than accepted or queued reads as None instead of failing the file.
    for (const auto& g : list_at(value, "oneVersusOneGames")) {
      OneVersusOneGame game;
      game.game_id = whole<std::uint64_t>(g.at("gameId"));
      const auto report = g.at("report").get<std::string>();
      game.report = report == "accepted" ? OneVersusOneGame::Report::Accepted
                    : report == "queued" ? OneVersusOneGame::Report::Queued
                                         : OneVersusOneGame::Report::None;
      saved.one_v_one_games.push_back(std::move(game));
    }
    // Files written before it was kept have none.
    if (const auto it = value.find("unidentifiedGame"); it != value.end() && !it->is_null()) {
      // The game time must be a finite, non-negative number, and atNs must be no earlier than the
      // same 1678 bound as result stamps.
      const double game_time = it->at("gameTime").get<double>();
      if (!std::isfinite(game_time) || game_time < 0) throw OutOfRange("a game time out of range");
      const auto at = whole<std::int64_t>(it->at("atNs"));
      if (at < kEarliestTimestampNs) throw OutOfRange("a time stamp is before 1678");
      saved.unidentified_report = UnidentifiedGameReport{game_time, UtcTime(std::chrono::nanoseconds(at))};
    }
    // Unlike unidentifiedGame, gameTarget must be present, holding null when there is no target.
    if (const auto& t = value.at("gameTarget"); !t.is_null())
      saved.game_target =
          GameTarget{whole<std::uint64_t>(t.at("gameId")), match_from(t.at("match")), scrim_from(t.at("scrim"))};
    // Lists read from the file are trimmed to the same bound and keep their newest entries; the
    // series and pending lists are not trimmed here.
    keep_newest(saved.submitted_game_ids);
    keep_newest(saved.one_v_one_games);
    return saved;
  } catch (const Json::exception& error) {
    return std::unexpected(std::string("has a member of the wrong shape (") + error.what() + ")");
  } catch (const OutOfRange& error) {
    return std::unexpected(std::string("has a member of the wrong shape (") + error.what() + ")");
  }
}

// Suppose match_data is game 5 and game 7 arrives. Any older copy of 5 is removed, 5 goes to the
// back of older_pending (trimmed to the bound), any copy of 7 there is removed, and 7 becomes
// match_data. If game 5 arrives again instead, it only replaces match_data.
void keep_pending_result(AppState& state, MatchResult result) {
  if (state.match_data && state.match_data->game_id != result.game_id) {
    std::erase_if(state.older_pending, [&](const MatchResult& r) { return r.game_id == state.match_data->game_id; });
    state.older_pending.push_back(std::move(*state.match_data));
    keep_newest(state.older_pending);
  }
  std::erase_if(state.older_pending, [&](const MatchResult& r) { return r.game_id == result.game_id; });
  state.match_data = std::move(result);
}

// Removes the game wherever it sits. Only when the game was match_data does the newest older
// result, at the back, move up to take its place. A game found in neither place changes nothing.
void settle_pending_result(AppState& state, std::uint64_t game_id) {
  std::erase_if(state.older_pending, [&](const MatchResult& r) { return r.game_id == game_id; });
  if (!state.match_data || state.match_data->game_id != game_id) return;
  state.match_data.reset();
  if (state.older_pending.empty()) return;
  state.match_data = std::move(state.older_pending.back());
  state.older_pending.pop_back();
}

bool game_pending(const AppState& state, std::uint64_t game_id) {
  return (state.match_data && state.match_data->game_id == game_id) ||
         std::ranges::any_of(state.older_pending, [&](const MatchResult& r) { return r.game_id == game_id; });
}

// Trimming removes only from the front, so back() is the newly appended record. The returned
// reference stays valid only until one_v_one_games changes again.
OneVersusOneGame& one_v_one_game(AppState& state, std::uint64_t game_id) {
  const auto it = std::ranges::find(state.one_v_one_games, game_id, &OneVersusOneGame::game_id);
  if (it != state.one_v_one_games.end()) return *it;
  state.one_v_one_games.push_back({game_id, OneVersusOneGame::Report::None});
  keep_newest(state.one_v_one_games);
  return state.one_v_one_games.back();
}

const OneVersusOneGame* find_one_v_one_game(const AppState& state, std::uint64_t game_id) {
  const auto it = std::ranges::find(state.one_v_one_games, game_id, &OneVersusOneGame::game_id);
  return it == state.one_v_one_games.end() ? nullptr : &*it;
}

GameTarget game_target_of(const AppState& state, std::uint64_t game_id) {
  return {game_id, without_token(state.active_match), without_token(state.active_scrim)};
}

// A known key gets its token replaced. Each call raises token_settings, and after_write compares
// that counter with the value it last saw to decide whether on_tokens runs.
void learn_backend_token(AppState& state, std::string key, Secret token) {
  state.backend_tokens[std::move(key)] = PageToken{std::move(token), ++state.token_settings};
}

// Nothing happens when the token is empty or the key is already known, so a learned token is never
// overwritten this way.
void lend_backend_token(AppState& state, const std::string& key, const Secret& token) {
  if (!token.empty() && !state.backend_tokens.contains(key)) learn_backend_token(state, key, token);
}

ResultsKeeper::ResultsKeeper(std::optional<fs::path> folder, std::function<void()> on_tokens)
    : folder_(std::move(folder)), on_tokens_(std::move(on_tokens)) {}

std::optional<SavedResults> ResultsKeeper::load() {
  if (!folder_) {
    log::warn(kTarget, "no data folder: results waiting to be sent are not kept across a restart");
    return std::nullopt;
  }
  const fs::path file = *folder_ / kStateFile;
  auto bytes = read_small_file(file, kMaxStateBytes, FinalLink::Refuse);
  std::string fault;
  // A read failure other than size is logged and the file is left in place. An oversized file
  // falls through and is set aside like one that does not parse.
  if (!bytes && bytes.error().failure != SmallFileFailure::TooLarge) {
    log::error(kTarget, "the results file {} cannot be read: {}", file.string(), bytes.error().reason);
    return std::nullopt;
  }
  // A read that succeeded with no content means there is nothing to load, which is not an error.
  if (bytes && !*bytes) return std::nullopt;
  if (!bytes) {
    fault = bytes.error().reason;
  } else if (auto saved = parse_saved_results(**bytes)) {
    // last_ starts as the loaded part, so the first write after a restore stores the file only if
    // the state then differs from it.
    last_ = *saved;
    log::info(kTarget, "results read: {} pending, {} submitted games remembered", saved->pending.size(),
              saved->submitted_game_ids.size());
    return std::move(*saved);
  } else {
    fault = saved.error();
  }
  // The outcome of keep_corrupt_copy decides between a warning naming the copy and an error saying
  // the file could not be set aside.
  auto copy = plugin_files::keep_corrupt_copy(file);
  if (copy)
    log::warn(kTarget, "the results file {} {}; kept as {}", file.string(), fault, copy->string());
  else
    log::error(kTarget, "the results file {} {} and cannot be set aside", file.string(), fault);
  return std::nullopt;
}

std::function<void()> ResultsKeeper::after_write(const AppState& state) {
  // The token check runs whether or not the file needs writing, so a token handed over without any
  // other change still returns a closure.
  const bool tokens = state.token_settings != token_settings_;
  token_settings_ = state.token_settings;
  std::function<void()> then;
  // A write that failed (a full disk) is tried again with the next change of
  // the state, whatever changed.
  if (folder_ && (unstored_.exchange(false) || !same_as_saved(state, last_))) {
    // last_ is updated here, during the state write, while the file is written later by the
    // returned closure. Such closures may run out of order, and the version lets store discard
    // stale ones.
    last_ = saved_part_of(state);
    const std::uint64_t version = ++version_;
    // The capture copies last_, so later changes to last_ do not reach this closure.
    then = [this, saved = last_, version] { store(saved, version); };
  }
  // With no token change, the result may be an empty function when nothing needs writing.
  if (!tokens) return then;
  return [then = std::move(then), on_tokens = on_tokens_] {
    if (then) then();
    if (on_tokens) on_tokens();
  };
}

void ResultsKeeper::store(const SavedResults& saved, std::uint64_t version) {
  std::lock_guard lock(store_mutex_);
  // A later state was written already by a writer that overtook this one.
  if (version <= stored_version_) return;
  // stored_version_ advances even when the write fails, so an older closure arriving later is
  // still skipped; the failed data waits in owed_.
  stored_version_ = version;
  if (auto written = plugin_files::write_atomically(*folder_ / kStateFile, serialize_saved_results(saved)); !written) {
    log::error(kTarget, "the results file cannot be written: {}", written.error());
    // owed_ holds the newest part whose write failed, and a later successful store clears it.
    owed_ = saved;
    // This flag makes the next after_write store again even if nothing in the state changed.
    unstored_ = true;
    return;
  }
  owed_.reset();
  unstored_ = false;
}

// Holding store_mutex_ keeps this from interleaving with store. If a store succeeded in the
// meantime, owed_ is already cleared and nothing is written.
std::optional<std::string> ResultsKeeper::write_owed() {
  std::lock_guard lock(store_mutex_);
  if (!folder_ || !owed_) return std::nullopt;
  if (auto written = plugin_files::write_atomically(*folder_ / kStateFile, serialize_saved_results(*owed_)); !written)
    return written.error();
  owed_.reset();
  unstored_ = false;
  log::info(kTarget, "the results file is written now");
  return std::nullopt;
}

bool ResultsKeeper::owes() const {
  std::lock_guard lock(store_mutex_);
  return owed_.has_value();
}

}  // namespace fairwind
