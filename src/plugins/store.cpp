/*
 * Serves the store commands that pages send. Each named store is a JSON object kept in memory and
 * written whole, and atomically, to one file in the stores' folder. serve takes the service's lock
 * and turns load and get_store into a handle that the calling page then holds. Every other command
 * goes through on_store, for a store that page holds. Two separate bounds are kept: each page's
 * held stores are measured by no_room, held_by and passes_budget, while the folder's file count
 * and bytes on disk are measured by folder_use and no_room_on_disk before a write.
 */
#include "plugins/store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "log/log.hpp"
#include "plugins/files.hpp"
#include "plugins/plugin_args.hpp"

namespace fairwind {
namespace {

using nlohmann::json;

constexpr std::string_view kTarget = "fairwind_desktop::plugins::store";

using FileState = plugin_files::JsonObjectFile::State;

// The text a store's file holds: two-space indentation, invalid UTF-8 replaced instead of thrown
// on, and a final newline. Its size is what every budget here measures, so data and defaults are
// always measured the same way.
std::string serialized(const json& data) { return data.dump(2, ' ', false, json::error_handler_t::replace) + "\n"; }

// Error text for this plug-in. Example: key "k" and why "x" give "command k failed: x".
std::string failed(std::string_view key, std::string_view why) {
  return "command " + std::string(key) + " failed: " + std::string(why);
}

// What the files in the stores' folder take: every entry counts, and the
// bytes of those that are regular files (links are not followed).
struct FolderUse {
  std::size_t files = 0;
  std::uintmax_t bytes = 0;
};

// Walks the folder once, without entering subfolders. An error opening or advancing ends the walk
// with what was counted so far, so a folder that does not exist yet counts as 0 files and 0 bytes.
// An entry whose type or size cannot be read is still counted but adds no bytes.
FolderUse folder_use(const std::filesystem::path& folder) {
  FolderUse use;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    ++use.files;
    std::error_code ignored;
    // symlink_status looks at the entry itself, so a link to a large file adds no bytes.
    if (it->symlink_status(ignored).type() != std::filesystem::file_type::regular) continue;
    const auto size = it->file_size(ignored);
    if (!ignored) use.bytes += size;
  }
  return use;
}

std::string folder_full(std::size_t files) {
  return fmt::format("the stores' folder holds {} files, the most it may; no new store file can be made", files);
}

}  // namespace

// Checks run in order (empty, too long, the two folder names, the character set), and the first
// that fails gives the error. Since '/' and '\' are outside the set, a name cannot reach another
// folder. Only the exact names "." and ".." are refused, so "..a" or ".x" pass.
std::expected<std::string, std::string> store_file_name(std::string_view name) {
  if (name.empty()) return std::unexpected("a store needs a name");
  if (name.size() > plugin_files::kMaxWritableNameLength)
    return std::unexpected(
        fmt::format("a store name has at most {} characters, so that the file it is written "
                    "through first has a name that can exist",
                    plugin_files::kMaxWritableNameLength));
  if (name == "." || name == "..") return std::unexpected("a store name is a file name, not a folder");
  const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
  });
  if (!plain)
    return std::unexpected(
        "a store name is a plain file name of letters, digits, '.', '-' and '_'; folders and paths are refused");
  return std::string(name);
}

StoreService::StoreService(std::optional<std::filesystem::path> folder) : folder_(std::move(folder)) {}

// Used by the "save" command, so it writes even a store that does not save by itself, after the
// same on-disk check that changes go through.
Status StoreService::save(const Store& store) const {
  const std::string text = serialized(store.data);
  if (auto full = no_room_on_disk(store, text.size())) return std::unexpected(*full);
  return plugin_files::write_atomically(store.file, text);
}

// Measures the folder as it would be with this store's file replaced. That file, if present in any
// form, is taken out of the count, and its old size (when it is a regular file) out of the bytes,
// each clamped so nothing wraps below zero. Example: 256 files and 60 MiB, with this file present
// at 1 MiB, leave 255 files and 59 MiB. Writing 6 MiB is then refused (59 > 64 - 6 = 58), while
// writing 5 MiB passes.
std::optional<std::string> StoreService::no_room_on_disk(const Store& store, std::size_t size) const {
  FolderUse others = folder_use(*folder_);
  std::error_code error;
  const auto status = std::filesystem::symlink_status(store.file, error);
  // A status that cannot be read counts as no file, so the count check below applies to it.
  const bool exists = !error && status.type() != std::filesystem::file_type::not_found;
  std::uintmax_t old_size = 0;
  if (exists) {
    others.files -= std::min<std::size_t>(others.files, 1);
    if (status.type() == std::filesystem::file_type::regular) {
      const auto bytes = std::filesystem::file_size(store.file, error);
      if (!error) old_size = std::min(bytes, others.bytes);
    }
    others.bytes -= old_size;
  }
  // Only a file that does not exist yet adds to the count; rewriting an existing one never trips
  // this check.
  if (!exists && others.files >= kMaxStoreFiles) return folder_full(others.files);
  // A file that shrinks is always written, also in a folder over its bound.
  if (size > old_size && (size > kMaxStoreFolderBytes || others.bytes > kMaxStoreFolderBytes - size))
    return fmt::format("the stores' files would take {} bytes on disk, more than the {} they may take together",
                       others.bytes + size, kMaxStoreFolderBytes);
  return std::nullopt;
}

