// The objects that pages create through the shell's commands (images, menus,
// menu items, tray icons), held per page by numeric id. A page reaches only
// its own objects, and they go when it closes them, navigates away or its
// window closes, so a page that forgets to close cannot make the program grow
// across reloads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "builtins/builtin_call.hpp"

namespace fairwind {

// Ids stay below 2^53, so pages hold them as plain JavaScript numbers.
using ResourceId = std::uint64_t;

// What one page may hold at a time: so many objects, and so many bytes of
// decoded pictures in all.
inline constexpr std::size_t kMaxResourcesPerPage = 4096;
inline constexpr std::size_t kMaxResourceBytesPerPage = std::size_t{256} << 20;

// What a page holds now, wherever it is held: objects that it closed live on
// while another object still uses them (an image on a menu item), and they
// count until they really go. Thread-safe.
struct PageAccount {
  std::atomic<std::size_t> objects{0};
  std::atomic<std::size_t> bytes{0};
};

// One object's or one buffer's share of a page's account, given back when
// the charge goes. Moves, never copies.
class Charge {
 public:
  Charge() = default;
  Charge(std::shared_ptr<PageAccount> account, std::size_t objects, std::size_t bytes);
  Charge(Charge&& other) noexcept;
  Charge& operator=(Charge&& other) noexcept;
  Charge(const Charge&) = delete;
  Charge& operator=(const Charge&) = delete;
  ~Charge();

 private:
  void release();

  std::shared_ptr<PageAccount> account_;
  std::size_t objects_ = 0;
  std::size_t bytes_ = 0;
};

class Resource {
 public:
  Resource() = default;
  Resource(Resource&&) = default;
  Resource& operator=(Resource&&) = default;
  virtual ~Resource() = default;
  // What the object is, for error texts ("image", "menu", ...).
  [[nodiscard]] virtual std::string_view kind() const = 0;
  // The memory it holds that a page decides (an image's pixels).
  [[nodiscard]] virtual std::size_t held_bytes() const { return 0; }

 private:
  friend class ResourceTable;
  // Taken from the page that made the object when the table first holds it,
  // and given back with the object itself, not with its id.
  Charge charge_;
};

// Not thread-safe: the Linux shell uses it on its main thread only, where the
// objects' own native parts live too.
class ResourceTable {
 public:
  // Holds `resource` for `page` (the label of its web view) under a new id,
  // and charges the page one object and the resource's held bytes for as
  // long as the resource lives. Ids are never reused, so a stale id cannot
  // reach a newer object.
  ResourceId add(std::string_view page, std::shared_ptr<Resource> resource);

  // The page's object under `id` as a T, or a clear error text.
  template <typename T>
  [[nodiscard]] std::expected<std::shared_ptr<T>, std::string> get(std::string_view page, ResourceId id) const {
    auto found = find(page, id);
    if (!found) return std::unexpected(found.error());
    auto typed = std::dynamic_pointer_cast<T>(*found);
    if (!typed) return std::unexpected(wrong_kind(id, (*found)->kind(), T::kKind));
    return typed;
  }

  // Whether the page may take one more object holding `bytes`; the error
  // text says which budget it would pass. Everything the page made and that
  // still lives counts, also what it closed and another object still holds.
  [[nodiscard]] std::expected<void, std::string> admit(std::string_view page, std::size_t bytes) const;
  // Whether the page may hold `bytes` more, without one more object: a
  // decoder's buffers while it works, a picture kept in a file.
  [[nodiscard]] std::expected<void, std::string> admit_bytes(std::string_view page, std::size_t bytes) const;
  // Charges the page `bytes` held outside the table (a tray icon's file)
  // for as long as the charge lives.
  [[nodiscard]] Charge charge(std::string_view page, std::size_t bytes);

  // Lets the page's object go; false when the page holds none under `id`.
  bool close(std::string_view page, ResourceId id);
  // Lets every object of the page go; the number released.
  std::size_t close_page(std::string_view page);

  // Calls fn(id, object) for each object of the page, in id order.
  template <typename Fn>
  void for_each(std::string_view page, Fn fn) const {
    const auto it = pages_.find(page);
    if (it == pages_.end()) return;
    for (const auto& [id, held] : it->second) fn(id, held);
  }

  [[nodiscard]] std::size_t size() const;
  [[nodiscard]] std::size_t size_of(std::string_view page) const;

  // The text for an id the page does not hold.
  [[nodiscard]] static std::string unknown(ResourceId id);

 private:
  [[nodiscard]] std::expected<std::shared_ptr<Resource>, std::string> find(std::string_view page, ResourceId id) const;
  [[nodiscard]] static std::string wrong_kind(ResourceId id, std::string_view is, std::string_view wanted);

  // The page's account, made on first use; it outlives the table's entries,
  // as what they charged may outlive them.
  [[nodiscard]] const std::shared_ptr<PageAccount>& account(std::string_view page);

  ResourceId next_ = 1;
  std::map<std::string, std::map<ResourceId, std::shared_ptr<Resource>>, std::less<>> pages_;
  std::map<std::string, std::shared_ptr<PageAccount>, std::less<>> accounts_;
};

// Serves "plugin:resources|close": the calling page lets one of its objects go.
[[nodiscard]] Answer serve_resources(const BuiltinCall& call, ResourceTable& table);

// The group as pages call it.
inline constexpr PageCommand kResourcesCommands[] = {
    {"close"},
};
inline constexpr CommandGroup kResourcesGroup{"resources", "resources", kResourcesCommands};

}  // namespace fairwind
