// Whose a group is. Debian and Ubuntu give every account a group of its own
// and log in with umask 002, so the folders a player's programs make
// (~/.local, ~/.cache) are often writable by that group: as good as the
// player's alone, as long as nobody else is in the group. A group that
// anybody else is in (a member, or another account's primary group) is not.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace fairwind {

// What the user database says about one account and one group.
struct AccountFacts {
  std::string name;
  gid_t primary_group = 0;
};
struct GroupFacts {
  std::string name;
  std::vector<std::string> members;
  // Accounts other than the player's whose primary group it is.
  bool another_accounts_primary = false;
};

// The rule: the player's primary group, named as the player, with no member
// but the player and nobody else's primary group.
[[nodiscard]] bool is_players_own_group(const AccountFacts& player, gid_t group, const GroupFacts& facts);

// The rule for the effective user, from the system's user database (read at
// each call: the program asks it only when it meets a folder its group may
// write). False when the database does not know the user or the group.
[[nodiscard]] bool group_is_players_own(gid_t group);

}  // namespace fairwind
