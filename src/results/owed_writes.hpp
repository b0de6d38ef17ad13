// What a full disk left unwritten in the results folder: outbox entries kept
// in memory only, and a results file whose last write failed. Both are
// written as soon as the disk has room again (the outbox's sender tries every
// few seconds while something is owed) and once more when the program quits.
#pragma once

#include <chrono>

#include "results/outbox.hpp"
#include "results/saved_results.hpp"

namespace fairwind {

// How often the sender tries again while something is owed.
inline constexpr std::chrono::seconds kOwedWriteInterval{2};

// Whether anything is owed. `keeper` may be null (nothing kept on disk).
[[nodiscard]] bool results_owed(const Outbox& outbox, const ResultsKeeper* keeper);

// Tries to write what is owed; what still cannot be written stays owed.
void write_owed_results(Outbox& outbox, ResultsKeeper* keeper);

// The last try, when the program quits: what still cannot be written is lost
// with the process, and the log says so at error level.
void write_owed_results_at_quit(Outbox& outbox, ResultsKeeper* keeper);

}  // namespace fairwind
