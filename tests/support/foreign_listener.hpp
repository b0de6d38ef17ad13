// A TCP listener held by another user: a child process that takes a
// throw-away user id (only root may) and listens, so tests can show that the
// program sends nothing to a server of another user, and that a listener of
// another user that never gets the program's connection changes nothing.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace fairwind::test {

// A user id no account on a test machine has.
inline constexpr std::uint32_t kThrowAwayUid = 61771;

// Where a foreign listener listens.
enum class ForeignAddress {
  Loopback,       // 127.0.0.1
  OtherLoopback,  // 127.0.0.2: a connection to 127.0.0.1 never reaches it
  Ipv6AnyOnly,    // [::] for IPv6 alone: neither does it
};

class ForeignListener {
 public:
  // Listens as `uid` on `port` of `address` (0: any free port).
  explicit ForeignListener(std::uint16_t port = 0, std::uint32_t uid = kThrowAwayUid,
                           ForeignAddress address = ForeignAddress::Loopback);
  ~ForeignListener();
  ForeignListener(const ForeignListener&) = delete;
  ForeignListener& operator=(const ForeignListener&) = delete;

  // Only root can take another user's id: tests skip elsewhere.
  static bool possible();

  // The port, once the child listens; none when it could not.
  std::optional<std::uint16_t> port() const { return port_; }

  // Whether any connection reached the listener so far (asked once).
  bool was_connected();

 private:
  pid_t child_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::optional<std::uint16_t> port_;
};

}  // namespace fairwind::test
