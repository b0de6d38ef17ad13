/*
 * Forks a child that switches to another user id and listens on a loopback or IPv6 port, so that a
 * test can have a port held by another user. Two pipes link the processes: the child first sends
 * the port it bound, 0 on failure, then answers each byte it is asked with whether a connection
 * was waiting. The destructor closes the pipes, which ends the child's loop, and then reaps it.
 */
#include "support/foreign_listener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace fairwind::test {
namespace {

// Loops over short reads; end of file or an error before size bytes arrive returns false.
bool read_exactly(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = ::read(fd, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// Listens on `where`; the port it got, 0 when it could not.
std::uint16_t listen_on(int fd, std::uint16_t port, ForeignAddress where) {
  sockaddr_storage storage{};
  socklen_t size = 0;
  if (where == ForeignAddress::Ipv6AnyOnly) {
    const int only = 1;
    // V6ONLY keeps the socket from also taking the IPv4 port of the same number.
    if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only) != 0) return 0;
    auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
    address->sin6_family = AF_INET6;
    address->sin6_port = htons(port);
    address->sin6_addr = in6addr_any;
    size = sizeof *address;
  } else {
    auto* address = reinterpret_cast<sockaddr_in*>(&storage);
    address->sin_family = AF_INET;
    address->sin_port = htons(port);
    // INADDR_LOOPBACK + 1 is another address inside the loopback network, not INADDR_LOOPBACK
    // itself.
    address->sin_addr.s_addr = htonl(where == ForeignAddress::OtherLoopback ? INADDR_LOOPBACK + 1 : INADDR_LOOPBACK);
    size = sizeof *address;
  }
  auto* address = reinterpret_cast<sockaddr*>(&storage);
  // getsockname reads back the port actually bound, so a request for port 0 reports the one the
  // system chose.
  if (::bind(fd, address, size) != 0 || ::listen(fd, 16) != 0 || ::getsockname(fd, address, &size) != 0) return 0;
  return ntohs(where == ForeignAddress::Ipv6AnyOnly ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                                                    : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
}

// The child: only calls that are safe after fork in a threaded program.
[[noreturn]] void listen_as(std::uint32_t uid, std::uint16_t port, ForeignAddress where, int to_parent,
                            int from_parent) {
  std::uint16_t bound = 0;
  // A socket belongs to the user who made it.
  const bool other_user = ::setresuid(uid, uid, uid) == 0;
  const int fd = ::socket(where == ForeignAddress::Ipv6AnyOnly ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (other_user && fd >= 0) bound = listen_on(fd, port, where);
  (void)!::write(to_parent, &bound, sizeof bound);
  // Each byte from the parent asks whether a connection waits; the end of
  // the pipe ends the child.
  char ask = 0;
  while (::read(from_parent, &ask, 1) == 1) {
    // The socket is non-blocking, so accept returns at once: 'y' when a connection had arrived,
    // 'n' when none had or the socket is invalid.
    const int peer = ::accept(fd, nullptr, nullptr);
    const char answer = peer >= 0 ? 'y' : 'n';
    (void)!::write(to_parent, &answer, 1);
  }
  ::_exit(0);
}

}  // namespace

// The child's setresuid needs the effective user to be root.
bool ForeignListener::possible() { return ::geteuid() == 0; }

ForeignListener::ForeignListener(std::uint16_t port, std::uint32_t uid, ForeignAddress address) {
  int up[2];
  int down[2];
  // O_CLOEXEC keeps these ends out of any program a thread execs, so only the two processes hold
  // them.
  if (::pipe2(up, O_CLOEXEC) != 0) return;
  if (::pipe2(down, O_CLOEXEC) != 0) {
    ::close(up[0]);
    ::close(up[1]);
    return;
  }
  // A failed fork leaves child_ negative, which skips the read below and leaves port_ as
  // initialised.
  child_ = ::fork();
  if (child_ == 0) {
    // The child's copy of the parent's ends would keep its own pipe open.
    ::close(up[0]);
    ::close(down[1]);
    listen_as(uid, port, address, up[1], down[0]);
  }
  ::close(up[1]);
  ::close(down[0]);
  from_child_ = up[0];
  to_child_ = down[1];
  std::uint16_t bound = 0;
  // Blocks until the child has bound or given up.
  if (child_ > 0 && read_exactly(from_child_, &bound, sizeof bound) && bound != 0) port_ = bound;
}

bool ForeignListener::was_connected() {
  const char ask = '?';
  char answer = 'n';
  // A child that has gone makes the write or the read fail, and that is reported as no connection.
  if (::write(to_child_, &ask, 1) != 1 || !read_exactly(from_child_, &answer, 1)) return false;
  return answer == 'y';
}

ForeignListener::~ForeignListener() {
  // Closing to_child_ ends the child's read loop, so the waitpid below returns.
  if (to_child_ >= 0) ::close(to_child_);
  if (from_child_ >= 0) ::close(from_child_);
  if (child_ > 0) {
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace fairwind::test
