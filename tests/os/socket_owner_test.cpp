// Who accepted a connection of ours: the kernel's socket tables read from
// fixtures, and real connections to servers of this user and of another.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "os/file_descriptor.hpp"
#include "os/socket_owner.hpp"
#include "support/foreign_listener.hpp"
#include "update/temp_dir.hpp"

namespace fairwind {
namespace {

// Every fixture table starts with this header line before its socket lines, as the kernel's tcp
// and tcp6 tables do.
constexpr std::string_view kHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// One table line.
std::string line(std::string_view local, std::string_view remote, std::string_view state, std::string_view uid) {
  // Columns follow the kernel table order: slot, local end, remote end, state, queues, timer,
  // retransmits, then the uid the cases vary. The fields after the uid are fixed, with 12345 as
  // the inode.
  return "   0: " + std::string(local) + " " + std::string(remote) + " " + std::string(state) +
         " 00000000:00000000 00:00000000 00000000 " + std::string(uid) + "        0 12345 1 0 100 0 0 10 0\n";
}

// Our end 127.0.0.1:50000 (0xC350), the server's 127.0.0.1:8080 (0x1F90).
const TcpConnection kConnection{"127.0.0.1", 50000, "127.0.0.1", 8080};
// The server end and our client end as the table writes them: hex address, colon, hex port.
constexpr std::string_view kServer = "0100007F:1F90";
constexpr std::string_view kClient = "0100007F:C350";
// The same two ends in the 32-digit IPv6 form, as an IPv6 socket bound to every address records an
// IPv4 peer.
constexpr std::string_view kMappedServer = "0000000000000000FFFF00000100007F:1F90";
constexpr std::string_view kMappedClient = "0000000000000000FFFF00000100007F:C350";

// The expected owner is the uid of the row whose local end is the server, whose remote end is our
// client end, and whose state is 01 (established). A listener (0A), a reversed row, another
// client's row, an IPv4 row in the IPv6 table or an unparseable uid or port gives no owner.
TEST(SocketTables, OnlyTheServerEndOfOurConnectionCounts) {
  const struct {
    std::string name;
    std::string table;
    bool ipv6;
    std::optional<std::uint32_t> owner;
  } cases[] = {
      {"the server end", line(kServer, kClient, "01", "1000"), false, 1000},
      {"after other sockets",
       line("0200007F:1F90", "00000000:0000", "0A", "1001") + line(kServer, kClient, "01", "1000"), false, 1000},
      {"our own end is not the server's", line(kClient, kServer, "01", "1000"), false, std::nullopt},
      {"a listener is not a connection", line(kServer, "00000000:0000", "0A", "1000"), false, std::nullopt},
      {"another client's connection", line(kServer, "0100007F:C351", "01", "1000"), false, std::nullopt},
      {"a server on every IPv6 address that took our IPv4 connection", line(kMappedServer, kMappedClient, "01", "1000"),
       true, 1000},
      {"IPv6 ::1 is another address", line("00000000000000000000000001000000:1F90", kMappedClient, "01", "1000"), true,
       std::nullopt},
      {"an IPv4 line in the IPv6 table is unreadable", line(kServer, kClient, "01", "1000"), true, std::nullopt},
      {"an unreadable owner", line(kServer, kClient, "01", "x"), false, std::nullopt},
      {"a bad port", line("0100007F:XYZ", kClient, "01", "1000"), false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(accepting_socket_owner_in_table(kConnection, std::string(kHeader) + c.table, c.ipv6), c.owner) << c.name;
  }
  // A server address given as a name rather than a numeric address cannot be matched against the
  // hex columns, so no owner is found even though the row fits.
  TcpConnection unreadable = kConnection;
  unreadable.server_address = "localhost";
  EXPECT_EQ(accepting_socket_owner_in_table(unreadable, line(kServer, kClient, "01", "1000"), false), std::nullopt);
}

// The folder is read as a /proc/net: its tcp and tcp6 files are both searched, and a missing file
// just contributes no match.
TEST(SocketTables, BothTablesAreAskedAndAMissingOneTellsNothing) {
  test::TempDir folder;
  const auto write = [&](const char* name, const std::string& lines) {
    std::ofstream(folder.path() / name) << kHeader << lines;
  };
  write("tcp", line(kServer, "00000000:0000", "0A", "1001"));
  // Only a listener in tcp and no tcp6 file: no row matches, and the missing file is not an error.
  EXPECT_EQ(accepting_socket_owner_in_tables(kConnection, folder.path()), std::nullopt) << "no tcp6 table";
  write("tcp6", line(kMappedServer, kMappedClient, "01", "1000"));
  EXPECT_EQ(accepting_socket_owner_in_tables(kConnection, folder.path()), 1000u);
  // With tcp removed, the owner is still found in tcp6 alone.
  std::filesystem::remove(folder.path() / "tcp");
  EXPECT_EQ(accepting_socket_owner_in_tables(kConnection, folder.path()), 1000u);
  EXPECT_EQ(accepting_socket_owner_in_tables(kConnection, folder.path() / "absent"), std::nullopt);
}

// A connection from this process to a listener of 127.0.0.1, and its two
// ends as the program sees them.
struct Connected {
  FileDescriptor socket;
  TcpConnection ends;
};

// Opens an IPv4 socket to the loopback port and records both ends as text address plus host-order
// port. Returns nullopt if connect or getsockname fails.
std::optional<Connected> connect_to(std::uint16_t port) {
  Connected connected{FileDescriptor(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), {}};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(connected.socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return std::nullopt;
  // The kernel picks our port at connect time, so it is read back to know our end of the
  // connection.
  sockaddr_in ours{};
  socklen_t size = sizeof ours;
  if (::getsockname(connected.socket.get(), reinterpret_cast<sockaddr*>(&ours), &size) != 0) return std::nullopt;
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &ours.sin_addr, text, sizeof text);
  connected.ends = {text, ntohs(ours.sin_port), "127.0.0.1", port};
  return connected;
}

TEST(AcceptingSocket, AConnectionToOurOwnServerIsOurs) {
  const FileDescriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // Binding to port 0 lets the kernel choose a free port; getsockname below reads back which one.
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(::listen(listener.get(), 1), 0);
  ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size), 0);
  const auto connected = connect_to(ntohs(address.sin_port));
  ASSERT_TRUE(connected);
  // The accepted socket is kept open to the end of the test, so the server side of the connection
  // exists while the owner is looked up.
  const FileDescriptor accepted(::accept(listener.get(), nullptr, nullptr));
  ASSERT_GE(accepted.get(), 0);

