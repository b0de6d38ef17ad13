#include "results/outbox.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "backend/backend_request.hpp"
#include "json/bounded_parse.hpp"
#include "json/writer.hpp"
#include "log/log.hpp"
#include "os/small_file.hpp"
#include "plugins/files.hpp"

namespace fairwind {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr int kFormat = 1;
constexpr std::string_view kEntrySuffix = ".json";

std::optional<OutboxKind> kind_from_name(std::string_view name) {
  for (const auto kind : {OutboxKind::BracketResult, OutboxKind::ScrimResult, OutboxKind::WinCondition})
    if (outbox_kind_name(kind) == name) return kind;
  return std::nullopt;
}

Json entry_value(const OutboxEntry& entry) {
  const auto created = std::chrono::duration_cast<std::chrono::milliseconds>(entry.created.time_since_epoch()).count();
  return {{"format", kFormat},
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
}

template <typename T>
bool take(const Json& object, const char* key, T& out) {
  const auto it = object.find(key);
  if (it == object.end()) return false;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!it->is_string()) return false;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) return false;
  } else {
    if (!it->is_number_integer()) return false;
    if constexpr (std::is_unsigned_v<T>) {
      if (!it->is_number_unsigned()) return false;
      if (it->template get<std::uint64_t>() > std::numeric_limits<T>::max()) return false;
    }
  }
  out = it->template get<T>();
  return true;
}

std::expected<OutboxEntry, std::string> entry_from(const Json& object) {
  if (!object.is_object()) return std::unexpected("not a JSON object");
  int format = 0;
  if (!take(object, "format", format) || format != kFormat) return std::unexpected("an unknown format");
  OutboxEntry entry;
  std::string kind;
  std::int64_t created = 0;
  if (!take(object, "sequence", entry.sequence) || !take(object, "kind", kind) ||
      !take(object, "targetId", entry.target_id) || !take(object, "tournamentId", entry.tournament_id) ||
      !take(object, "backendUrl", entry.backend_url) || !take(object, "gameId", entry.game_id) ||
      !take(object, "win", entry.win) || !take(object, "bestOf", entry.best_of) ||
      !take(object, "createdMs", created) || !take(object, "body", entry.body))
    return std::unexpected("a member is missing or has the wrong type");
  const auto known = kind_from_name(kind);
  if (!known) return std::unexpected("an unknown kind");
  entry.kind = *known;
  entry.created = UtcTime(std::chrono::milliseconds(created));
  return entry;
}

