/*
 * Keeps result entries waiting to be sent, each as one JSON file named by its 16-digit sequence
 * number, with entries that gave up kept with a reason in a "failed" subfolder. load rebuilds the
 * waiting and failed lists from both folders and raises next_sequence_ above every number seen; it
 * renumbers when that number nears kMaxOutboxSequence. add numbers and writes an entry. A write
 * that fails is noted in not_on_disk_ and retried by keep_on_disk, and each add wakes
 * wait_for_change. remove and set_aside take entries out, set_aside moving them to the failed
 * list. One mutex guards all lists, the counter and the wake flag. retry_delay, parse_retry_after
 * and is_retryable_status work out the back-off between sends.
 */
#include "results/outbox.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "backend/backend_request.hpp"
#include "bridge/args.hpp"
#include "json/bounded_parse.hpp"
#include "json/writer.hpp"
#include "log/log.hpp"
#include "os/small_file.hpp"
#include "plugins/files.hpp"

namespace fairwind {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Written into every entry; entry_from refuses a file with any other format number.
constexpr int kFormat = 1;
constexpr std::string_view kEntrySuffix = ".json";
// Fixed width, so sorted file names follow numeric order; entry_path pads to this width and
// sequence_of accepts only it.
constexpr std::size_t kSequenceDigits = 16;

// Tries each kind's name in turn; an unknown name gives nullopt, which entry_from reports as an
// unknown kind.
std::optional<OutboxKind> kind_from_name(std::string_view name) {
  for (const auto kind : {OutboxKind::BracketResult, OutboxKind::ScrimResult, OutboxKind::WinCondition})
    if (outbox_kind_name(kind) == name) return kind;
  return std::nullopt;
}

// When an entry was made, in milliseconds: from 1970 to a week before the
// last moment a time of nanoseconds holds, so that the entry's age and its
// last day are numbers too.
constexpr std::int64_t kLatestCreatedMs =
    std::numeric_limits<std::int64_t>::max() / 1'000'000 - std::chrono::milliseconds(kOutboxMaxAge).count();

// The creation time is stored as whole milliseconds since the epoch, and seriesScore is added only
// when the entry has one, as [wins, losses].
Json entry_value(const OutboxEntry& entry) {
  const auto created = std::chrono::duration_cast<std::chrono::milliseconds>(entry.created.time_since_epoch()).count();
  Json value = {{"format", kFormat},
                {"sequence", entry.sequence},
                {"kind", outbox_kind_name(entry.kind)},
                {"targetId", entry.target_id},
                {"tournamentId", entry.tournament_id},
                {"backendUrl", entry.backend_url},
                {"gameId", entry.game_id},
                {"win", entry.win},
                {"bestOf", entry.best_of},
                {"createdMs", created},
                {"body", entry.body}};
  if (entry.series) value["seriesScore"] = {entry.series->wins, entry.series->losses};
  return value;
}

template <typename T>
bool take(const Json& object, const char* key, T& out) {
  const auto it = object.find(key);
  if (it == object.end()) return false;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!it->is_string()) return false;
    out = it->template get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) return false;
    out = it->template get<bool>();
  } else {
    // A whole number in T's range: never a fraction or an exponent form.
    const auto number = ArgReader<T>::read(*it);
    if (!number) return false;
    out = *number;
  }
  return true;
}

// "seriesScore": [wins, losses], when the entry has one.
bool take_series(const Json& object, std::optional<SeriesScore>& out) {
  const auto it = object.find("seriesScore");
  // A missing series counts as success and leaves out empty; only a series that is present but not
  // two valid unsigned numbers fails.
  if (it == object.end()) return true;
  if (!it->is_array() || it->size() != 2) return false;
  const auto wins = ArgReader<std::uint32_t>::read((*it)[0]);
  const auto losses = ArgReader<std::uint32_t>::read((*it)[1]);
  if (!wins || !losses) return false;
  out = SeriesScore{*wins, *losses};
  return true;
}

