/*
 * Keeps each page's objects under numeric ids and accounts for what every page holds. A Charge
 * adds its counts to a page's shared PageAccount when it is made and takes them back exactly once,
 * when it is destroyed or assigned over, so the account follows an object's lifetime rather than
 * its table entry. ResourceTable keeps the entries in pages_ and the accounts in accounts_;
 * callers ask admit or admit_bytes before creating an object, then add it or take a charge.
 * serve_resources lets a page close one of its own ids.
 */
#include "builtins/resource_table.hpp"

#include <fmt/format.h>

#include <utility>

namespace fairwind {

// The account must be non-null; the counts are added at once.
Charge::Charge(std::shared_ptr<PageAccount> account, std::size_t objects, std::size_t bytes)
    : account_(std::move(account)), objects_(objects), bytes_(bytes) {
  account_->objects += objects_;
  account_->bytes += bytes_;
}

// The moved-from charge keeps an empty account_, so its release does nothing and the counts are
// given back only once.
Charge::Charge(Charge&& other) noexcept
    : account_(std::move(other.account_)), objects_(other.objects_), bytes_(other.bytes_) {}

Charge& Charge::operator=(Charge&& other) noexcept {
  if (this != &other) {
    // The old share is given back before the new one is taken over.
    release();
    account_ = std::move(other.account_);
    objects_ = other.objects_;
    bytes_ = other.bytes_;
  }
  return *this;
}

Charge::~Charge() { release(); }

void Charge::release() {
  if (!account_) return;
  account_->objects -= objects_;
  account_->bytes -= bytes_;
  // Clearing the account makes a second release a no-op.
  account_.reset();
}

// Accounts are made here and never erased by this table, and the returned reference stays valid as
// the map grows.
const std::shared_ptr<PageAccount>& ResourceTable::account(std::string_view page) {
  auto it = accounts_.find(page);
  if (it == accounts_.end()) it = accounts_.emplace(std::string(page), std::make_shared<PageAccount>()).first;
  return it->second;
}

// Ids start at 1 and only grow. held_bytes is read once, here, so later changes to it are not
// charged. Assigning charge_ gives back any charge the resource held before.
ResourceId ResourceTable::add(std::string_view page, std::shared_ptr<Resource> resource) {
  const ResourceId id = next_++;
  resource->charge_ = Charge(account(page), 1, resource->held_bytes());
  auto it = pages_.find(page);
  if (it == pages_.end())
    it = pages_.emplace(std::string(page), std::map<ResourceId, std::shared_ptr<Resource>>{}).first;
  it->second.emplace(id, std::move(resource));
  return id;
}

std::expected<void, std::string> ResourceTable::admit(std::string_view page, std::size_t bytes) const {
  const auto it = accounts_.find(page);
  // Read from the account, not from pages_, so objects closed but still alive elsewhere count.
  const std::size_t count = it == accounts_.end() ? 0 : it->second->objects.load();
  if (count >= kMaxResourcesPerPage)
    return std::unexpected(fmt::format("the page holds {} objects already, the most it may; close some first", count));
  return admit_bytes(page, bytes);
}

std::expected<void, std::string> ResourceTable::admit_bytes(std::string_view page, std::size_t bytes) const {
  const auto it = accounts_.find(page);
  const std::size_t held = it == accounts_.end() ? 0 : it->second->bytes.load();
  // The first test keeps the subtraction from wrapping. With 200 MiB held, 56 MiB more is admitted
  // (exactly the 256 MiB limit) and 60 MiB is refused.
  if (held > kMaxResourceBytesPerPage || bytes > kMaxResourceBytesPerPage - held)
    return std::unexpected(
        fmt::format("the page's images would take {} bytes, more than the {} it may hold; close "
                    "some first",
                    held + bytes, kMaxResourceBytesPerPage));
  return {};
}

// Charges no object, only bytes.
Charge ResourceTable::charge(std::string_view page, std::size_t bytes) { return Charge(account(page), 0, bytes); }

bool ResourceTable::close(std::string_view page, ResourceId id) {
  const auto it = pages_.find(page);
  if (it == pages_.end()) return false;
  // The extracted node still owns the object until the function returns.
  auto node = it->second.extract(id);
  // A page with no entries left is removed, so size_of and for_each find nothing for it.
  if (it->second.empty()) pages_.erase(it);
  // The object goes here, after the table is consistent again: its
  // destructor may tell the desktop, which may call back.
  return !node.empty();
}

std::size_t ResourceTable::close_page(std::string_view page) {
  const auto it = pages_.find(page);
  if (it == pages_.end()) return 0;
  // Moved out and erased first, so the page's objects are destroyed at return, with the table
  // already consistent, as in close.
  const auto held = std::move(it->second);
  pages_.erase(it);
  return held.size();
}

std::size_t ResourceTable::size() const {
  std::size_t n = 0;
  // Counts table entries only, not objects that live on after being closed.
  for (const auto& [page, held] : pages_) n += held.size();
  return n;
}

std::size_t ResourceTable::size_of(std::string_view page) const {
  const auto it = pages_.find(page);
  return it == pages_.end() ? 0 : it->second.size();
}

std::string ResourceTable::unknown(ResourceId id) { return fmt::format("no resource with id {}", id); }

// A missing page and a missing id give the same text, so a page cannot tell an id of another page
// from one that never existed.
std::expected<std::shared_ptr<Resource>, std::string> ResourceTable::find(std::string_view page, ResourceId id) const {
  const auto it = pages_.find(page);
  if (it == pages_.end()) return std::unexpected(unknown(id));
  const auto held = it->second.find(id);
  if (held == it->second.end()) return std::unexpected(unknown(id));
  return held->second;
}

std::string ResourceTable::wrong_kind(ResourceId id, std::string_view is, std::string_view wanted) {
  return fmt::format("resource {} is {}, not {}", id, is, wanted);
}

Answer serve_resources(const BuiltinCall& call, ResourceTable& table) {
  if (call.command != "close") return std::unexpected(call.not_available());
  auto rid = call.arg<ResourceId>("rid");
  if (!rid) return std::unexpected(rid.error());
  // Keyed by the caller's web view label, so another page's id answers as unknown.
  if (!table.close(call.caller.webview_label, *rid)) return std::unexpected(call.failed(ResourceTable::unknown(*rid)));
  return nullptr;
}

}  // namespace fairwind
