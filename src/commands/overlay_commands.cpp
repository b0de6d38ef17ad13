/*
 * Implements the overlay commands. The enabled flag and the two offsets are written into the
 * shared AppState through SharedState::write, and read back as one snapshot through
 * SharedState::read. The clickable switch does its window work on the main thread and answers the
 * page from there. Every command is registered to run as a task on the shell's pool, and arguments
 * are always taken before the state, so a bad argument rejects the call without touching the
 * state.
 */
#include "commands/overlay_commands.hpp"

#include "json/object_writer.hpp"
#include "log/log.hpp"
#include "shell/window_labels.hpp"

namespace fairwind {
namespace {

// The flag is stored and logged inside the same write callback, and the page gets null back.
CommandAnswer set_overlay_enabled(bool enabled, SharedState& shared) {
  shared.write([enabled](AppState& state) {
    state.overlay_enabled = enabled;
    log::info(kOverlayCommandsTarget, "overlay enabled: {}", enabled);
  });
  return nullptr;
}

// Arguments are taken in order: a missing or non-integer offsetX rejects before offsetY is looked
// at. Nothing is written unless both fit a 32-bit integer and the state is available.
CommandAnswer set_overlay_offsets(CommandCall& call) {
  auto x = call.arg<std::int32_t>("offsetX");
  if (!x) return std::unexpected(x.error());
  auto y = call.arg<std::int32_t>("offsetY");
  if (!y) return std::unexpected(y.error());
  auto state = call.state();
  if (!state) return std::unexpected(state.error());
  (*state)->write([x = *x, y = *y](AppState& s) {
    s.overlay_offset_x = x;
    s.overlay_offset_y = y;
    log::info(kOverlayCommandsTarget, "overlay offsets: ({}, {})", x, y);
  });
  return nullptr;
}

// The three fields are copied inside a single read and serialized outside it. The answer is
// JsonText, so the members keep the order enabled, offsetX, offsetY.
CommandAnswer get_overlay_settings(const SharedState& shared) {
  const auto settings = shared.read([](const AppState& state) {
    return OverlaySettings{state.overlay_enabled, state.overlay_offset_x, state.overlay_offset_y};
  });
  return JsonText(serialize_overlay_settings(settings));
}

// The page learns whether the window operations worked, which the shell can
// only tell on the main thread: the answer is sent from there.
CommandAnswer set_overlay_clickable(bool clickable, CommandCall& call) {
  Shell& shell = call.shell();
  const Invocation reply = call.reply();
  // The closure holds its own copy of the reply and a reference to the shell, so the shell must
  // outlive the posted work.
  const bool posted = shell.post_main([&shell, reply, clickable] {
    // On failure the reply is rejected with the shell's error and the closure returns before
    // resolving, so each reply is answered once.
    if (auto done = make_overlay_clickable(shell, clickable); !done) return reply.reject(done.error());
    reply.resolve_text("null");
  });
  // A refused post is rejected here. Otherwise AnsweredLater keeps the registry from answering,
  // because the posted closure resolves or rejects the reply.
  if (!posted) return std::unexpected("the program is closing");
  return AnsweredLater{};
}

}  // namespace

// With the default settings this writes {"enabled":true,"offsetX":0,"offsetY":0}.
std::string serialize_overlay_settings(const OverlaySettings& settings) {
  return json::ObjectWriter()
      .boolean("enabled", settings.enabled)
      .integer("offsetX", settings.offset_x)
      .integer("offsetY", settings.offset_y)
      .finish();
}

Status make_overlay_clickable(Shell& shell, bool clickable) {
  if (!shell.has_window(kOverlayWindow)) return std::unexpected("overlay window not found");
  // The result of show is discarded, so a failed show does not stop the cursor setting.
  if (clickable) (void)shell.show(kOverlayWindow);
  // The flag is inverted: clickable true stops ignoring cursor events, and false makes the window
  // click-through. Only this call's failure is returned.
  if (auto set = shell.set_ignore_cursor_events(kOverlayWindow, !clickable); !set) return set;
  log::info(kOverlayCommandsTarget, "overlay clickable: {}", clickable);
  return {};
}

std::vector<CommandSpec> overlay_commands() {
  return {
      {"set_overlay_enabled", Runs::Task, with_arg_and_state<bool>("enabled", set_overlay_enabled)},
      {"set_overlay_offsets", Runs::Task, set_overlay_offsets},
      {"get_overlay_settings", Runs::Task, with_state(get_overlay_settings)},
      {"set_overlay_clickable", Runs::Task, with_arg<bool>("clickable", set_overlay_clickable)},
  };
}

}  // namespace fairwind
