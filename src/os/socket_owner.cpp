#include "os/socket_owner.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <vector>

#include "os/file_descriptor.hpp"
#include "os/small_file.hpp"

namespace fairwind {
namespace {

constexpr std::string_view kListenState = "0A";
// A busy machine's table holds thousands of lines; a bound keeps a table that
// never ends from holding the caller up.
constexpr std::size_t kMaxTableBytes = std::size_t{64} << 20;

// An IPv4 address and a port, the address in network order.
struct Endpoint {
  std::array<unsigned char, 4> address{};
  std::uint16_t port = 0;
  bool operator==(const Endpoint&) const = default;
};

std::optional<Endpoint> endpoint_of(const std::string& address, std::uint16_t port) {
  Endpoint endpoint{{}, port};
  if (::inet_pton(AF_INET, address.c_str(), endpoint.address.data()) != 1) return std::nullopt;
  return endpoint;
}

bool is_ipv4_mapped(const unsigned char* b) {
  return std::all_of(b, b + 10, [](unsigned char c) { return c == 0; }) && b[10] == 0xff && b[11] == 0xff;
}

// --- the kernel's socket diagnostics ---

std::optional<std::uint32_t> owner_by_sock_diag(const Endpoint& client, const Endpoint& server) {
  const FileDescriptor fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (fd.get() < 0) return std::nullopt;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 body;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  // Not a dump: the kernel looks the one socket up in its hash of
  // connections, whatever the number of sockets on the machine.
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.body.sdiag_family = AF_INET;
  request.body.sdiag_protocol = IPPROTO_TCP;
  request.body.idiag_states = ~(1U << TCP_LISTEN);
  // The server's end: its own address is the one we connected to, its peer
  // is our end.
  request.body.id.idiag_sport = htons(server.port);
  request.body.id.idiag_dport = htons(client.port);
  std::memcpy(&request.body.id.idiag_src[0], server.address.data(), 4);
  std::memcpy(&request.body.id.idiag_dst[0], client.address.data(), 4);
  request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd.get(), &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof request))
    return std::nullopt;
  // The kernel answers a request for one socket while it is sent, so the
  // answer is there already; nothing is waited for.
  alignas(nlmsghdr) std::array<char, 4096> answer{};
  const ssize_t got = ::recv(fd.get(), answer.data(), answer.size(), MSG_DONTWAIT);
  constexpr std::size_t kNeeded = NLMSG_LENGTH(sizeof(inet_diag_msg));
  if (got < static_cast<ssize_t>(kNeeded)) return std::nullopt;
  nlmsghdr header{};
  std::memcpy(&header, answer.data(), sizeof header);
  if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY || header.nlmsg_len < kNeeded) return std::nullopt;
  inet_diag_msg found{};
  std::memcpy(&found, answer.data() + NLMSG_HDRLEN, sizeof found);
  // Asked for a connection it does not have, the kernel answers with the
  // port's listener: only the connection itself counts.
  if (found.idiag_state == TCP_LISTEN || found.id.idiag_sport != htons(server.port) ||
      found.id.idiag_dport != htons(client.port))
    return std::nullopt;
  // A server on an IPv6 address that takes IPv4 connections holds them in
  // IPv4-mapped form.
  const auto ipv4_of = [&](const __be32* words) -> std::optional<std::array<unsigned char, 4>> {
    std::array<unsigned char, 16> bytes{};
    std::memcpy(bytes.data(), words, bytes.size());
    if (found.idiag_family == AF_INET) return std::array<unsigned char, 4>{bytes[0], bytes[1], bytes[2], bytes[3]};
    if (found.idiag_family == AF_INET6 && is_ipv4_mapped(bytes.data()))
      return std::array<unsigned char, 4>{bytes[12], bytes[13], bytes[14], bytes[15]};
    return std::nullopt;
  };
  if (ipv4_of(found.id.idiag_src) != server.address || ipv4_of(found.id.idiag_dst) != client.address)
    return std::nullopt;
  return found.idiag_uid;
}

// --- the socket tables ---