std::expected<OutboxEntry, std::string> entry_from(const Json& object) {
  if (!object.is_object()) return std::unexpected("not a JSON object");
  int format = 0;
  // The format is checked first, so a file of another format is reported as that rather than as a
  // missing member.
  if (!take(object, "format", format) || format != kFormat) return std::unexpected("an unknown format");
  OutboxEntry entry;
  std::string kind;
  std::int64_t created = 0;
  if (!take(object, "sequence", entry.sequence) || !take(object, "kind", kind) ||
      !take(object, "targetId", entry.target_id) || !take(object, "tournamentId", entry.tournament_id) ||
      !take(object, "backendUrl", entry.backend_url) || !take(object, "gameId", entry.game_id) ||
      !take(object, "win", entry.win) || !take(object, "bestOf", entry.best_of) ||
      !take(object, "createdMs", created) || !take(object, "body", entry.body) || !take_series(object, entry.series))
    return std::unexpected("a member is missing or has the wrong type");
  // For example, a createdMs of -1 is refused, as is any value above kLatestCreatedMs, so
  // converting the time to nanoseconds later stays in range.
  if (created < 0 || created > kLatestCreatedMs) return std::unexpected("the time it was made is out of range");
  const auto known = kind_from_name(kind);
  if (!known) return std::unexpected("an unknown kind");
  entry.kind = *known;
  entry.created = UtcTime(std::chrono::milliseconds(created));
  return entry;
}

