/*
 * Builds a bit-set form of the access table and answers `classify` and `decide` with it. The
 * constructor numbers each distinct condition text once, records for each command key the numbers
 * of the conditions that grant it, and lays those rows end to end in `key_bits_`, `words_` words
 * apiece, with `keys_` giving each row's offset. `classify` tests a page against every condition
 * once and sets the matching bits under that same numbering. `decide` then ANDs the key's row with
 * the page's bits, word by word. Bits from a different index are never compared, so such a page is
 * refused.
 */
#include "permissions/access_index.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>

#include "url/url.hpp"

namespace fairwind::permissions {
namespace {

// True when at least one pattern matches the label; an empty list matches nothing.
bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const GlobPattern& pattern) { return pattern.matches(label); });
}

// Two grants with the same text for their context and patterns are one
// condition: the table repeats the same few hundreds of times.
std::string condition_text(const CommandGrant& grant) {
  // Local texts begin with "L" and remote ones with "R" plus the URL pattern's source, so a local
  // condition never shares a text with a remote one.
  std::string text = grant.context.is_local() ? "L" : "R" + grant.context.remote()->url_pattern.source();
  // The newline keeps the window list apart from the web-view list, so moving a pattern from one
  // list to the other gives a different text.
  for (const auto* patterns : {&grant.window_patterns, &grant.webview_patterns}) {
    text += '\n';
    // Each pattern is written with its length first, so the lists ["ab"] and ["a","b"] become
    // "2:ab" and "1:a1:b" and do not merge.
    for (const auto& pattern : *patterns) text += fmt::format("{}:{}", pattern.source().size(), pattern.source());
  }
  return text;
}

}  // namespace

AccessIndex::AccessIndex(const AccessControl& access) : app_commands_in_table_(access.app_commands_in_table) {
  std::map<std::string, std::size_t> numbers;
  std::vector<std::pair<std::string_view, std::vector<std::size_t>>> rows;
  for (const auto& [key, grants] : access.allowed) {
    auto& row = rows.emplace_back(key, std::vector<std::size_t>{}).second;
    for (const auto& grant : grants) {
      // A repeated text keeps the number it was first given; a new text takes the next free
      // number, `conditions_.size()`.
      const auto [it, added] = numbers.emplace(condition_text(grant), conditions_.size());
      if (added) {
        Condition condition;
        condition.local = grant.context.is_local();
        if (!condition.local)
          condition.url_pattern = std::make_shared<const UrlPattern>(grant.context.remote()->url_pattern);
        condition.window_patterns = grant.window_patterns;
        condition.webview_patterns = grant.webview_patterns;
        conditions_.push_back(std::move(condition));
      }
      row.push_back(it->second);
    }
  }
  // Rounds up, with at least one word: 64 conditions need 1 word and 65 need 2.
  words_ = std::max<std::size_t>(1, (conditions_.size() + 63) / 64);
  key_bits_.assign(rows.size() * words_, 0);
  keys_.reserve(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // Condition n sets bit n % 64 of word n / 64 in the row, so condition 70 sets bit 6 of word 1.
    for (const std::size_t n : rows[r].second) key_bits_[r * words_ + n / 64] |= std::uint64_t{1} << (n % 64);
    keys_.emplace(std::string(rows[r].first), r * words_);
  }
}

PageGrants AccessIndex::classify(std::string_view window_label, std::string_view webview_label,
                                 std::string_view page_url, bool local_origin) const {
  PageGrants page{this, std::vector<std::uint64_t>(words_, 0)};
  // Parsed when the first remote condition needs it, and only once.
  std::optional<std::expected<Url, std::string>> url;
  // A condition applies only when the window label or the web-view label matches one of its
  // patterns; otherwise its bit stays clear.
  for (std::size_t n = 0; n < conditions_.size(); ++n) {
    const Condition& condition = conditions_[n];
    if (!any_matches(condition.window_patterns, window_label) &&
        !any_matches(condition.webview_patterns, webview_label))
      continue;
    bool satisfied = false;
    if (condition.local) {
      satisfied = local_origin;
    } else {
      // The parse result is kept even when it fails, and a failed parse satisfies no remote
      // condition.
      if (!url) url = Url::parse(page_url);
      satisfied = *url && condition.url_pattern->matches(**url);
    }
    if (satisfied) page.bits[n / 64] |= std::uint64_t{1} << (n % 64);
  }
  return page;
}

AccessStatus AccessIndex::decide(std::string_view command_key, const PageGrants& page) const {
  // A name without "plugin:" is allowed outright unless `app_commands_in_table_` is set.
  if (!command_key.starts_with("plugin:") && !app_commands_in_table_) return {};
  // A page classified by another index, or a key with no row, falls through to the refusal.
  if (page.index == this) {
    if (const auto row = keys_.find(command_key); row != keys_.end()) {
      const std::uint64_t* grants = key_bits_.data() + row->second;
      for (std::size_t w = 0; w < words_; ++w) {
        if ((grants[w] & page.bits[w]) != 0) return {};
      }
    }
  }
  // Built by hand: a refused call is no rarer than an allowed one for a
  // page that probes, and the text is most of a refusal's cost.
  constexpr std::string_view kBefore = "Command ";
  constexpr std::string_view kAfter = " not allowed by ACL";
  std::string refusal;
  refusal.reserve(kBefore.size() + command_key.size() + kAfter.size());
  refusal.append(kBefore).append(command_key).append(kAfter);
  return std::unexpected(std::move(refusal));
}

}  // namespace fairwind::permissions
