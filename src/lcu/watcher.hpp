// The match watcher: one endless loop on a dedicated thread that follows the
// League client from lobby to end of game.
#pragma once

#include "platform/shell.hpp"

namespace fairwind {

// Starts the watcher on its own detached thread; it runs until the process
// ends.
void start_watcher_task(Shell& shell, SharedStateHandle state);

}  // namespace fairwind
