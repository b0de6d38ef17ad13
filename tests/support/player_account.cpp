/*
 * Builds a throw-away account for tests run as root and lets a child process live as it. The
 * constructor appends the player and its extra accounts to temporary copies of /etc/passwd and
 * /etc/group. enter() bind-mounts those copies over the system files inside a private mount
 * namespace and then drops to the account's ids. answer_as forks a child that enters the account,
 * runs the work and returns its text through a pipe. The destructor unlinks the copies.
 */
#include "support/player_account.hpp"

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace fairwind::test {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, and the addition then stands alone. A
// trailing newline is added when missing so that an appended entry starts on a line of its own.
std::string read_whole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!text.empty() && !text.ends_with('\n')) text += '\n';
  return text;
}

// A copy of `system_file` with `addition`, readable by all as the original.
std::string extended_copy(const fs::path& system_file, const std::string& addition) {
  // mkstemp overwrites the trailing XXXXXX in place, so `pattern` becomes the created file's path.
  // The file is created 0600, so the chmod below is what lets the account read it after root is
  // dropped.
  std::string pattern = (fs::temp_directory_path() / "fairwind-account-XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return {};
  const std::string text = read_whole(system_file) + addition;
  // A short write counts as failure: the file is removed and the empty path makes enter() return
  // false.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  ::chmod(pattern.c_str(), 0644);
  if (!written) {
    ::unlink(pattern.c_str());
    return {};
  }
  return pattern;
}

}  // namespace

// Ids count up from uid + 1, first for other_members (each with a group of the same id) and then
// for other_primary (primary group account.gid). Example: uid 1000, other_members {"a"},
// other_primary {"b"} gives a as 1001/1001 with group a:x:1001, b as 1002/1000, and the player's
// group line ending ":a".
AccountDatabase::AccountDatabase(const PlayerAccount& account, const fs::path& home) : account_(account) {
  const auto id = [](unsigned n) { return std::to_string(n); };
  std::string users =
      account.name + ":x:" + id(account.uid) + ":" + id(account.gid) + "::" + home.string() + ":/bin/sh\n";
  std::string groups;
  std::string members;
  unsigned next = account.uid + 1;
  for (const auto& other : account.other_members) {
    users += other + ":x:" + id(next) + ":" + id(next) + "::/nonexistent:/usr/sbin/nologin\n";
    groups += other + ":x:" + id(next) + ":\n";
    // Builds the comma-separated member list of the player's group; other_primary accounts are not
    // listed because they belong through their passwd group field.
    members += (members.empty() ? "" : ",") + other;
    ++next;
  }
  for (const auto& other : account.other_primary) {
    users += other + ":x:" + id(next) + ":" + id(account.gid) + "::/nonexistent:/usr/sbin/nologin\n";
    ++next;
  }
  groups += account.name + ":x:" + id(account.gid) + ":" + members + "\n";
  passwd_ = extended_copy("/etc/passwd", users);
  group_ = extended_copy("/etc/group", groups);
}

// An empty path means the copy was never made, so there is nothing to unlink.
AccountDatabase::~AccountDatabase() {
  if (!passwd_.empty()) ::unlink(passwd_.c_str());
  if (!group_.empty()) ::unlink(group_.c_str());
}

bool AccountDatabase::possible() { return ::geteuid() == 0; }

// The order matters. The mounts need root, so they come before any id change. setgroups and
// setresgid must run before setresuid, because once the uid is dropped the process can no longer
// change its groups.
bool AccountDatabase::enter() const {
  if (passwd_.empty() || group_.empty()) return false;
  if (::unshare(CLONE_NEWNS) != 0) return false;
  // Making every mount below / private stops the bind mounts that follow from propagating back
  // into the parent namespace, where they would replace the machine's own files.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (::mount(passwd_.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0) return false;
  if (::mount(group_.c_str(), "/etc/group", nullptr, MS_BIND, nullptr) != 0) return false;
  if (::setgroups(0, nullptr) != 0) return false;
  if (::setresgid(account_.gid, account_.gid, account_.gid) != 0) return false;
  if (::setresuid(account_.uid, account_.uid, account_.uid) != 0) return false;
  ::umask(002);
  return true;
}

void AccountDatabase::make_players_folders(const fs::path& home, const fs::path& folder) const {
  fs::path made;
  // Walks the path one component at a time and only touches prefixes that start with `home`. As a
  // result, `home` itself and the folders below it get the player's ownership and folders above it
  // are left alone. A mkdir that fails because the folder exists is ignored, so existing folders
  // are still re-owned, and the chmod restores 0775 after mkdir's mode has been masked by the
  // umask.
  for (const auto& part : folder) {
    made /= part;
    const bool below_home = made.string().size() >= home.string().size() && made.string().starts_with(home.string());
    if (!below_home) continue;
    ::mkdir(made.c_str(), 0775);
    ::chown(made.c_str(), account_.uid, account_.gid);
    ::chmod(made.c_str(), 0775);
  }
}

// Returns "no pipe" or "no child" when setting up fails. The child's exit status is never
// examined, so only the text it wrote counts.
std::string AccountDatabase::answer_as(const std::function<std::string()>& work) const {
  int result[2];
  if (::pipe(result) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no child";
  if (child == 0) {
    ::close(result[0]);
    // Only the child enters, so the test process keeps root and its original mounts.
    const std::string answer = enter() ? work() : "cannot enter the account";
    (void)!::write(result[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(result[1]);
  std::string answer;
  char buffer[512];
  // Reads until end of file, which comes once the child's write end closes at _exit.
  for (ssize_t n; (n = ::read(result[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, std::size_t(n));
  ::close(result[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return answer;
}

}  // namespace fairwind::test
