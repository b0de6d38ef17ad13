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

std::string serialized(const json& data) { return data.dump(2, ' ', false, json::error_handler_t::replace) + "\n"; }

std::string failed(std::string_view key, std::string_view why) {
  return "command " + std::string(key) + " failed: " + std::string(why);
}

}  // namespace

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

Status StoreService::save(const Store& store) const {
  return plugin_files::write_atomically(store.file, serialized(store.data));
}

Answer StoreService::serve(std::string_view key, std::string_view command, const json& args) {
  if (!kStoreGroup.has(command)) return std::unexpected(plugin_args::unknown_command(key));
  if (!folder_) return std::unexpected(failed(key, "the user's data folder is not known"));

  std::lock_guard lock(mutex_);
  if (command == "load") return load(key, args);
  if (command == "get_store") {
    auto found = loaded(key, args);
    if (!found) return std::unexpected(found.error());
    if (found->second) return *found->second;
    return nullptr;
  }
  auto handle = take_arg<std::uint64_t>(key, args, "rid");
  if (!handle) return std::unexpected(handle.error());
  const auto it = stores_.find(*handle);
  if (it == stores_.end())
    return std::unexpected(failed(key, "no store is loaded under handle " + std::to_string(*handle)));
  return on_store(key, command, args, it->second);
}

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

Answer StoreService::load(std::string_view key, const json& args) {
  auto found = loaded(key, args);
  if (!found) return std::unexpected(found.error());
  // A store is loaded once; later loads of the same name share its handle
  // and its first options.
  if (found->second) return *found->second;
  const std::string& name = found->first;

  auto auto_save = plugin_args::optional<bool>(key, args, "autoSave");
  if (!auto_save) return std::unexpected(auto_save.error());
  json defaults = json::object();
  if (args.is_object() && args.contains("defaults") && !args["defaults"].is_null()) {
    if (!args["defaults"].is_object()) return std::unexpected(argument_error(key, "defaults", "expected an object"));
    defaults = args["defaults"];
  }

  // Loaded stores stay in memory for the program's life: their number and
  // their files' sizes together are bounded.
  if (stores_.size() >= kMaxLoadedStores)
    return std::unexpected(
        failed(key, fmt::format("{} stores are loaded already, the most there may be", kMaxLoadedStores)));
  Store store{name, *folder_ / name, defaults, defaults, auto_save->value_or(true)};
  std::size_t held = 0;
  for (const auto& [handle, other] : stores_) held += serialized(other.data).size();
  std::error_code size_error;
  const auto file_size = std::filesystem::file_size(store.file, size_error);
  if (!size_error && held + file_size > kMaxLoadedStoreBytes)
    return std::unexpected(failed(key, fmt::format("the loaded stores would take more than {} bytes; this one has {}",
                                                   kMaxLoadedStoreBytes, file_size)));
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
  const std::uint64_t handle = next_handle_++;
  stores_.emplace(handle, std::move(store));
  return handle;
}

Answer StoreService::on_store(std::string_view key, std::string_view command, const json& args, Store& store) {
  json& data = store.data;
  // A change is saved at once when the store saves by itself; when that
  // write fails the change stays in memory and the page is told. A change
  // that would make the file too large to be read again is undone instead:
  // kept in memory, it would stop every later change from being saved.
  const auto changed = [&](const std::function<void()>& undo = {}) -> Answer {
    if (!store.auto_save) return nullptr;
    const std::string text = serialized(data);
    if (undo && text.size() > plugin_files::kMaxFileBytes) {
      undo();
      return std::unexpected(failed(key, fmt::format("the change is refused: the store would be larger than {} bytes",
                                                     plugin_files::kMaxFileBytes)));
    }
    if (auto saved = plugin_files::write_atomically(store.file, text); !saved)
      return std::unexpected(failed(key, "the change is kept in memory but cannot be written: " + saved.error()));
    return nullptr;
  };

  if (command == "set") {
    auto entry = take_arg<std::string>(key, args, "key");
    if (!entry) return std::unexpected(entry.error());
    if (!args.contains("value")) return std::unexpected(missing_argument_error(key, "value"));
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
    if (command == "get") return it == data.end() ? json(nullptr) : *it;
    if (command == "has") return it != data.end();
    if (it == data.end()) return false;
    data.erase(it);
    if (auto saved = changed(); !saved) return saved;
    return true;
  }
  if (command == "clear") {
    data = json::object();
    return changed();
  }
  if (command == "reset") {
    json before = std::exchange(data, store.defaults);
    return changed([&] { data = std::move(before); });
  }
  if (command == "keys" || command == "values" || command == "entries") {
    json list = json::array();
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
  if (command == "length") return data.size();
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
  data = file->state == FileState::Parsed ? std::move(file->object) : store.defaults;
  return nullptr;
}

PluginHandler make_store_plugin(std::shared_ptr<StoreService> service) {
  return [service](Shell&, const PageCaller&, std::string_view command, Invocation invocation) {
    invocation.answer(service->serve(invocation.name, command, invocation.payload));
  };
}

}  // namespace fairwind
