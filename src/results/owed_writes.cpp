/*
 * Both helpers first move the outbox's memory-only entries to disk and then retry the results
 * keeper's failed file write; a null keeper skips that second step. The quit variant also logs at
 * error level each entry and file write that still fails.
 */
#include "results/owed_writes.hpp"

#include "log/log.hpp"

namespace fairwind {

bool results_owed(const Outbox& outbox, const ResultsKeeper* keeper) {
  return !outbox.not_on_disk().empty() || (keeper != nullptr && keeper->owes());
}

void write_owed_results(Outbox& outbox, ResultsKeeper* keeper) {
  outbox.keep_on_disk();
  // The reason is dropped here because a failed try leaves the file owed for the sender's next
  // try.
  if (keeper != nullptr) (void)keeper->write_owed();
}

void write_owed_results_at_quit(Outbox& outbox, ResultsKeeper* keeper) {
  outbox.keep_on_disk();
  for (const auto& [sequence, reason] : outbox.not_on_disk())
    log::error(kOutboxTarget, "outbox entry {} cannot be kept on disk ({}); it is lost as the program quits", sequence,
               reason);
  if (keeper == nullptr) return;
  if (const auto reason = keeper->write_owed())
    log::error(kOutboxTarget,
               "the results file cannot be written ({}); what changed since its last write is lost as the program "
               "quits",
               *reason);
}

}  // namespace fairwind
