/*
 * Decides whether a group belongs to the effective user alone by gathering facts from the user
 * database and handing them to the pure rule is_players_own_group. group_is_players_own looks up
 * the account and stops early unless the group is its primary one. Only then does it read the
 * group's members and walk every account for another one that has the group as primary.
 */
#include "os/private_group.hpp"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>

namespace fairwind {
namespace {

// Runs a reentrant look-up (getpwuid_r, getgrgid_r) with a buffer that grows
// while the entry does not fit.
template <typename Entry, typename Lookup>
std::optional<Entry> look_up(std::vector<char>& buffer, Lookup lookup) {
  // Starts at 1024 bytes and doubles on ERANGE up to 1 MiB. Past that, or on any other error or a
  // missing entry, the look-up gives nothing.
  buffer.resize(1024);
  for (;;) {
    Entry entry{};
    Entry* found = nullptr;
    const int error = lookup(&entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr) return std::nullopt;
    return entry;
  }
}

// Whether an account other than `player` has `group` as its primary group.
// getpwent walks a database the whole process shares: one walk at a time.
bool another_accounts_primary_group(gid_t group, const std::string& player, uid_t player_uid) {
  static std::mutex walking;
  const std::lock_guard lock(walking);
  bool found = false;
  ::setpwent();
  while (const passwd* entry = ::getpwent()) {
    // Entries with the player's uid or the player's name are not counted as another account.
    if (entry->pw_gid == group && entry->pw_uid != player_uid && player != entry->pw_name) {
      found = true;
      break;
    }
  }
  ::endpwent();
  return found;
}

}  // namespace

bool is_players_own_group(const AccountFacts& player, gid_t group, const GroupFacts& facts) {
  // Any member other than the player fails all_of, while an empty member list passes.
  if (group != player.primary_group || facts.name != player.name || facts.another_accounts_primary) return false;
  return std::all_of(facts.members.begin(), facts.members.end(),
                     [&](const std::string& member) { return member == player.name; });
}

bool group_is_players_own(gid_t group) {
  const uid_t uid = ::geteuid();
  // One buffer serves both look-ups, so the account's fields are copied into player before the
  // group look-up reuses the buffer.
  std::vector<char> buffer;
  const auto account = look_up<passwd>(
      buffer, [uid](passwd* entry, char* data, std::size_t size, passwd** found) {
        return ::getpwuid_r(uid, entry, data, size, found);
      });
  if (!account || account->pw_name == nullptr) return false;
  const AccountFacts player{account->pw_name, account->pw_gid};
  if (group != player.primary_group) return false;

  const auto entry = look_up<struct group>(
      buffer, [group](struct group* found_entry, char* data, std::size_t size, struct group** found) {
        return ::getgrgid_r(group, found_entry, data, size, found);
      });
  if (!entry || entry->gr_name == nullptr) return false;
  GroupFacts facts{entry->gr_name, {}, false};
  for (char** member = entry->gr_mem; member != nullptr && *member != nullptr; ++member)
    facts.members.emplace_back(*member);
  facts.another_accounts_primary = another_accounts_primary_group(group, player.name, uid);
  return is_players_own_group(player, group, facts);
}

}  // namespace fairwind
