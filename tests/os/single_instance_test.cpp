/*
 * Tests the single-instance lock. The first claim on a lock folder holds the lock and serves wake
 * requests. Later claims, in this process or in a forked child, are not first and can wake the
 * holder. The lock is released when the holder is destroyed or killed. Each test works in its own
 * fresh temporary folder.
 */
#include "os/single_instance.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

namespace fairwind {
namespace {

namespace fs = std::filesystem;

// Owns a uniquely named temporary folder for one test and removes it, with everything inside, when
// it goes out of scope.
class Folder {
 public:
  Folder() {
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must sit in a writable,
    // null-terminated buffer; the string's data() gives one.
    std::string pattern = (fs::temp_directory_path() / "fairwind-instance-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~Folder() { fs::remove_all(path_); }
  fs::path lock_folder() const { return path_ / "gg.example.app"; }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(SingleInstanceTest, TheFirstHoldsTheLockALaterStartWakesItAndTheLockGoesWithIt) {
  Folder folder;
  auto first = SingleInstance::claim(folder.lock_folder());
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE((*first)->first());
  EXPECT_EQ(fs::status(folder.lock_folder()).permissions() & fs::perms::all, fs::perms::owner_all);

  std::atomic<int> woken{0};
  (*first)->serve([&woken] { ++woken; });
  // Each later start must raise the count by exactly one, 1 then 2. This shows the first copy goes
  // on serving after it has answered a request.
  for (int start = 1; start <= 2; ++start) {
    auto later = SingleInstance::claim(folder.lock_folder());
    ASSERT_TRUE(later) << later.error();
    EXPECT_FALSE((*later)->first());
    // The answer comes once the first copy has taken the request.
    ASSERT_TRUE((*later)->wake_first());
    EXPECT_EQ(woken.load(), start);
  }

  first->reset();
  auto next = SingleInstance::claim(folder.lock_folder());
  ASSERT_TRUE(next) << next.error();
  EXPECT_TRUE((*next)->first());
}

TEST(SingleInstanceTest, ACopyThatWasKilledLeavesNoLockBehind) {
  Folder folder;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The child claims the lock, reports through the pipe whether it got it, then blocks in pause
  // until SIGKILL. It therefore dies without any cleanup of its own.
  const pid_t child = ::fork();
  if (child == 0) {
    auto held = SingleInstance::claim(folder.lock_folder());
    const char c = held && (*held)->first() ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  {
    auto later = SingleInstance::claim(folder.lock_folder());
    ASSERT_TRUE(later);
    EXPECT_FALSE((*later)->first());
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);

  // Its socket file is still there; the lock is not.
  EXPECT_TRUE(fs::exists(folder.lock_folder() / "instance.sock"));
  // The dead holder's socket file is still there, yet a new claim is first and can serve, so a
  // leftover socket file does not keep the lock.
  auto after = SingleInstance::claim(folder.lock_folder());
  ASSERT_TRUE(after) << after.error();
  ASSERT_TRUE((*after)->first());
  std::atomic<bool> woken{false};
  (*after)->serve([&woken] { woken = true; });
  auto later = SingleInstance::claim(folder.lock_folder());
  ASSERT_TRUE(later && (*later)->wake_first());
  EXPECT_TRUE(woken);
}

TEST(SingleInstanceTest, AFolderThatCannotBeMadeIsAnError) {
  Folder folder;
  std::ofstream(folder.path() / "file") << "x";
  // The parent path is a regular file, so the lock folder cannot be made.
  auto claimed = SingleInstance::claim(folder.path() / "file" / "gg.example.app");
  ASSERT_FALSE(claimed);
  EXPECT_NE(claimed.error().find("cannot make"), std::string::npos) << claimed.error();
}

}  // namespace
}  // namespace fairwind
