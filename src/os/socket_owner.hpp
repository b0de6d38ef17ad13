// Who listens on a loopback port. Anyone on the machine may listen on a free
// port of 127.0.0.1, so before the program hands a password to a local
// server, or believes what it says, it checks that the listening socket
// belongs to its own user.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace fairwind {

// One listening TCP socket as the kernel's socket tables tell it.
struct ListeningSocket {
  // Whether a connection to 127.0.0.1 on `port` can reach it: bound to
  // 127.0.0.1, to every address, or to their IPv6 forms.
  bool takes_loopback = false;
  std::uint16_t port = 0;
  std::uint32_t uid = 0;
};

// The listening sockets of one table ("/proc/net/tcp" or "tcp6" content).
// Lines that cannot be read are skipped.
[[nodiscard]] std::vector<ListeningSocket> listening_sockets(std::string_view table, bool ipv6);

// Whether a connection to 127.0.0.1:`port` would reach a socket of the user
// `uid` only: at least one such listener, and none of another user. The
// tables are read from `proc_net` ("/proc/net" in production).
[[nodiscard]] bool loopback_port_owned_by(std::uint16_t port, std::uint32_t uid,
                                          const std::filesystem::path& proc_net = "/proc/net");

// The same for the program's own user.
[[nodiscard]] bool loopback_port_is_ours(std::uint16_t port);

}  // namespace fairwind
