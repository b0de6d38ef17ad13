// A TCP listener on 127.0.0.1 held by another user: a child process that
// takes a throw-away user id (only root may) and listens, so tests can show
// that the program sends nothing to a port another user holds.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace fairwind::test {

// A user id no account on a test machine has.
inline constexpr std::uint32_t kThrowAwayUid = 61771;

class ForeignListener {
 public:
  // Listens as `uid` on `port` of 127.0.0.1 (0: any free port).
  explicit ForeignListener(std::uint16_t port = 0, std::uint32_t uid = kThrowAwayUid);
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
