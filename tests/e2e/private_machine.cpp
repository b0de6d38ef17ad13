#include "e2e/private_machine.hpp"

#include <errno.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fairwind::e2e {

namespace {

bool bring_loopback_up() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  ::close(fd);
  return up;
}

// The X server's files outside its sockets are shared by every namespace: a
// lock file whose process another namespace hides looks stale and is taken
// over, and two servers of one display number then compile their keymaps into
// the same file, so one of them dies at its first client. The test's display
// keeps its socket folder and its keymaps on folders of its own (and runs
// without a lock file, as no other server can share its sockets).
bool private_x_server_folders() {
  for (const char* folder : {"/tmp/.X11-unix", "/var/lib/xkb"}) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    if (::mount("tmpfs", folder, "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) return false;
  }
  return true;
}

// Runs while no thread exists yet. The process that was started only waits
// for the one that runs the tests and ends with its status.
Machine enter_private_machine() {
  if (::unshare(CLONE_NEWPID | CLONE_NEWNS | CLONE_NEWNET) != 0) return Machine::Shared;
  const pid_t tests = ::fork();
  if (tests < 0) return Machine::Broken;
  if (tests > 0) {
    int status = 0;
    while (::waitpid(tests, &status, 0) < 0 && errno == EINTR) {
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  // The first process of the new namespace: when it ends, every process in
  // it ends; when the waiting parent is killed (a test time-out), so is it.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Machine::Broken;
  if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) return Machine::Broken;
  return bring_loopback_up() && private_x_server_folders() ? Machine::Private : Machine::Broken;
}

const Machine entered = enter_private_machine();

}  // namespace

Machine machine() { return entered; }

namespace {

// Puts a copy of `system_file` with `addition` appended over it; the mount
// belongs to the test's own mount namespace.
bool extend_file(const std::filesystem::path& system_file, const std::string& addition) {
  std::ifstream in(system_file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!text.empty() && !text.ends_with('\n')) text += '\n';
  text += addition;
  std::string pattern = (std::filesystem::temp_directory_path() / "fairwind-e2e-XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  ::chmod(pattern.c_str(), 0644);
  const bool mounted = written && ::mount(pattern.c_str(), system_file.c_str(), nullptr, MS_BIND, nullptr) == 0;
  std::filesystem::remove(pattern);  // the mount keeps the file
  return mounted;
}

}  // namespace

bool serve_host_locally(const std::string& host, const std::string& ca_pem) {
  if (machine() != Machine::Private) return false;
  return extend_file("/etc/hosts", "127.0.0.1 " + host + "\n") &&
         extend_file("/etc/ssl/certs/ca-certificates.crt", ca_pem);
}

}  // namespace fairwind::e2e
