// The owner check of a new connection to the client or the game: the socket
// that accepted a real loopback connection of this process, looked up through
// the kernel's socket diagnostics (what the program does), beside the socket
// tables read whole (its fall-back, and what it did before every request),
// with no other connections and with 2,000 more on the machine.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "os/file_descriptor.hpp"
#include "os/socket_owner.hpp"

namespace {

using fairwind::FileDescriptor;
using fairwind::TcpConnection;

// A listener of 127.0.0.1 with `count` accepted connections; the first one's
// ends are what the check is asked about.
class Connections {
 public:
  explicit Connections(int count) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_.get(), 4096) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    for (int i = 0; i < count; ++i) {
      FileDescriptor client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
      FileDescriptor server(::accept(listener_.get(), nullptr, nullptr));
      if (i == 0) {
        sockaddr_in ours{};
        socklen_t ours_size = sizeof ours;
        ::getsockname(client.get(), reinterpret_cast<sockaddr*>(&ours), &ours_size);
        first_ = {"127.0.0.1", ntohs(ours.sin_port), "127.0.0.1", ntohs(address.sin_port)};
      }
      ends_.push_back(std::move(client));
      ends_.push_back(std::move(server));
    }
  }
  const TcpConnection& first() const { return first_; }

 private:
  FileDescriptor listener_{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  std::vector<FileDescriptor> ends_;
  TcpConnection first_;
};

void BM_OwnerBySocketDiagnostics(benchmark::State& state) {
  const Connections connections(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(fairwind::accepting_socket_owner(connections.first()));
  if (fairwind::accepting_socket_owner(connections.first()) != ::geteuid()) state.SkipWithError("owner not found");
}
BENCHMARK(BM_OwnerBySocketDiagnostics)->Arg(1)->Arg(2000)->ArgName("connections");

void BM_OwnerInWholeTables(benchmark::State& state) {
  const Connections connections(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(fairwind::accepting_socket_owner_in_tables(connections.first(), "/proc/net"));
  if (fairwind::accepting_socket_owner_in_tables(connections.first(), "/proc/net") != ::geteuid())
    state.SkipWithError("owner not found");
}
BENCHMARK(BM_OwnerInWholeTables)->Arg(1)->Arg(2000)->ArgName("connections");

}  // namespace