// The command is checked against the group before the folder, so an unknown name is reported as
// such even without a data folder. load and get_store work by name and need no handle. Every other
// command needs "rid" to name a store that this page holds, so a page cannot use a handle it never
// loaded. get_store answers null when no store has that name; otherwise it makes the page a holder
// as load does.
Answer StoreService::serve(std::string_view page, std::string_view key, std::string_view command, const json& args) {
  if (!kStoreGroup.has(command)) return std::unexpected(plugin_args::unknown_command(key));
  if (!folder_) return std::unexpected(failed(key, "the user's data folder is not known"));

  // Held until the command ends, file writes included, so two commands never interleave on a store
  // or its file.
  std::lock_guard lock(mutex_);
  if (command == "load") return load(page, key, args);
  if (command == "get_store") {
    auto found = loaded(key, args);
    if (!found) return std::unexpected(found.error());
    if (found->second) return hold(page, key, *found->second);
    return nullptr;
  }
  auto handle = take_arg<std::uint64_t>(key, args, "rid");
  if (!handle) return std::unexpected(handle.error());
  const auto it = stores_.find(*handle);
  if (it == stores_.end() || !it->second.holders.contains(page))
    return std::unexpected(failed(key, "no store is loaded under handle " + std::to_string(*handle)));
  return on_store(key, command, args, it->second);
}

// A store is erased as soon as its last holder goes, and its unsaved changes are lost with it.
// Handles are not reused, since next_handle_ only grows.
void StoreService::page_gone(std::string_view page) {
  std::lock_guard lock(mutex_);
  for (auto it = stores_.begin(); it != stores_.end();) {
    auto& holders = it->second.holders;
    if (const auto held = holders.find(page); held != holders.end()) holders.erase(held);
    it = holders.empty() ? stores_.erase(it) : std::next(it);
  }
}

// Walks every loaded store. A store shared by two pages counts in full in both pages' budgets.
std::pair<std::size_t, std::size_t> StoreService::held_by(std::string_view page) const {
  std::pair<std::size_t, std::size_t> held{0, 0};
  for (const auto& [handle, store] : stores_) {
    if (!store.holders.contains(page)) continue;
    ++held.first;
    held.second += store.bytes;
  }
  return held;
}

// Each holder's total already includes this store's current bytes, so those are taken out before
// the new size is added. The test is written as others > max - bytes so the sum cannot wrap.
// Example: a page holds 10 MiB, of which this store is 2 MiB. Growing it to 7 MiB gives 15 MiB and
// passes; 9 MiB gives 17 MiB and is refused.
std::optional<std::string> StoreService::passes_budget(const Store& store, std::size_t bytes) const {
  for (const auto& page : store.holders) {
    const std::size_t others = held_by(page).second - store.bytes;
    if (bytes > kMaxLoadedStoreBytes || others > kMaxLoadedStoreBytes - bytes)
      return fmt::format("the stores that a page holds would take more than {} bytes", kMaxLoadedStoreBytes);
  }
  return std::nullopt;
}

// The name is validated before the search, so an invalid path fails the same way whether or not
// stores are loaded. The search is linear and compares store names, which are also the file names.
std::expected<std::pair<std::string, std::optional<std::uint64_t>>, std::string> StoreService::loaded(
    std::string_view key, const json& args) const {
  auto path = take_arg<std::string>(key, args, "path");
  if (!path) return std::unexpected(path.error());
  auto name = store_file_name(*path);
  if (!name) return std::unexpected(argument_error(key, "path", name.error()));
  for (const auto& [handle, store] : stores_)
    if (store.name == *name) return std::pair{*name, std::optional{handle}};
  return std::pair{*name, std::optional<std::uint64_t>{}};
}

// Tests one more store, so a page already at 16 is refused even for an empty store. The byte test
// uses subtraction, so held plus bytes never wraps.
std::optional<std::string> StoreService::no_room(std::string_view page, std::size_t bytes) const {
  const auto [count, held] = held_by(page);
  if (count >= kMaxLoadedStores) return fmt::format("the page holds {} stores already, the most it may", count);
  if (held > kMaxLoadedStoreBytes || bytes > kMaxLoadedStoreBytes - held)
    return fmt::format("the page's stores would take more than {} bytes; this one has {}", kMaxLoadedStoreBytes, bytes);
  return std::nullopt;
}

