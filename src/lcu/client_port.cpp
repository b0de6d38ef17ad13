/*
 * Probes a loopback port with a non-blocking TCP connect, bounded by a time limit. It then hands
 * the resulting connection's addresses and ports to a caller-supplied check that classifies the
 * listener. The socket is closed by FileDescriptor when who_answers_port returns.
 */
#include "lcu/client_port.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>

#include "os/file_descriptor.hpp"

namespace fairwind {
namespace {

constexpr std::string_view kLoopback = "127.0.0.1";

// Waits for a non-blocking connect; true when it was made.
bool connected(int fd, std::chrono::milliseconds limit) {
  pollfd ready{fd, POLLOUT, 0};
  int polled = 0;
  do {
    // poll is retried when a signal interrupts it. A result of zero means the limit passed without
    // the socket becoming writable.
    polled = ::poll(&ready, 1, static_cast<int>(limit.count()));
  } while (polled < 0 && errno == EINTR);
  if (polled <= 0) return false;
  int error = 0;
  socklen_t size = sizeof error;
  // Being writable does not by itself mean connected, since a refused connect also wakes poll;
  // SO_ERROR holds the outcome of the connect.
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

}  // namespace

PortAnswer who_answers_port(std::uint16_t port, const ConnectionCheck& accepted_by_us,
                            std::chrono::milliseconds limit) {
  const FileDescriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return PortAnswer::Nobody;
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
    // A non-blocking connect may finish at once and return 0, or report EINPROGRESS. Any other
    // errno, such as ECONNREFUSED, means nobody listens.
    if (errno != EINPROGRESS || !connected(fd.get(), limit)) return PortAnswer::Nobody;
  }
  sockaddr_in own{};
  socklen_t size = sizeof own;
  // This reads back the local port the kernel chose, so the check can identify this exact
  // connection by both of its ends.
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&own), &size) != 0) return PortAnswer::Nobody;
  const TcpConnection connection{std::string(kLoopback), ntohs(own.sin_port), std::string(kLoopback), port};
  // An empty check accepts no server, so any answering port is reported as another user's.
  return accepted_by_us && accepted_by_us(connection) ? PortAnswer::Ours : PortAnswer::AnotherUser;
}

}  // namespace fairwind