// Only the names the program gives: 16 decimal digits and ".json". Another
// spelling of a number ("1.json") would load one entry twice.
std::optional<std::uint64_t> sequence_of(const fs::path& file) {
  const std::string name = file.filename().string();
  // The name must be exactly 21 characters: for example, "0000000000000042.json" gives 42, while
  // "42.json" or "0000000000000042.txt" gives nullopt.
  if (name.size() != kSequenceDigits + kEntrySuffix.size() || !name.ends_with(kEntrySuffix)) return std::nullopt;
  const std::string_view digits(name.data(), kSequenceDigits);
  if (!std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The entry files of a folder, by their sequence.
std::vector<std::pair<std::uint64_t, fs::path>> entry_files(const fs::path& folder) {
  std::vector<std::pair<std::uint64_t, fs::path>> found;
  std::error_code error;
  // Iteration stops at the first error, so an unreadable folder yields only the files found so
  // far, possibly none; files with other names are ignored.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (const auto sequence = sequence_of(it->path())) found.emplace_back(*sequence, it->path());
  // Sorted by sequence number, then by path.
  std::ranges::sort(found);
  return found;
}

// Reads one file; a file that cannot be understood is set aside and logged.
template <typename Record, typename Parse>
std::optional<Record> read_entry_file(const fs::path& file, Parse parse) {
  // A file over kMaxOutboxEntryBytes is treated as unusable and set aside; any other read failure
  // is only logged, leaving the file where it is for the next start.
  auto bytes = read_small_file(file, kMaxOutboxEntryBytes, FinalLink::Refuse);
  std::string fault;
  if (!bytes) {
    if (bytes.error().failure != SmallFileFailure::TooLarge) {
      log::error(kOutboxTarget, "outbox entry {} cannot be read: {}", file.string(), bytes.error().reason);
      return std::nullopt;
    }
    fault = bytes.error().reason;
  } else if (!*bytes) {
    // A read that gives no content skips the file without setting it aside.
    return std::nullopt;
  } else {
    auto parsed = parse(**bytes);
    if (parsed) return std::move(*parsed);
    fault = parsed.error();
  }
  // Parse failures and oversized files both end here: the file is copied aside, with a warning on
  // success and an error when even that fails.
  auto copy = plugin_files::keep_corrupt_copy(file);
  if (copy)
    log::warn(kOutboxTarget, "outbox entry {} is unusable ({}); kept as {}", file.string(), fault, copy->string());
  else
    log::error(kOutboxTarget, "outbox entry {} is unusable ({}) and cannot be set aside", file.string(), fault);
  return std::nullopt;
}

}  // namespace

std::string_view outbox_kind_name(OutboxKind kind) {
  switch (kind) {
    case OutboxKind::BracketResult: return "bracket-result";
    case OutboxKind::ScrimResult: return "scrim-result";
    case OutboxKind::WinCondition: return "win-condition";
  }
  // Reached only for a value outside the listed enumerators.
  return "bracket-result";
}

// The entry's JSON text followed by a newline; the same members are read back by
// parse_outbox_entry.
std::string serialize_outbox_entry(const OutboxEntry& entry) { return json::to_text(entry_value(entry)) + "\n"; }

std::expected<OutboxEntry, std::string> parse_outbox_entry(std::string_view text) {
  // Whatever the bounded parse yields is checked by entry_from, so text that is not a JSON object
  // is refused there with a reason.
  return entry_from(parse_json_bounded_or_discard(text));
}

std::string serialize_failed_outbox_entry(const FailedOutboxEntry& failed) {
  Json value = entry_value(failed.entry);
  // A failed entry is the same object with one extra string member, "failure".
  value["failure"] = failed.reason;
  return json::to_text(value) + "\n";
}

std::expected<FailedOutboxEntry, std::string> parse_failed_outbox_entry(std::string_view text) {
  const Json value = parse_json_bounded_or_discard(text);
  auto entry = entry_from(value);
  if (!entry) return std::unexpected(entry.error());
  FailedOutboxEntry failed{std::move(*entry), {}};
  // The reason must be a string; a failed file without one is refused even when its entry is
  // complete.
  if (!take(value, "failure", failed.reason)) return std::unexpected("the failure is missing");
  return failed;
}

std::chrono::milliseconds retry_delay(unsigned failures, double jitter,
                                      std::optional<std::chrono::seconds> retry_after) {
  using std::chrono::milliseconds;
  // The first failure uses the base delay, and each later one doubles it, up to 16 doublings so
  // the shift stays in range.
  const unsigned doublings = std::min(failures == 0 ? 0u : failures - 1, 16u);
  const auto plain =
      std::min<std::int64_t>(std::chrono::duration_cast<milliseconds>(kFirstRetryDelay).count() << doublings,
                             std::chrono::duration_cast<milliseconds>(kLongestRetryDelay).count());
  // The delay is scaled by 0.8 to 1.2 according to jitter clamped to [0, 1], and a NaN jitter
  // counts as 0.5. For example, failures 3 and jitter 0.5 give kFirstRetryDelay times 4, unscaled,
  // capped at kLongestRetryDelay.
  const double spread = 0.8 + 0.4 * std::clamp(std::isnan(jitter) ? 0.5 : jitter, 0.0, 1.0);
  auto delay = std::min(milliseconds(static_cast<std::int64_t>(static_cast<double>(plain) * spread)),
                        std::chrono::duration_cast<milliseconds>(kLongestRetryDelay));
  // A server's Retry-After can only lengthen the wait, to at most kLongestRetryAfter, which may
  // exceed kLongestRetryDelay.
  if (retry_after) delay = std::max(delay, milliseconds(std::min(*retry_after, kLongestRetryAfter)));
  return delay;
}

// Spaces and tabs are trimmed first. Plain digits are seconds, so "120" gives 120 s when under the
// cap. Otherwise the value must be an HTTP date, and the result is the time until that date,
// clamped to between 0 and kLongestRetryAfter.
std::optional<std::chrono::seconds> parse_retry_after(std::string_view value, UtcTime now) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  if (std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; })) {
    std::uint64_t seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // Too many digits for 64 bits means as long as allowed, not unparseable.
    if (error == std::errc::result_out_of_range) return kLongestRetryAfter;
    if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return std::chrono::seconds(std::min<std::uint64_t>(seconds, kLongestRetryAfter.count()));
  }
  // The HTTP date form: "Wed, 21 Oct 2015 07:28:00 GMT".
  std::tm parts{};
  const std::string text(value);
  const char* end = ::strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
  // Trailing text after the date makes the whole value unusable.
  if (end == nullptr || *end != '\0') return std::nullopt;
  // timegm reads the parsed fields as UTC, matching the GMT the format requires; a date already
  // past clamps to 0.
  const std::time_t at = ::timegm(&parts);
  if (at == static_cast<std::time_t>(-1)) return std::nullopt;
  const auto wait =
      std::chrono::sys_seconds(std::chrono::seconds(at)) - std::chrono::time_point_cast<std::chrono::seconds>(now);
  return std::clamp(std::chrono::duration_cast<std::chrono::seconds>(wait), std::chrono::seconds(0),
                    kLongestRetryAfter);
}