// Holding twice is a no-op, so a page that loads a name again keeps one hold and is not charged
// twice. Callers pass only handles found in stores_, so at() finds the store.
Answer StoreService::hold(std::string_view page, std::string_view key, std::uint64_t handle) {
  Store& store = stores_.at(handle);
  if (store.holders.contains(page)) return handle;
  if (auto refused = no_room(page, store.bytes)) return std::unexpected(failed(key, *refused));
  store.holders.emplace(page);
  return handle;
}

// Every refusal comes before the store is kept, so a failed load leaves stores_ unchanged, though
// a corrupt file may already have been set aside.
Answer StoreService::load(std::string_view page, std::string_view key, const json& args) {
  auto found = loaded(key, args);
  if (!found) return std::unexpected(found.error());
  // A store is loaded once; later loads of the same name share its handle
  // and its first options.
  if (found->second) return hold(page, key, *found->second);
  const std::string& name = found->first;

  // An absent autoSave means true; a value of the wrong type is refused.
  auto auto_save = plugin_args::optional<bool>(key, args, "autoSave");
  if (!auto_save) return std::unexpected(auto_save.error());
  json defaults = json::object();
  // A null or absent "defaults" gives an empty object. The defaults are both the store's starting
  // data and what "reset" and "reload" fall back to.
  if (args.is_object() && args.contains("defaults") && !args["defaults"].is_null()) {
    if (!args["defaults"].is_object()) return std::unexpected(argument_error(key, "defaults", "expected an object"));
    defaults = args["defaults"];
  }

  // Loaded stores stay in memory while a page holds them: their number and
  // their sizes together are bounded for each page. The file's size tells
  // before it is read; what it takes once read is checked again.
  Store store{name, *folder_ / name, defaults, defaults, auto_save->value_or(true), {}, 0, 0};
  std::error_code size_error;
  const auto file_size = std::filesystem::file_size(store.file, size_error);
  // A size that cannot be read, as for a missing file, counts as 0. So this first check refuses
  // only files already too large, or a page already at its store count.
  if (auto refused = no_room(page, size_error ? 0 : file_size)) return std::unexpected(failed(key, *refused));
  // A store without a file makes one when it is first written: a page learns
  // at once when the folder has no room for it.
  std::error_code exists_error;
  if (std::filesystem::symlink_status(store.file, exists_error).type() == std::filesystem::file_type::not_found) {
    if (const FolderUse use = folder_use(*folder_); use.files >= kMaxStoreFiles)
      return std::unexpected(failed(key, folder_full(use.files)));
  }
  auto file = plugin_files::read_json_object(store.file);
  if (!file) return std::unexpected(failed(key, file.error()));
  if (file->state == FileState::Corrupt) {
    // Nothing is lost: the unreadable file is kept beside the fresh one.
    auto copy = plugin_files::keep_corrupt_copy(store.file);
    if (!copy) return std::unexpected(failed(key, "the store's file " + file->fault + " and " + copy.error()));
    log::warn(kTarget, "the store file {} {}; kept as {}", store.file.string(), file->fault, copy->string());
  } else if (file->state == FileState::Parsed) {
    store.data = std::move(file->object);
  }
  // Measured once here: later changes reuse default_bytes, since nothing changes a loaded store's
  // defaults.
  store.default_bytes = serialized(store.defaults).size();
  store.bytes = serialized(store.data).size() + store.default_bytes;
  // Checked again with the re-serialized size, which can differ from the file's size on disk.
  if (auto refused = no_room(page, store.bytes)) return std::unexpected(failed(key, *refused));
  store.holders.emplace(page);
  // Handles start at 1.
  const std::uint64_t handle = next_handle_++;
  stores_.emplace(handle, std::move(store));
  return handle;
}

