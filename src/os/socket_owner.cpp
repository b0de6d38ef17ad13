#include "os/socket_owner.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string>

#include "os/small_file.hpp"

namespace fairwind {
namespace {

constexpr std::string_view kListenState = "0A";
// A busy machine's table holds thousands of lines; a bound keeps a table that
// never ends from holding the caller up.
constexpr std::size_t kMaxTableBytes = std::size_t{64} << 20;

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

// The table prints each 32-bit word of an address as the number the kernel
// holds in network order: read back into memory, the bytes are in network
// order again on any machine.
std::optional<std::array<unsigned char, 16>> address_bytes(std::string_view hex) {
  if (hex.size() != 8 && hex.size() != 32) return std::nullopt;
  std::array<unsigned char, 16> bytes{};
  for (std::size_t word = 0; word * 8 < hex.size(); ++word) {
    const auto value = hex_number<std::uint32_t>(hex.substr(word * 8, 8));
    if (!value) return std::nullopt;
    std::memcpy(bytes.data() + word * 4, &*value, 4);
  }
  return bytes;
}

bool ipv4_takes_loopback(const unsigned char* b) {
  const bool any = b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0;
  return any || b[0] == 127;
}

bool ipv6_takes_loopback(const std::array<unsigned char, 16>& b) {
  const bool any = std::all_of(b.begin(), b.end(), [](unsigned char c) { return c == 0; });
  // An IPv4-mapped address (::ffff:a.b.c.d) is the IPv4 socket in disguise.
  const bool mapped =
      std::all_of(b.begin(), b.begin() + 10, [](unsigned char c) { return c == 0; }) && b[10] == 0xff && b[11] == 0xff;
  return any || (mapped && ipv4_takes_loopback(b.data() + 12));
}

}  // namespace

std::vector<ListeningSocket> listening_sockets(std::string_view table, bool ipv6) {
  std::vector<ListeningSocket> sockets;
  while (!table.empty()) {
    const std::size_t end = std::min(table.find('\n'), table.size());
    const std::string_view line = table.substr(0, end);
    table.remove_prefix(std::min(end + 1, table.size()));
    // "sl local_address rem_address st tx:rx tr:when retrnsmt uid ..."
    const auto fields = fields_of(line);
    if (fields.size() < 8 || fields[3] != kListenState) continue;
    const std::string_view local = fields[1];
    const auto colon = local.find(':');
    if (colon == std::string_view::npos) continue;
    const auto bytes = address_bytes(local.substr(0, colon));
    const auto port = hex_number<std::uint16_t>(local.substr(colon + 1));
    std::uint32_t owner = 0;  // decimal, unlike the addresses
    const auto [uid_end, uid_ec] = std::from_chars(fields[7].data(), fields[7].data() + fields[7].size(), owner);
    if (!bytes || !port || uid_ec != std::errc{} || uid_end != fields[7].data() + fields[7].size()) continue;
    if (colon != (ipv6 ? 32u : 8u)) continue;
    const bool takes = ipv6 ? ipv6_takes_loopback(*bytes) : ipv4_takes_loopback(bytes->data());
    sockets.push_back({takes, *port, owner});
  }
  return sockets;
}

bool loopback_port_owned_by(std::uint16_t port, std::uint32_t uid, const std::filesystem::path& proc_net) {
  bool found = false;
  for (const auto& [name, ipv6] : {std::pair{"tcp", false}, std::pair{"tcp6", true}}) {
    const auto table = read_small_file(proc_net / name, kMaxTableBytes, FinalLink::Refuse);
    // A system without IPv6 has no tcp6 table; one without the IPv4 table,
    // or a table that cannot be read whole, tells nothing, and nothing is
    // trusted then.
    if (!table) return false;
    if (!*table) {
      if (ipv6) continue;
      return false;
    }
    for (const auto& socket : listening_sockets(**table, ipv6)) {
      if (!socket.takes_loopback || socket.port != port) continue;
      if (socket.uid != uid) return false;
      found = true;
    }
  }
  return found;
}

bool loopback_port_is_ours(std::uint16_t port) { return loopback_port_owned_by(port, ::geteuid()); }

}  // namespace fairwind
