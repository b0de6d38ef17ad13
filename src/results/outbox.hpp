// The outbox: every message to the back end that must arrive (a bracket
// result, a scrim result, a one-versus-one win report) is written here before
// it is sent, and stays until the back end accepted it or it was set aside.
//
// On disk it is a folder of its own (0700) with one file per entry (0600),
// each written to a temporary name, flushed and renamed, so a crash leaves the
// old state or the new one. An entry holds what its request needs except the
// bearer token, which lives only in memory. Entries the back end refused for
// good, and entries too old to matter, move to "failed/" with their reason;
// files that cannot be read are set aside as "<name>.corrupt", as stores are.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "results/series.hpp"
#include "state/records.hpp"

namespace fairwind {

inline constexpr std::string_view kOutboxTarget = "fairwind_desktop::results::outbox";

enum class OutboxKind : std::uint8_t { BracketResult, ScrimResult, WinCondition };

// "bracket-result", "scrim-result", "win-condition".
std::string_view outbox_kind_name(OutboxKind kind);

struct OutboxEntry {
  // The order of making; also the file's name.
  std::uint64_t sequence = 0;
  OutboxKind kind = OutboxKind::BracketResult;
  // The bracket or one-versus-one match id, or the scrim id.
  std::string target_id;
  std::string tournament_id;
  std::string backend_url;
  std::string body;
  // kUnknownGameId for a win report of a game whose id could not be read.
  std::uint64_t game_id = 0;
  // Counted in the series once the back end accepted a bracket result.
  bool win = false;
  std::uint32_t best_of = 1;
  UtcTime created{};
  // The series as it stood when the game ended (its own match's games and
  // this one), announced whenever the back end accepts it. None in entries
  // written before it was kept: then counted when accepted.
  std::optional<SeriesScore> series = std::nullopt;

  bool operator==(const OutboxEntry&) const = default;
};

// An entry that will not be sent again, and why.
struct FailedOutboxEntry {
  OutboxEntry entry;
  std::string reason;

  bool operator==(const FailedOutboxEntry&) const = default;
};

// A game id is never 0: the client says 0 when it has no game.
inline constexpr std::uint64_t kUnknownGameId = 0;

inline constexpr std::size_t kMaxOutboxEntries = 200;
// Entry files are named by 16 decimal digits: the highest number there is.
inline constexpr std::uint64_t kMaxOutboxSequence = 9'999'999'999'999'999;
// The numbers only order the entries: when fewer than this many are left
// above the highest one on disk, load() numbers the entries afresh from 1.
inline constexpr std::uint64_t kOutboxRenumberMargin = 1'000'000'000;
// An entry file is read with the bound of every small file the program keeps.
inline constexpr std::size_t kMaxOutboxEntryBytes = std::size_t{4} << 20;
inline constexpr std::chrono::hours kOutboxMaxAge{24 * 7};
inline constexpr std::chrono::seconds kFirstRetryDelay{5};
inline constexpr std::chrono::seconds kLongestRetryDelay{300};
// A Retry-After beyond this is read as this: a back end's wish is honoured,
// but not at the cost of holding a result for a day.
inline constexpr std::chrono::seconds kLongestRetryAfter{3600};

// The entry file's text: one JSON object, the body as a string inside it.
std::string serialize_outbox_entry(const OutboxEntry& entry);
std::expected<OutboxEntry, std::string> parse_outbox_entry(std::string_view text);
std::string serialize_failed_outbox_entry(const FailedOutboxEntry& failed);
std::expected<FailedOutboxEntry, std::string> parse_failed_outbox_entry(std::string_view text);

// The pause before the next try after `failures` failed tries (1 or more):
// 5 s doubling up to 5 min, spread by `jitter` (0 to 1) over 80 % to 120 %
// of that, never beyond 5 min. A Retry-After the back end gave wins when it
// asks for longer.
std::chrono::milliseconds retry_delay(unsigned failures, double jitter,
                                      std::optional<std::chrono::seconds> retry_after = std::nullopt);

// Retry-After as whole seconds (a number) or an HTTP date, measured from
// `now`; none when unreadable. A date in the past gives 0.
std::optional<std::chrono::seconds> parse_retry_after(std::string_view value, UtcTime now);

// Failures worth trying again: no answer, 408, 429 and 5xx.
bool is_retryable_status(std::uint16_t status);

class Outbox {
 public:
  // Without a folder the outbox lives in memory only (tests, or a user
  // without a data folder: then the log says results are not kept).
  explicit Outbox(std::optional<std::filesystem::path> folder, std::size_t max_entries = kMaxOutboxEntries);
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  const std::optional<std::filesystem::path>& folder() const { return folder_; }

  // Reads the folder: entries in their order, failed ones with their reason;
  // unreadable files are set aside and logged. Near the top of the numbers,
  // the files (waiting and failed ones, in their order) are numbered afresh
  // from 1.
  void load();

  // Writes the entry (given a sequence number above every one on disk)
  // before anything sends it. Refused when the outbox is full, has no number
  // left or the entry is too large. An entry whose file cannot be written (a
  // full disk) is kept in memory all the same, so it is still sent, and
  // written by keep_on_disk once it can be.
  [[nodiscard]] std::expected<OutboxEntry, std::string> add(OutboxEntry entry);
  // Tries again to write the entries that are in memory only.
  void keep_on_disk();
  // The entries in memory only, with why their file could not be written.
  std::map<std::uint64_t, std::string> not_on_disk() const;
  // The back end accepted it, or it is no longer needed.
  void remove(std::uint64_t sequence);
  // Moves the entry to the failed ones with its reason.
  void set_aside(std::uint64_t sequence, std::string reason);

  std::vector<OutboxEntry> entries() const;
  std::vector<FailedOutboxEntry> failed() const;
  bool holds_game(OutboxKind kind, std::uint64_t game_id) const;

  // The sender waits here until something changed or `limit` passed.
  void wait_for_change(std::chrono::milliseconds limit);
  void notify();

 private:
  std::filesystem::path entry_path(std::uint64_t sequence) const;
  std::filesystem::path failed_path(std::uint64_t sequence) const;
  std::expected<void, std::string> write_entry(const OutboxEntry& entry) const;
  void renumber();

  std::optional<std::filesystem::path> folder_;
  std::size_t max_entries_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool poked_ = false;
  std::vector<OutboxEntry> entries_;
  std::vector<FailedOutboxEntry> failed_;
  std::map<std::uint64_t, std::string> not_on_disk_;
  std::uint64_t next_sequence_ = 1;
};

}  // namespace fairwind