// 408, 429 and every status from 500 up are retried; every other status is not.
bool is_retryable_status(std::uint16_t status) { return status == 408 || status == 429 || status >= 500; }

// With no folder, entries live in memory only and nothing is written or read.
Outbox::Outbox(std::optional<std::filesystem::path> folder, std::size_t max_entries)
    : folder_(std::move(folder)), max_entries_(max_entries) {}

namespace {

std::expected<void, std::string> prepare_folder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  // The folder is the program's own: whatever made it, only its user reads it.
  if (error) return std::unexpected(error.message());
  if (::chmod(folder.c_str(), 0700) != 0) return std::unexpected(std::string(std::strerror(errno)));
  return {};
}

}  // namespace

// If either folder cannot be made, load returns before touching the lists in memory.
void Outbox::load() {
  if (!folder_) return;
  for (const auto& folder : {*folder_, *folder_ / "failed"}) {
    if (auto prepared = prepare_folder(folder); !prepared) {
      log::error(kOutboxTarget, "the outbox folder {} cannot be made: {}", folder.string(), prepared.error());
      return;
    }
  }
  std::lock_guard lock(mutex_);
  // The lists are rebuilt from disk alone.
  entries_.clear();
  failed_.clear();
  not_on_disk_.clear();
  for (const auto& [sequence, file] : entry_files(*folder_)) {
    // Every number on disk is taken, whatever the file holds.
    next_sequence_ = std::max(next_sequence_, sequence + 1);
    auto entry = read_entry_file<OutboxEntry>(file, parse_outbox_entry);
    if (!entry) continue;
    // The name decides: a copied file must not send another entry twice.
    entry->sequence = sequence;
    entries_.push_back(std::move(*entry));
  }
  for (const auto& [sequence, file] : entry_files(*folder_ / "failed")) {
    next_sequence_ = std::max(next_sequence_, sequence + 1);
    auto failed = read_entry_file<FailedOutboxEntry>(file, parse_failed_outbox_entry);
    if (!failed) continue;
    failed->entry.sequence = sequence;
    failed_.push_back(std::move(*failed));
  }
  // Renumbering runs only when too few numbers remain above the highest one found.
  if (next_sequence_ > kMaxOutboxSequence - kOutboxRenumberMargin) renumber();
  if (!entries_.empty() || !failed_.empty())
    log::info(kOutboxTarget, "outbox read: {} waiting, {} failed", entries_.size(), failed_.size());
}

