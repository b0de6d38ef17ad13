// An ordinary account of a Debian or Ubuntu system, for tests run as root: a
// user with a group of its own named as the user, whose programs make their
// folders with the login umask 002 (rwxrwxr-x). The account is written into
// copies of /etc/passwd and /etc/group that only a child process of the test
// sees, in a mount namespace of its own, so the machine's own user database
// is never touched.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fairwind::test {

struct PlayerAccount {
  std::string name = "fwplayer";
  uid_t uid = 61772;
  gid_t gid = 61772;
  // Other accounts in the player's group, which make it no longer the
  // player's alone: members of it, or accounts whose primary group it is.
  std::vector<std::string> other_members;
  std::vector<std::string> other_primary;
};

class AccountDatabase {
 public:
  // Writes the copies of /etc/passwd and /etc/group with `account` (home
  // `home`) and the other accounts it names.
  AccountDatabase(const PlayerAccount& account, const std::filesystem::path& home);
  ~AccountDatabase();
  AccountDatabase(const AccountDatabase&) = delete;
  AccountDatabase& operator=(const AccountDatabase&) = delete;

  // Only root can take another user's id and mount files.
  static bool possible();

  // In a child process after fork: enters a mount namespace of its own with
  // the copies over the system's files, takes the account's ids (no
  // supplementary groups) and the login umask 002. Only calls that are safe
  // after fork in a threaded program; false when a step failed.
  bool enter() const;

  // Makes `folder` and its missing parents below `home` as the player's
  // programs would: the player's, rwxrwxr-x, the player's group.
  void make_players_folders(const std::filesystem::path& home, const std::filesystem::path& folder) const;

  const PlayerAccount& account() const { return account_; }

  // Runs `work` in a child process that entered the account and answers the
  // text it returned ("cannot enter the account" when entering failed). The
  // child ends without running the test program's destructors.
  std::string answer_as(const std::function<std::string()>& work) const;

 private:
  PlayerAccount account_;
  std::string passwd_;
  std::string group_;
};

}  // namespace fairwind::test
