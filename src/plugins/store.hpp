// The store plug-in: key-value stores that pages keep as JSON files in the
// program's data folder ("<data home>/<identifier>/"). A page names a store by
// a plain file name; loading it gives a handle (a whole number) that the other
// commands take. A name is never a path: nothing a page sends can reach a
// file outside that folder.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "bridge/command_group.hpp"
#include "bridge/plugin_host.hpp"
#include "bridge/plugin_table.hpp"

namespace fairwind {

// The file name for a store name, or why the name is refused: it must be 1 to
// 255 characters of ASCII letters, digits, ".", "-" and "_", and neither "."
// nor "..".
[[nodiscard]] std::expected<std::string, std::string> store_file_name(std::string_view name);

// How many stores one page may hold loaded at once, and how large they may be
// together (as the files they make).
inline constexpr std::size_t kMaxLoadedStores = 16;
inline constexpr std::size_t kMaxLoadedStoreBytes = std::size_t{16} << 20;

// How many files the stores' folder may hold, and how large they may be
// together: the files outlive the pages that made them, so every file there
// counts, those of earlier runs and of pages gone included. A change that
// would make a new file past them, or make the files larger past them, is
// not written.
inline constexpr std::size_t kMaxStoreFiles = 256;
inline constexpr std::uintmax_t kMaxStoreFolderBytes = std::uintmax_t{64} << 20;

// Thread-safe: one lock covers the stores and their files, so commands from
// any thread never interleave.
//
// Pages share the stores: a store is loaded once and every page that loads it
// (or asks for it with get_store) holds it under the same handle. A page uses
// only the handles it holds; each page's budget counts the stores it holds.
// When a page's document goes, it lets its stores go, and a store that no
// page holds is dropped from memory (with any change it was not told to save).
class StoreService final : public PageObserver {
 public:
  // `folder` absent: every store command fails, as the data folder is unknown.
  explicit StoreService(std::optional<std::filesystem::path> folder);

  std::optional<std::filesystem::path> folder() const { return folder_; }

  // Serves one command ("load", "get", ...) of `page` (the label of its web
  // view) with its arguments; `key` is the invoked name, which error texts
  // carry.
  [[nodiscard]] Answer serve(std::string_view page, std::string_view key, std::string_view command,
                             const nlohmann::json& args);

  void page_gone(std::string_view page) override;

 private:
  struct Store {
    std::string name;
    std::filesystem::path file;
    nlohmann::json data = nlohmann::json::object();
    nlohmann::json defaults = nlohmann::json::object();
    bool auto_save = true;
    // The pages that hold it, and what it takes: its data and its defaults
    // as written to a file.
    std::set<std::string, std::less<>> holders;
    std::size_t bytes = 0;
    std::size_t default_bytes = 0;
  };

  [[nodiscard]] Answer load(std::string_view page, std::string_view key, const nlohmann::json& args);
  // `page` takes hold of a loaded store, within its budget.
  [[nodiscard]] Answer hold(std::string_view page, std::string_view key, std::uint64_t handle);
  // Why `page` may not hold one more store of `bytes`, if it may not.
  [[nodiscard]] std::optional<std::string> no_room(std::string_view page, std::size_t bytes) const;
  // What the stores that `page` holds take: how many, and their bytes.
  [[nodiscard]] std::pair<std::size_t, std::size_t> held_by(std::string_view page) const;
  // Why `store` may not take `bytes` (in place of what it takes now): a page
  // that holds it would pass its budget.
  [[nodiscard]] std::optional<std::string> passes_budget(const Store& store, std::size_t bytes) const;
  // The store file name in the page's "path", and the handle of the store
  // already loaded under it, if any.
  [[nodiscard]] std::expected<std::pair<std::string, std::optional<std::uint64_t>>, std::string> loaded(
      std::string_view key, const nlohmann::json& args) const;
  [[nodiscard]] Answer on_store(std::string_view key, std::string_view command, const nlohmann::json& args,
                                Store& store);
  [[nodiscard]] Status save(const Store& store) const;
  // Why `store`'s file may not be written with `size` bytes: it would be a
  // new file past the folder's count, or make the files larger past the
  // folder's bytes.
  [[nodiscard]] std::optional<std::string> no_room_on_disk(const Store& store, std::size_t size) const;

  std::optional<std::filesystem::path> folder_;
  std::mutex mutex_;
  std::map<std::uint64_t, Store> stores_;
  std::uint64_t next_handle_ = 1;
};

PluginHandler make_store_plugin(std::shared_ptr<StoreService> service);

// The plug-in as pages call it.
inline constexpr PageCommand kStoreCommands[] = {
    {"clear"},  {"delete"}, {"entries"}, {"get"},   {"get_store"}, {"has"}, {"keys"},
    {"length"}, {"load"},   {"reload"},  {"reset"}, {"save"},      {"set"}, {"values"},
};
inline constexpr CommandGroup kStoreGroup{"store", "store", kStoreCommands};

}  // namespace fairwind
