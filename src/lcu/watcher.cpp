/*
 * Defines the watcher's entry point, taking the shell and shared state.
 */
#include "lcu/watcher.hpp"

namespace fairwind {

void start_watcher_task(Shell&, SharedStateHandle) {}

}  // namespace fairwind
