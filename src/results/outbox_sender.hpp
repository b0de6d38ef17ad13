// Delivers the outbox on a thread of its own, so a back end that hangs never
// stalls the watcher. Entries go in the order they were made (a later entry
// of a match waits behind an earlier one that waits for its retry), each
// once a token for its match or scrim is known. A failure that may pass (no answer,
// 408, 429, 5xx) is tried again after a growing pause (5 s doubling to 5 min,
// with jitter, or the back end's Retry-After), and at once when the page sets
// that match again. A 401 is about the token, not the result: the entry waits
// for the page's next token for its match, as one without a token does. A 2xx
// settles the game; any other answer, and an address
// that the program's own check refuses, is final: the entry is set aside as
// failed and the page is told. A pass also writes what a full disk left
// unwritten (entries kept in memory only, the results file), and passes come
// every few seconds while something is owed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/backend_request.hpp"
#include "os/clock.hpp"
#include "results/held_page_events.hpp"
#include "results/outbox.hpp"
#include "results/saved_results.hpp"
#include "shell/shell.hpp"
#include "state/shared_state.hpp"

namespace fairwind {

// The outbox listed for the page: the answer of get_result_outbox and the
// payload of "results:outbox-changed".
nlohmann::json outbox_items_value(const std::vector<OutboxItem>& items);

struct OutboxSenderDeps {
  Shell& shell;
  SharedStateHandle state;
  std::shared_ptr<Outbox> outbox;
  std::shared_ptr<const Clock> clock;
  BackendOptions backend;
  // A number from 0 to 1 that spreads the pauses of many programs.
  std::function<double()> jitter;
  // Holds a game's events until the main page listens; none: sent at once.
  std::shared_ptr<HeldPageEvents> page_events = nullptr;
  // The results file, written again by a pass when its last write failed;
  // none: not kept on disk.
  std::shared_ptr<ResultsKeeper> keeper = nullptr;
};

class OutboxSender {
 public:
  explicit OutboxSender(OutboxSenderDeps deps);

  // One pass over the entries in their order: every entry that has a token
  // and is due is sent. Answers when the next retry is due, if one waits.
  std::optional<UtcTime> deliver_due();

  // Passes on a thread of its own for the life of the process: after every
  // change of the outbox or of the page's tokens, and when a retry is due.
  static void start(std::shared_ptr<OutboxSender> sender);

 private:
  struct Progress {
    unsigned failures = 0;
    UtcTime next_try{};
    std::string reason;
    // The page's setting of the token that the last try used.
    std::uint64_t setting = 0;
    bool page_told = false;
    bool waiting_for_token = false;
    // The back end refused the token of `setting` (401): the entry waits for
    // the page's next token for its match.
    bool token_refused = false;
    // Waits behind an older entry of the same match.
    bool behind = false;
  };
  enum class Outcome { Accepted, Retry, Final };

  void deliver(const OutboxEntry& entry, const Secret& token, Progress& progress);
  void on_accepted(const OutboxEntry& entry);
  void on_final(const OutboxEntry& entry, const std::string& reason, bool page_told);
  void publish();

  OutboxSenderDeps deps_;
  std::map<std::uint64_t, Progress> progress_;
  std::vector<OutboxItem> published_;
};

}  // namespace fairwind
