// The access rule compiled for speed. A page's address and labels do not
// change while one document is on screen, so what they satisfy is worked out
// once, when the document commits: every distinct condition of the table (a
// context with its window and web-view patterns) gets one bit, and a page's
// grants are the bits it satisfies. A decision is then one key lookup and one
// bit test against that key's grants.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "permissions/access.hpp"

namespace fairwind::permissions {

class AccessIndex;

// The conditions of the table that one page satisfies.
struct PageGrants {
  // The index that worked them out: bits mean nothing to another one.
  const AccessIndex* index = nullptr;
  std::vector<std::uint64_t> bits;
};

// Immutable once built; safe to share between threads.
class AccessIndex {
 public:
  explicit AccessIndex(const AccessControl& access);

  // What a page satisfies; `local_origin` as in check_access.
  [[nodiscard]] PageGrants classify(std::string_view window_label, std::string_view webview_label,
                                    std::string_view page_url, bool local_origin) const;

  // The same decision as check_access for the page that `page` describes.
  [[nodiscard]] AccessStatus decide(std::string_view command_key, const PageGrants& page) const;

  std::size_t condition_count() const { return conditions_.size(); }

 private:
  struct Condition {
    bool local = false;
    std::shared_ptr<const UrlPattern> url_pattern;  // remote conditions
    std::vector<GlobPattern> window_patterns;
    std::vector<GlobPattern> webview_patterns;
  };
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };

  std::vector<Condition> conditions_;
  std::size_t words_ = 0;
  // Command key to the offset of its grants in `key_bits_`.
  std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> keys_;
  std::vector<std::uint64_t> key_bits_;
  bool app_commands_in_table_ = false;
};

}  // namespace fairwind::permissions
