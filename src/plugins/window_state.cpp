/*
 * Remembers windows' size, position and shown states in one JSON file in the user's configuration
 * folder, keyed by window label, and puts them back. WindowStateKeeper tracks open windows and
 * whether each can be resized: window_created restores, window_closing and program_exiting record,
 * and the page commands do either on demand. Recording reads the whole file, merges each window's
 * entry through record_window_state and writes it back atomically. Restoring parses an entry with
 * saved_window_state_from and changes only what differs. Kinds are a bit set, always narrowed to
 * the kinds the settings allow, and denylisted labels are skipped throughout.
 */
#include "plugins/window_state.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "log/log.hpp"
#include "plugins/files.hpp"
#include "plugins/plugin_args.hpp"
#include "plugins/store.hpp"

namespace fairwind {
namespace {

using nlohmann::json;
namespace flags = window_state_flags;

constexpr std::string_view kTarget = "fairwind_desktop::plugins::window_state";
// Far beyond any desktop, near enough to refuse values that would overflow a
// toolkit's integer pixels.
constexpr double kMaxCoordinate = 100000;

// Maps each name allowed in "stateFlags" to its bit; the settings parser searches it linearly.
constexpr std::array<std::pair<std::string_view, std::uint32_t>, 6> kKindNames{{
    {"size", flags::kSize},
    {"position", flags::kPosition},
    {"maximized", flags::kMaximized},
    {"visible", flags::kVisible},
    {"decorations", flags::kDecorations},
    {"fullscreen", flags::kFullscreen},
}};

// Reads a saved number only if it is finite and at most 100000 from zero either way; a text, a
// missing key or anything else counts as absent. Example: -250.5 passes, 1e6 does not.
std::optional<double> coordinate(const json& entry, std::string_view name) {
  const auto it = entry.find(name);
  if (it == entry.end() || !it->is_number()) return std::nullopt;
  const double value = it->get<double>();
  if (!std::isfinite(value) || std::fabs(value) > kMaxCoordinate) return std::nullopt;
  return value;
}

// A flag counts only if it is a JSON boolean; 0 or "true" count as absent.
std::optional<bool> flag(const json& entry, std::string_view name) {
  const auto it = entry.find(name);
  if (it == entry.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

using FileState = plugin_files::JsonObjectFile::State;

std::string failed(std::string_view key, std::string_view why) {
  return "command " + std::string(key) + " failed: " + std::string(why);
}

}  // namespace

// Null settings give WindowStateSettings' defaults. A "stateFlags" list replaces the default kinds
// entirely, starting from none, so an empty list keeps nothing; one unknown or non-text name
// refuses the whole settings. "filename" goes through store_file_name, so it cannot name a path.
// Denylist labels are taken as given, duplicates included.
std::expected<WindowStateSettings, std::string> window_state_settings_from(const json& settings) {
  WindowStateSettings out;
  if (settings.is_null()) return out;
  if (!settings.is_object()) return std::unexpected("the window-state settings are not an object");
  if (const auto it = settings.find("stateFlags"); it != settings.end()) {
    if (!it->is_array()) return std::unexpected("\"stateFlags\" is not a list");
    out.kinds = 0;
    for (const auto& name : *it) {
      const auto kind = std::find_if(kKindNames.begin(), kKindNames.end(), [&](const auto& entry) {
        return name.is_string() && name.get_ref<const std::string&>() == entry.first;
      });
      if (kind == kKindNames.end()) return std::unexpected("\"stateFlags\" names an unknown kind: " + name.dump());
      out.kinds |= kind->second;
    }
  }
  if (const auto it = settings.find("filename"); it != settings.end()) {
    if (!it->is_string()) return std::unexpected("\"filename\" is not a text");
    auto name = store_file_name(it->get_ref<const std::string&>());
    if (!name) return std::unexpected("\"filename\": " + name.error());
    out.filename = *name;
  }
  if (const auto it = settings.find("denylist"); it != settings.end()) {
    if (!it->is_array()) return std::unexpected("\"denylist\" is not a list");
    for (const auto& label : *it) {
      if (!label.is_string()) return std::unexpected("\"denylist\" holds something other than a label");
      out.excluded.push_back(label.get<std::string>());
    }
  }
  return out;
}

// Width and height are kept only as a pair of positive numbers, and x and y only as a pair; half a
// pair is dropped. Example: {width: 800, height: 0, x: 10, y: 20} gives a position but no size.
SavedWindowState saved_window_state_from(const json& entry) {
  SavedWindowState saved;
  if (!entry.is_object()) return saved;
  const auto width = coordinate(entry, "width");
  const auto height = coordinate(entry, "height");
  if (width && height && *width > 0 && *height > 0) saved.size = LogicalSize{*width, *height};
  const auto x = coordinate(entry, "x");
  const auto y = coordinate(entry, "y");
  if (x && y) saved.position = LogicalPosition{*x, *y};
  saved.maximized = flag(entry, "maximized");
  saved.visible = flag(entry, "visible");
  saved.decorations = flag(entry, "decorations");
  saved.fullscreen = flag(entry, "fullscreen");
  return saved;
}

// Merges into the window's old entry, so the keys of kinds not chosen now keep their earlier
// values. Size and position are written only while the window is neither maximized nor fullscreen,
// so the entry keeps the geometry the window last had in its normal state. A size with a zero side
// is not written.
json record_window_state(json entry, const WindowPlacement& placement, std::uint32_t kinds) {
  if (!entry.is_object()) entry = json::object();
  const bool normal = !placement.maximized && !placement.fullscreen;
  if ((kinds & flags::kSize) && normal && placement.size.width > 0 && placement.size.height > 0) {
    entry["width"] = placement.size.width;
    entry["height"] = placement.size.height;
  }
  if ((kinds & flags::kPosition) && normal) {
    entry["x"] = placement.position.x;
    entry["y"] = placement.position.y;
  }
  if (kinds & flags::kMaximized) entry["maximized"] = placement.maximized;
  if (kinds & flags::kVisible) entry["visible"] = placement.visible;
  if (kinds & flags::kDecorations) entry["decorations"] = placement.decorations;
  if (kinds & flags::kFullscreen) entry["fullscreen"] = placement.fullscreen;
  return entry;
}

WindowStateKeeper::WindowStateKeeper(std::optional<std::filesystem::path> config_folder, WindowStateSettings settings)
    : config_folder_(std::move(config_folder)), settings_(std::move(settings)) {}

// Absent when the configuration folder is unknown; record and restore then fail with that reason.
std::optional<std::filesystem::path> WindowStateKeeper::file() const {
  if (!config_folder_) return std::nullopt;
  return *config_folder_ / settings_.filename;
}

// An exact, case-sensitive match against the denylist.
bool WindowStateKeeper::excluded(std::string_view label) const {
  return std::find(settings_.excluded.begin(), settings_.excluded.end(), label) != settings_.excluded.end();
}

// Visibility is never restored when a window is made, and size is left alone for a window that
// cannot be resized. The resizable flag is stored first, so that restore, which reads it under the
// lock, sees it. A failed restore is only logged.
void WindowStateKeeper::window_created(Shell& shell, const WindowSettings& settings) {
  if (excluded(settings.label)) return;
  {
    std::lock_guard lock(mutex_);
    open_[settings.label] = settings.resizable;
  }
  std::uint32_t kinds = settings_.kinds & ~flags::kVisible;
  if (!settings.resizable) kinds &= ~flags::kSize;
  if (auto restored = restore(shell, settings.label, kinds); !restored)
    log::warn(kTarget, "the state of window {} was not restored: {}", settings.label, restored.error());
}

// The window is recorded with every allowed kind and only then removed from open_. A failure is
// logged, not passed on.
void WindowStateKeeper::window_closing(Shell& shell, std::string_view label) {
  if (excluded(label)) return;
  if (auto recorded = record(shell, {std::string(label)}, settings_.kinds); !recorded)
    log::warn(kTarget, "the state of window {} was not saved: {}", label, recorded.error());
  std::lock_guard lock(mutex_);
  if (const auto it = open_.find(label); it != open_.end()) open_.erase(it);
}

// Records every window still in open_.
void WindowStateKeeper::program_exiting(Shell& shell) {
  if (auto recorded = save(shell, settings_.kinds); !recorded)
    log::warn(kTarget, "the window states were not saved: {}", recorded.error());
}

// The labels are copied and the lock is released before record, which takes the same non-recursive
// mutex itself.
Status WindowStateKeeper::save(Shell& shell, std::uint32_t kinds) {
  std::vector<std::string> labels;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [label, resizable] : open_) labels.push_back(label);
  }
  return record(shell, labels, kinds);
}

// Placements are gathered first. Then, under the lock, the file is read, merged and written, so
// two records never interleave their reads and writes. A window that gives no placement is skipped
// with a debug note. When none is left, nothing is read or written and success is returned.
// Entries of windows not named here stay as they were.
Status WindowStateKeeper::record(Shell& shell, const std::vector<std::string>& labels, std::uint32_t kinds) {
  const auto path = file();
  if (!path) return std::unexpected("the user's configuration folder is not known");
  // The asked kinds are narrowed to those the settings allow. Example: asked size, position and
  // maximized with only size and position allowed gives size and position.
  kinds &= settings_.kinds;
  // The windows are asked first: no lock of ours is held over a shell call.
  std::vector<std::pair<std::string, WindowPlacement>> placements;
  for (const auto& label : labels) {
    if (excluded(label)) continue;
    auto placement = shell.placement(label);
    if (!placement) {
      log::debug(kTarget, "window {} has no placement to save: {}", label, placement.error());
      continue;
    }
    placements.emplace_back(label, *placement);
  }
  if (placements.empty()) return {};

  std::lock_guard lock(mutex_);
  auto file = plugin_files::read_json_object(*path);
  if (!file) return std::unexpected(file.error());
  // A corrupt file is set aside as a copy before the merged states are written in its place. If
  // the copy fails, nothing is written.
  if (file->state == FileState::Corrupt) {
    auto copy = plugin_files::keep_corrupt_copy(*path);
    if (!copy) return std::unexpected("the window-state file " + file->fault + " and " + copy.error());
    log::warn(kTarget, "the window-state file {} {}; kept as {}", path->string(), file->fault, copy->string());
  }
  json& states = file->object;
  for (const auto& [label, placement] : placements) {
    const auto it = states.find(label);
    // A stored entry that is not an object is replaced by an object in record_window_state.
    states[label] = record_window_state(it == states.end() ? json::object() : *it, placement, kinds);
  }
  return plugin_files::write_atomically(*path, states.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
}

// Errors returned concern only the request: an unknown configuration folder, a denylisted label,
// or a window the shell does not have. A window missing from open_ counts as resizable.
Status WindowStateKeeper::restore(Shell& shell, std::string_view label, std::uint32_t kinds) {
  const auto path = file();
  if (!path) return std::unexpected("the user's configuration folder is not known");
  if (excluded(label)) return std::unexpected("window \"" + std::string(label) + "\" is never saved or restored");
  if (!shell.has_window(label)) return std::unexpected("window not found: " + std::string(label));

  bool resizable = true;
  std::expected<plugin_files::JsonObjectFile, std::string> file;
  {
    std::lock_guard lock(mutex_);
    if (const auto it = open_.find(label); it != open_.end()) resizable = it->second;
    // Read under the lock, so it is not read while this keeper is writing it.
    file = plugin_files::read_json_object(*path);
  }
  // A file that cannot be read or parsed restores nothing and stays as it is.
  if (!file) {
    log::warn(kTarget, "the window-state file is not read: {}", file.error());
    return {};
  }
  if (file->state == FileState::Corrupt) {
    log::warn(kTarget, "the window-state file {} {}; no state is restored", path->string(), file->fault);
    return {};
  }
  const auto entry = file->object.find(label);
  // A window with no saved entry keeps its placement.
  if (entry == file->object.end()) return {};
  const SavedWindowState saved = saved_window_state_from(*entry);
  kinds &= settings_.kinds;
  if (!resizable) kinds &= ~flags::kSize;

  // Only what differs from the window as it is now is changed.
  const auto now = shell.placement(label);
  // A kind is applied when it is chosen, it was saved, and the current placement is unknown or
  // differs. Example: saved maximized true on a window already maximized calls nothing.
  const auto wanted = [&](std::uint32_t kind, const auto& value, const auto& current) {
    return (kinds & kind) && value && (!now || !(*value == current));
  };
  const WindowPlacement current = now.value_or(WindowPlacement{});
  Status outcome;
  // Every change is tried even after one fails; the outcome keeps the first failure.
  const auto apply = [&](Status status) {
    if (!status && outcome) outcome = std::unexpected(status.error());
  };
  // Decorations come first, then position and size, then maximized and fullscreen, and visibility
  // last. The saved geometry is the normal-state one, and it is set before the window is maximized
  // or made fullscreen.
  if (wanted(flags::kDecorations, saved.decorations, current.decorations))
    apply(shell.set_decorations(label, *saved.decorations));
  if (wanted(flags::kPosition, saved.position, current.position)) apply(shell.set_position(label, *saved.position));
  if (wanted(flags::kSize, saved.size, current.size)) apply(shell.set_size(label, *saved.size));
  if (wanted(flags::kMaximized, saved.maximized, current.maximized))
    apply(shell.set_maximized(label, *saved.maximized));
  if (wanted(flags::kFullscreen, saved.fullscreen, current.fullscreen))
    apply(shell.set_fullscreen(label, *saved.fullscreen));
  if (wanted(flags::kVisible, saved.visible, current.visible))
    apply(*saved.visible ? shell.show(label) : shell.hide(label));
  return outcome;
}

// "flags" is optional and means every kind when absent. A value above kAll is refused, and save
// and restore then narrow it to the settings' kinds. The calling page is not consulted:
// restore_state names its window by label. "filename" answers the configured file name, not a full
// path.
PluginHandler make_window_state_plugin(std::shared_ptr<WindowStateKeeper> keeper) {
  return [keeper](Shell& shell, const PageCaller&, std::string_view command, Invocation invocation) {
    const std::string& key = invocation.name;
    const auto kinds = [&]() -> std::expected<std::uint32_t, std::string> {
      auto given = plugin_args::optional<std::uint32_t>(key, invocation.payload, "flags");
      if (!given) return std::unexpected(given.error());
      if (given->value_or(flags::kAll) > flags::kAll)
        return std::unexpected(argument_error(key, "flags", "expected a bit set of the kinds, from 0 to 63"));
      return given->value_or(flags::kAll);
    };
    if (command == "save_window_state") {
      auto chosen = kinds();
      if (!chosen) return invocation.reject(chosen.error());
      if (auto saved = keeper->save(shell, *chosen); !saved) return invocation.reject(failed(key, saved.error()));
      return invocation.resolve(nullptr);
    }
    if (command == "restore_state") {
      auto label = take_arg<std::string>(key, invocation.payload, "label");
      if (!label) return invocation.reject(label.error());
      auto chosen = kinds();
      if (!chosen) return invocation.reject(chosen.error());
      if (auto restored = keeper->restore(shell, *label, *chosen); !restored)
        return invocation.reject(failed(key, restored.error()));
      return invocation.resolve(nullptr);
    }
    if (command == "filename") return invocation.resolve(keeper->settings().filename);
    invocation.reject(plugin_args::unknown_command(key));
  };
}

}  // namespace fairwind