  // The live lookup and a read of the real /proc/net tables must agree, and both must give our
  // effective uid.
  EXPECT_EQ(accepting_socket_owner(connected->ends), ::geteuid());
  EXPECT_EQ(accepting_socket_owner_in_tables(connected->ends, "/proc/net"), ::geteuid());
  EXPECT_TRUE(accepted_by_our_user(connected->ends));

  // Another connection of the same ends is none of ours.
  TcpConnection other = connected->ends;
  // Only the client port changes, so these ends describe a connection no socket has, and no owner
  // is found.
  ++other.client_port;
  EXPECT_EQ(accepting_socket_owner(other), std::nullopt);
  EXPECT_FALSE(accepted_by_our_user(other));
}

TEST(AcceptingSocket, AConnectionThatAnotherUserAcceptedIsTheirs) {
  // Running a listener as kThrowAwayUid needs root; otherwise the test is skipped.
  if (!test::ForeignListener::possible()) GTEST_SKIP() << "only root can listen as another user";
  test::ForeignListener foreign;
  ASSERT_TRUE(foreign.port().has_value());
  const auto connected = connect_to(*foreign.port());
  ASSERT_TRUE(connected);
  ASSERT_TRUE(foreign.was_connected());  // the foreign program accepted it

  // The owner found is the foreign uid, so the connection does not count as our user's.
  EXPECT_EQ(accepting_socket_owner(connected->ends), test::kThrowAwayUid);
  EXPECT_EQ(accepting_socket_owner_in_tables(connected->ends, "/proc/net"), test::kThrowAwayUid);
  EXPECT_FALSE(accepted_by_our_user(connected->ends));
}

}  // namespace
}  // namespace fairwind