std::optional<std::uint64_t> sequence_of(const fs::path& file) {
  const std::string name = file.filename().string();
  if (!name.ends_with(kEntrySuffix)) return std::nullopt;
  const std::string_view digits(name.data(), name.size() - kEntrySuffix.size());
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The entry files of a folder, by their sequence.
std::vector<std::pair<std::uint64_t, fs::path>> entry_files(const fs::path& folder) {
  std::vector<std::pair<std::uint64_t, fs::path>> found;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (const auto sequence = sequence_of(it->path())) found.emplace_back(*sequence, it->path());
  std::ranges::sort(found);
  return found;
}

// Reads one file; a file that cannot be understood is set aside and logged.
template <typename Record, typename Parse>
std::optional<Record> read_entry_file(const fs::path& file, Parse parse) {
  auto bytes = read_small_file(file, kMaxOutboxEntryBytes, FinalLink::Refuse);
  std::string fault;
  if (!bytes) {
    if (bytes.error().failure != SmallFileFailure::TooLarge) {
      log::error(kOutboxTarget, "outbox entry {} cannot be read: {}", file.string(), bytes.error().reason);
      return std::nullopt;
    }
    fault = bytes.error().reason;
  } else if (!*bytes) {
    return std::nullopt;
  } else {
    auto parsed = parse(**bytes);
    if (parsed) return std::move(*parsed);
    fault = parsed.error();
  }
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
  return "bracket-result";
}

std::string serialize_outbox_entry(const OutboxEntry& entry) { return json::to_text(entry_value(entry)) + "\n"; }

std::expected<OutboxEntry, std::string> parse_outbox_entry(std::string_view text) {
  return entry_from(parse_json_bounded_or_discard(text));
}

std::string serialize_failed_outbox_entry(const FailedOutboxEntry& failed) {
  Json value = entry_value(failed.entry);
  value["failure"] = failed.reason;
  return json::to_text(value) + "\n";
}

std::expected<FailedOutboxEntry, std::string> parse_failed_outbox_entry(std::string_view text) {
  const Json value = parse_json_bounded_or_discard(text);
  auto entry = entry_from(value);
  if (!entry) return std::unexpected(entry.error());
  FailedOutboxEntry failed{std::move(*entry), {}};
  if (!take(value, "failure", failed.reason)) return std::unexpected("the failure is missing");
  return failed;
}

std::chrono::milliseconds retry_delay(unsigned failures, double jitter,
                                      std::optional<std::chrono::seconds> retry_after) {
  using std::chrono::milliseconds;
  const unsigned doublings = std::min(failures == 0 ? 0u : failures - 1, 16u);
  const auto plain =
      std::min<std::int64_t>(std::chrono::duration_cast<milliseconds>(kFirstRetryDelay).count() << doublings,
                             std::chrono::duration_cast<milliseconds>(kLongestRetryDelay).count());
  const double spread = 0.8 + 0.4 * std::clamp(std::isnan(jitter) ? 0.5 : jitter, 0.0, 1.0);
  auto delay = std::min(milliseconds(static_cast<std::int64_t>(static_cast<double>(plain) * spread)),
                        std::chrono::duration_cast<milliseconds>(kLongestRetryDelay));
  if (retry_after) delay = std::max(delay, milliseconds(std::min(*retry_after, kLongestRetryAfter)));
  return delay;
}

std::optional<std::chrono::seconds> parse_retry_after(std::string_view value, UtcTime now) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  if (std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; })) {
    std::uint64_t seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (error == std::errc::result_out_of_range) return kLongestRetryAfter;
    if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return std::chrono::seconds(std::min<std::uint64_t>(seconds, kLongestRetryAfter.count()));
  }
  // The HTTP date form: "Wed, 21 Oct 2015 07:28:00 GMT".
  std::tm parts{};
  const std::string text(value);
  const char* end = ::strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
  if (end == nullptr || *end != '\0') return std::nullopt;
  const std::time_t at = ::timegm(&parts);
  if (at == static_cast<std::time_t>(-1)) return std::nullopt;
  const auto wait =
      std::chrono::sys_seconds(std::chrono::seconds(at)) - std::chrono::time_point_cast<std::chrono::seconds>(now);
  return std::clamp(std::chrono::duration_cast<std::chrono::seconds>(wait), std::chrono::seconds(0),
                    kLongestRetryAfter);
}

bool is_retryable_status(std::uint16_t status) { return status == 408 || status == 429 || status >= 500; }

Outbox::Outbox(std::optional<std::filesystem::path> folder, std::size_t max_entries)
    : folder_(std::move(folder)), max_entries_(max_entries) {}

bool Outbox::prepare_folder(const fs::path& folder) const {
  std::error_code error;
  fs::create_directories(folder, error);
  // The folder is the program's own: whatever made it, only its user reads it.
  if (error || ::chmod(folder.c_str(), 0700) != 0) {
    log::error(kOutboxTarget, "the outbox folder {} cannot be made: {}", folder.string(),
               error ? error.message() : std::string(std::strerror(errno)));
    return false;
  }
  return true;
}