template <typename Number>
std::optional<Number> hex_number(std::string_view text) {
  Number value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && line[at] == ' ') ++at;
    const std::size_t end = std::min(line.find(' ', at), line.size());
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end;
  }
  return fields;
}

// "0100007F:1F90" (or 32 hex digits in tcp6) as an IPv4 end; nothing for an
// IPv6 address that is not IPv4-mapped. The table prints each 32-bit word of
// an address as the number the kernel holds in network order: read back into
// memory, the bytes are in network order again on any machine.
std::optional<Endpoint> table_endpoint(std::string_view text, bool ipv6) {
  const auto colon = text.find(':');
  if (colon != (ipv6 ? 32u : 8u)) return std::nullopt;
  std::array<unsigned char, 16> bytes{};
  for (std::size_t word = 0; word * 8 < colon; ++word) {
    const auto value = hex_number<std::uint32_t>(text.substr(word * 8, 8));
    if (!value) return std::nullopt;
    std::memcpy(bytes.data() + word * 4, &*value, 4);
  }
  const auto port = hex_number<std::uint16_t>(text.substr(colon + 1));
  if (!port || (ipv6 && !is_ipv4_mapped(bytes.data()))) return std::nullopt;
  const unsigned char* ipv4 = ipv6 ? bytes.data() + 12 : bytes.data();
  return Endpoint{{ipv4[0], ipv4[1], ipv4[2], ipv4[3]}, *port};
}

std::optional<std::uint32_t> owner_in_table(const Endpoint& client, const Endpoint& server, std::string_view table,
                                            bool ipv6) {
  while (!table.empty()) {
    const std::size_t end = std::min(table.find('\n'), table.size());
    const std::string_view line = table.substr(0, end);
    table.remove_prefix(std::min(end + 1, table.size()));
    // "sl local_address rem_address st tx:rx tr:when retrnsmt uid ..."
    const auto fields = fields_of(line);
    if (fields.size() < 8 || fields[3] == kListenState) continue;
    if (table_endpoint(fields[1], ipv6) != server || table_endpoint(fields[2], ipv6) != client) continue;
    std::uint32_t owner = 0;  // decimal, unlike the addresses
    const auto [uid_end, uid_ec] = std::from_chars(fields[7].data(), fields[7].data() + fields[7].size(), owner);
    if (uid_ec != std::errc{} || uid_end != fields[7].data() + fields[7].size()) return std::nullopt;
    return owner;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> accepting_socket_owner_in_table(const TcpConnection& connection, std::string_view table,
                                                             bool ipv6) {
  const auto client = endpoint_of(connection.client_address, connection.client_port);
  const auto server = endpoint_of(connection.server_address, connection.server_port);
  if (!client || !server) return std::nullopt;
  return owner_in_table(*client, *server, table, ipv6);
}

std::optional<std::uint32_t> accepting_socket_owner_in_tables(const TcpConnection& connection,
                                                              const std::filesystem::path& proc_net) {
  for (const auto& [name, ipv6] : {std::pair{"tcp", false}, std::pair{"tcp6", true}}) {
    // A table that is missing (no IPv6) or cannot be read whole tells
    // nothing; the connection then counts as nobody's.
    const auto table = read_small_file(proc_net / name, kMaxTableBytes, FinalLink::Refuse);
    if (!table || !*table) continue;
    if (auto owner = accepting_socket_owner_in_table(connection, **table, ipv6)) return owner;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> accepting_socket_owner(const TcpConnection& connection) {
  const auto client = endpoint_of(connection.client_address, connection.client_port);
  const auto server = endpoint_of(connection.server_address, connection.server_port);
  if (!client || !server) return std::nullopt;
  if (auto owner = owner_by_sock_diag(*client, *server)) return owner;
  // A kernel without socket diagnostics (or a sandbox that hides them) still
  // has the tables: read whole, but once per connection.
  return accepting_socket_owner_in_tables(connection, "/proc/net");
}

bool accepted_by_our_user(const TcpConnection& connection) { return accepting_socket_owner(connection) == ::geteuid(); }

}  // namespace fairwind