void Outbox::renumber() {
  // Every file with an entry's name, the failed ones and those that could not
  // be read included, in the order of their numbers. Each goes to a number
  // below every one not moved yet, so a crash in between keeps the order and
  // loses nothing: the next start goes on from there.
  struct Numbered {
    std::uint64_t sequence;
    bool failed;
    fs::path file;
  };
  std::vector<Numbered> files;
  for (const bool failed : {false, true})
    for (auto& [sequence, file] : entry_files(failed ? *folder_ / "failed" : *folder_))
      files.push_back({sequence, failed, std::move(file)});
  // Waiting and failed files are sorted together by number, waiting first on a tie. Each gets the
  // next number from 1, which is never above its old one, so a rename never lands on a file not
  // yet moved. For example, waiting 5 and failed 9 become 1 and 2.
  std::ranges::sort(files, {}, [](const Numbered& n) { return std::pair{n.sequence, n.failed}; });
  std::uint64_t next = 1;
  std::uint64_t highest = 0;
  for (const auto& [sequence, failed, file] : files) {
    const std::uint64_t renumbered = next++;
    highest = std::max(highest, renumbered);
    // A file already holding its new number is not renamed.
    if (renumbered == sequence) continue;
    const fs::path to = failed ? failed_path(renumbered) : entry_path(renumbered);
    std::error_code error;
    fs::rename(file, to, error);
    if (error) {
      log::error(kOutboxTarget, "outbox entry {} cannot be numbered afresh: {}", file.string(), error.message());
      // After a failed rename, the files not yet moved keep their old numbers, so the next number
      // must clear the largest of them.
      highest = std::max(highest, files.back().sequence);
      break;
    }
    // Updates the in-memory entry with the moved file's old number, in the list that matches the
    // folder it came from.
    const auto moved = [&](auto& list, auto member) {
      for (auto& item : list)
        if (member(item).sequence == sequence) member(item).sequence = renumbered;
    };
    if (failed)
      moved(failed_, [](FailedOutboxEntry& f) -> OutboxEntry& { return f.entry; });
    else
      moved(entries_, [](OutboxEntry& e) -> OutboxEntry& { return e; });
  }
  next_sequence_ = highest + 1;
  log::warn(kOutboxTarget, "outbox entries numbered afresh from 1: the highest number left too few above it");
}

fs::path Outbox::entry_path(std::uint64_t sequence) const {
  // Zero-padded to 16 digits, for example 42 becomes "0000000000000042.json", the only form
  // sequence_of accepts.
  return *folder_ / fmt::format("{:016}{}", sequence, kEntrySuffix);
}

fs::path Outbox::failed_path(std::uint64_t sequence) const {
  return *folder_ / "failed" / fmt::format("{:016}{}", sequence, kEntrySuffix);
}

std::expected<void, std::string> Outbox::write_entry(const OutboxEntry& entry) const {
  // The folder is prepared again on every write, so a folder removed while running is made anew.
  if (auto prepared = prepare_folder(*folder_); !prepared)
    return std::unexpected("the outbox folder cannot be made: " + prepared.error());
  return plugin_files::write_atomically(entry_path(entry.sequence), serialize_outbox_entry(entry));
}

std::expected<OutboxEntry, std::string> Outbox::add(OutboxEntry entry) {
  std::optional<std::string> unwritten;
  {
    std::lock_guard lock(mutex_);
    // Only waiting entries count towards the limit; failed ones do not.
    if (entries_.size() >= max_entries_)
      return std::unexpected(fmt::format("the outbox is full ({} entries wait)", entries_.size()));
    // A number above every one on disk, never one that wrapped round.
    if (next_sequence_ > kMaxOutboxSequence) return std::unexpected("the outbox has no entry number left");
    entry.sequence = next_sequence_;
    if (folder_) {
      // Too large an entry is refused here, since load would set aside a file of that size as
      // unusable.
      if (serialize_outbox_entry(entry).size() > kMaxOutboxEntryBytes)
        return std::unexpected(fmt::format("the entry would be larger than {} bytes", kMaxOutboxEntryBytes));
      // A failed write does not refuse the entry: it still waits in memory, and its number and
      // error are recorded for keep_on_disk.
      if (auto written = write_entry(entry); !written) {
        unwritten = written.error();
        not_on_disk_[entry.sequence] = written.error();
      }
    }
    // The counter advances even when the write failed, so a number is never given twice.
    ++next_sequence_;
    entries_.push_back(entry);
  }
  // Logging and notify happen after the lock is released; notify takes the same non-recursive
  // mutex itself.
  log::info(kOutboxTarget, "outbox: {} of game {} for {} queued as entry {}", outbox_kind_name(entry.kind),
            entry.game_id, printable_for_log(entry.target_id), entry.sequence);
  if (unwritten)
    log::error(kOutboxTarget,
               "outbox entry {} cannot be kept on disk ({}); it is sent from memory and written once it can be",
               entry.sequence, *unwritten);
  notify();
  return entry;
}