void Outbox::load() {
  if (!folder_) return;
  if (!prepare_folder(*folder_) || !prepare_folder(*folder_ / "failed")) return;
  std::lock_guard lock(mutex_);
  entries_.clear();
  failed_.clear();
  for (const auto& [sequence, file] : entry_files(*folder_)) {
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
  if (!entries_.empty() || !failed_.empty())
    log::info(kOutboxTarget, "outbox read: {} waiting, {} failed", entries_.size(), failed_.size());
}

fs::path Outbox::entry_path(std::uint64_t sequence) const {
  return *folder_ / fmt::format("{:016}{}", sequence, kEntrySuffix);
}

fs::path Outbox::failed_path(std::uint64_t sequence) const {
  return *folder_ / "failed" / fmt::format("{:016}{}", sequence, kEntrySuffix);
}

std::expected<OutboxEntry, std::string> Outbox::add(OutboxEntry entry) {
  {
    std::lock_guard lock(mutex_);
    if (entries_.size() >= max_entries_)
      return std::unexpected(fmt::format("the outbox is full ({} entries wait)", entries_.size()));
    entry.sequence = next_sequence_++;
    if (folder_) {
      const std::string text = serialize_outbox_entry(entry);
      if (text.size() > kMaxOutboxEntryBytes)
        return std::unexpected(fmt::format("the entry would be larger than {} bytes", kMaxOutboxEntryBytes));
      if (!prepare_folder(*folder_)) return std::unexpected("the outbox folder cannot be made");
      if (auto written = plugin_files::write_atomically(entry_path(entry.sequence), text); !written)
        return std::unexpected(written.error());
    }
    entries_.push_back(entry);
  }
  log::info(kOutboxTarget, "outbox: {} of game {} for {} queued as entry {}", outbox_kind_name(entry.kind),
            entry.game_id, printable_for_log(entry.target_id), entry.sequence);
  notify();
  return entry;
}

void Outbox::remove(std::uint64_t sequence) {
  std::lock_guard lock(mutex_);
  if (folder_) {
    if (auto removed = plugin_files::remove(entry_path(sequence)); !removed)
      log::error(kOutboxTarget, "outbox entry {} cannot be removed: {}", sequence, removed.error());
  }
  std::erase_if(entries_, [&](const OutboxEntry& e) { return e.sequence == sequence; });
}

void Outbox::set_aside(std::uint64_t sequence, std::string reason) {
  std::lock_guard lock(mutex_);
  const auto it = std::ranges::find(entries_, sequence, &OutboxEntry::sequence);
  if (it == entries_.end()) return;
  FailedOutboxEntry failed{*it, std::move(reason)};
  if (folder_) {
    // Written before the entry goes, so a crash in between keeps both rather
    // than neither: the next start tries the entry once more.
    auto written = prepare_folder(*folder_ / "failed")
                       ? plugin_files::write_atomically(failed_path(sequence), serialize_failed_outbox_entry(failed))
                       : std::expected<void, std::string>(std::unexpected("the folder cannot be made"));
    if (!written)
      log::error(kOutboxTarget, "failed outbox entry {} cannot be kept: {}", sequence, written.error());
    else if (auto removed = plugin_files::remove(entry_path(sequence)); !removed)
      log::error(kOutboxTarget, "outbox entry {} cannot be removed: {}", sequence, removed.error());
  }
  entries_.erase(it);
  failed_.push_back(std::move(failed));
}

std::vector<OutboxEntry> Outbox::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::vector<FailedOutboxEntry> Outbox::failed() const {
  std::lock_guard lock(mutex_);
  return failed_;
}

bool Outbox::holds_game(OutboxKind kind, std::uint64_t game_id) const {
  std::lock_guard lock(mutex_);
  return std::ranges::any_of(entries_, [&](const OutboxEntry& e) { return e.kind == kind && e.game_id == game_id; });
}

void Outbox::wait_for_change(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit, [&] { return poked_; });
  poked_ = false;
}

void Outbox::notify() {
  {
    std::lock_guard lock(mutex_);
    poked_ = true;
  }
  changed_.notify_all();
}

}  // namespace fairwind
