// Fatal errors of compiled-in data and start-up: one line on standard error,
// then the process ends at once with status 101. Nothing is unwound and no
// static destructor runs, so threads still running are not disturbed.
#pragma once

#include <string>
#include <string_view>

namespace fairwind {

inline constexpr int kFatalExitCode = 101;

// The current thread's name as the system knows it ("main" for the process's
// first thread when it has no other name).
std::string current_thread_name();

// Writes "thread '<name>' failed: <message>" and ends the process.
[[noreturn]] void fatal_error(std::string_view message);

// Writes the message alone and ends the process.
[[noreturn]] void fatal_exit(std::string_view line);

// Ends the process because compiled-in data failed to parse while the context
// was built: one line naming the current thread, then status 101.
[[noreturn]] void context_creation_failed(std::string_view why);

}  // namespace fairwind
