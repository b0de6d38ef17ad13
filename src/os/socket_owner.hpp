// Who serves a connection of ours on this machine. Anyone may listen on a
// free port of 127.0.0.1, so before the program hands a password to a local
// server, or believes what it says, it checks that the socket which accepted
// its connection belongs to its own user. Only that socket counts: a listener
// elsewhere (127.0.0.2, an IPv6-only "any" address) never sees the connection
// and changes nothing either way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fairwind {

// A TCP connection this program made, with both ends as numeric IPv4
// addresses ("127.0.0.1") and ports.
struct TcpConnection {
  std::string client_address;  // our end
  std::uint16_t client_port = 0;
  std::string server_address;  // the end we connected to
  std::uint16_t server_port = 0;
};

// The user of the socket at the other end of `connection`, the one a server
// accepted it on (the user of the program that accepted it): asked of the
// kernel's socket diagnostics for that one socket, or, where they cannot
// answer, found in the socket tables of /proc/net. Nothing when no such
// socket is found.
[[nodiscard]] std::optional<std::uint32_t> accepting_socket_owner(const TcpConnection& connection);

// The same, from the socket tables alone ("/proc/net/tcp" and "tcp6" under
// `proc_net`), which a kernel without socket diagnostics still has.
[[nodiscard]] std::optional<std::uint32_t> accepting_socket_owner_in_tables(const TcpConnection& connection,
                                                                            const std::filesystem::path& proc_net);

// The same within one table's content; `ipv6` for "tcp6", where a server on
// an IPv6 address that also takes IPv4 connections holds them.
[[nodiscard]] std::optional<std::uint32_t> accepting_socket_owner_in_table(const TcpConnection& connection,
                                                                           std::string_view table, bool ipv6);

// Whether the socket that accepted `connection` belongs to the program's own
// user.
[[nodiscard]] bool accepted_by_our_user(const TcpConnection& connection);

}  // namespace fairwind