void Outbox::keep_on_disk() {
  std::vector<std::uint64_t> kept;
  {
    std::lock_guard lock(mutex_);
    for (auto it = not_on_disk_.begin(); it != not_on_disk_.end();) {
      const auto entry = std::ranges::find(entries_, it->first, &OutboxEntry::sequence);
      // The entry was sent or set aside since, so there is nothing left to write.
      if (entry == entries_.end()) {
        it = not_on_disk_.erase(it);
        continue;
      }
      // On another failure the entry stays listed with the newest error.
      if (auto written = write_entry(*entry); !written) {
        it->second = written.error();
        ++it;
        continue;
      }
      kept.push_back(it->first);
      it = not_on_disk_.erase(it);
    }
  }
  // Logged after the lock is released.
  for (const auto sequence : kept) log::info(kOutboxTarget, "outbox entry {} is kept on disk now", sequence);
}

std::map<std::uint64_t, std::string> Outbox::not_on_disk() const {
  std::lock_guard lock(mutex_);
  return not_on_disk_;
}

void Outbox::remove(std::uint64_t sequence) {
  std::lock_guard lock(mutex_);
  // An entry in memory only has no file to remove.
  const bool in_memory_only = not_on_disk_.erase(sequence) > 0;
  if (folder_ && !in_memory_only) {
    if (auto removed = plugin_files::remove(entry_path(sequence)); !removed)
      log::error(kOutboxTarget, "outbox entry {} cannot be removed: {}", sequence, removed.error());
  }
  std::erase_if(entries_, [&](const OutboxEntry& e) { return e.sequence == sequence; });
}

void Outbox::set_aside(std::uint64_t sequence, std::string reason) {
  std::lock_guard lock(mutex_);
  const auto it = std::ranges::find(entries_, sequence, &OutboxEntry::sequence);
  // An unknown sequence, for example one already removed, is ignored.
  if (it == entries_.end()) return;
  FailedOutboxEntry failed{*it, std::move(reason)};
  const bool in_memory_only = not_on_disk_.erase(sequence) > 0;
  if (folder_) {
    // Written before the entry goes, so a crash in between keeps both rather
    // than neither: the next start tries the entry once more.
    const auto failed_folder = prepare_folder(*folder_ / "failed");
    auto written = failed_folder
                       ? plugin_files::write_atomically(failed_path(sequence), serialize_failed_outbox_entry(failed))
                       : std::expected<void, std::string>(std::unexpected(failed_folder.error()));
    if (!written)
      log::error(kOutboxTarget, "failed outbox entry {} cannot be kept: {}", sequence, written.error());
    else if (auto removed = in_memory_only ? Status() : plugin_files::remove(entry_path(sequence)); !removed)
      log::error(kOutboxTarget, "outbox entry {} cannot be removed: {}", sequence, removed.error());
  }
  // The lists in memory move the entry whether or not the disk steps succeeded.
  entries_.erase(it);
  failed_.push_back(std::move(failed));
}

std::vector<OutboxEntry> Outbox::entries() const {
  std::lock_guard lock(mutex_);
  // Returns a copy taken under the lock, so callers can iterate without holding it.
  return entries_;
}

std::vector<FailedOutboxEntry> Outbox::failed() const {
  std::lock_guard lock(mutex_);
  return failed_;
}

bool Outbox::holds_game(OutboxKind kind, std::uint64_t game_id) const {
  std::lock_guard lock(mutex_);
  // Only waiting entries are searched; a failed entry for the same game does not count.
  return std::ranges::any_of(entries_, [&](const OutboxEntry& e) { return e.kind == kind && e.game_id == game_id; });
}

void Outbox::wait_for_change(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // Returns when notified or after the limit; a notify made before the wait began still counts,
  // because poked_ stays set until it is cleared here.
  changed_.wait_for(lock, limit, [&] { return poked_; });
  poked_ = false;
}

void Outbox::notify() {
  {
    std::lock_guard lock(mutex_);
    // The flag is set under the lock, and waiters are woken after it is released.
    poked_ = true;
  }
  changed_.notify_all();
}

}  // namespace fairwind