Answer StoreService::on_store(std::string_view key, std::string_view command, const json& args, Store& store) {
  json& data = store.data;
  // A change is saved at once when the store saves by itself; when that
  // write fails the change stays in memory and the page is told. A change
  // that would make the file too large to be read again is undone instead:
  // kept in memory, it would stop every later change from being saved. So is
  // one that would take a page that holds the store past its budget, or the
  // stores' files on disk past theirs.
  const auto changed = [&](const std::function<void()>& undo = {}) -> Answer {
    // A change given an undo is checked against the file reader's bound when the store saves by
    // itself, otherwise against the holders' budgets, and then against the folder. Changes given
    // none (delete, clear) only make the data smaller and are always kept, though they may still
    // fail to be written.
    const std::string text = serialized(data);
    const std::size_t bytes = text.size() + store.default_bytes;
    std::optional<std::string> refused;
    if (undo && store.auto_save && text.size() > plugin_files::kMaxFileBytes)
      refused = fmt::format("the store would be larger than {} bytes", plugin_files::kMaxFileBytes);
    else if (undo)
      refused = passes_budget(store, bytes);
    // Computed for each change of a store that saves by itself. Even a shrinking change can get a
    // reason here, when the store's file does not exist yet and the folder is at its count.
    const auto full = store.auto_save ? no_room_on_disk(store, text.size()) : std::nullopt;
    if (undo && !refused) refused = full;
    if (refused) {
      undo();
      return std::unexpected(failed(key, "the change is refused: " + *refused));
    }
    // Reached only when the change is kept, so the size follows the data even when the write below
    // fails.
    store.bytes = bytes;
    if (!store.auto_save) return nullptr;
    if (full) return std::unexpected(failed(key, "the change is kept in memory but cannot be written: " + *full));
    if (auto saved = plugin_files::write_atomically(store.file, text); !saved)
      return std::unexpected(failed(key, "the change is kept in memory but cannot be written: " + saved.error()));
    return nullptr;
  };

  if (command == "set") {
    auto entry = take_arg<std::string>(key, args, "key");
    if (!entry) return std::unexpected(entry.error());
    if (!args.contains("value")) return std::unexpected(missing_argument_error(key, "value"));
    // The old value is moved out, not copied, so undo puts back exactly what was there, or erases
    // the key if it was new.
    const auto old = data.find(*entry);
    std::optional<json> before = old == data.end() ? std::nullopt : std::optional<json>(std::move(*old));
    data[*entry] = args["value"];
    return changed([&] {
      if (before)
        data[*entry] = std::move(*before);
      else
        data.erase(*entry);
    });
  }
  if (command == "get" || command == "has" || command == "delete") {
    auto entry = take_arg<std::string>(key, args, "key");
    if (!entry) return std::unexpected(entry.error());
    const auto it = data.find(*entry);
    // A missing key reads as null, so get cannot tell a stored null from no entry; has can.
    if (command == "get") return it == data.end() ? json(nullptr) : *it;
    if (command == "has") return it != data.end();
    // Deleting a missing key changes nothing and writes nothing.
    if (it == data.end()) return false;
    data.erase(it);
    // A failed write is passed on, though the entry stays deleted in memory.
    if (auto saved = changed(); !saved) return saved;
    return true;
  }
  if (command == "clear") {
    // Empties the data instead of going back to the defaults; only reset goes back to them.
    data = json::object();
    return changed();
  }
  if (command == "reset") {
    // std::exchange keeps the old data for the undo.
    json before = std::exchange(data, store.defaults);
    return changed([&] { data = std::move(before); });
  }
  if (command == "keys" || command == "values" || command == "entries") {
    json list = json::array();
    // Entries follow the JSON object's own key order; "entries" gives [name, value] pairs.
    for (const auto& [name, value] : data.items()) {
      if (command == "keys")
        list.push_back(name);
      else if (command == "values")
        list.push_back(value);
      else
        list.push_back(json::array({name, value}));
    }
    return list;
  }
  // Counts the top-level entries only.
  if (command == "length") return data.size();
  // Writes even a store that does not save by itself.
  if (command == "save") {
    if (auto saved = save(store); !saved) return std::unexpected(failed(key, saved.error()));
    return nullptr;
  }
  // "reload": what is on disk replaces what is in memory; a file that cannot
  // be read or parsed leaves both as they are.
  auto file = plugin_files::read_json_object(store.file);
  if (!file) return std::unexpected(failed(key, file.error()));
  if (file->state == FileState::Corrupt)
    return std::unexpected(failed(key, "the store's file " + file->fault + "; the store is unchanged"));
  json read = file->state == FileState::Parsed ? std::move(file->object) : store.defaults;
  const std::size_t bytes = serialized(read).size() + store.default_bytes;
  // Only the holders' budgets are checked; nothing is written.
  if (auto refused = passes_budget(store, bytes))
    return std::unexpected(failed(key, "the store's file is not read again: " + *refused + "; the store is unchanged"));
  data = std::move(read);
  store.bytes = bytes;
  return nullptr;
}

// The page is named by its web view's label. The invoked name is passed as key so error texts
// carry it, and every answer, error or not, goes back through the invocation.
PluginHandler make_store_plugin(std::shared_ptr<StoreService> service) {
  return [service](Shell&, const PageCaller& caller, std::string_view command, Invocation invocation) {
    invocation.answer(service->serve(caller.webview_label, invocation.name, command, invocation.payload));
  };
}

}  // namespace fairwind
