#include "os/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "os/errno_text.hpp"
#include "os/private_folder.hpp"

namespace fairwind {
namespace {

constexpr std::string_view kWake = "wake\n";
constexpr std::string_view kTaken = "ok\n";
constexpr int kAnswerLimitMs = 5000;
constexpr int kConnectAttempts = 20;
// A later start says its word at once; a peer that keeps silent is dropped
// after this, and only so many wait at a time, the oldest going first.
constexpr auto kPeerLimit = std::chrono::milliseconds(1000);
constexpr std::size_t kMaxWaitingPeers = 8;
constexpr auto kConnectPause = std::chrono::milliseconds(100);

std::string system_error(std::string_view what) { return std::string(what) + ": " + errno_text(errno); }

std::expected<sockaddr_un, std::string> address_of(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) return std::unexpected("the runtime folder's path is too long");
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// Waits until `fd` can be read or `ms` have passed.
bool readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  int n = 0;
  do n = ::poll(&p, 1, ms);
  while (n < 0 && errno == EINTR);
  return n > 0;
}

bool send_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const auto n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads one short message; nothing longer than a request is taken.
std::string read_message(int fd, int ms) {
  std::string text;
  char buffer[16];
  while (text.size() < sizeof buffer && !text.ends_with('\n') && readable(fd, ms)) {
    const auto n = ::recv(fd, buffer, sizeof buffer - text.size(), 0);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// Only a program of the same user may wake this one.
bool same_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

}  // namespace

std::expected<std::unique_ptr<SingleInstance>, std::string> SingleInstance::claim(const std::filesystem::path& folder) {
  // Another user's folder, or a link, would let them lock the player out or
  // have the lock opened through a link.
  if (auto made = make_private_folder(folder); !made) return std::unexpected(made.error());

  std::unique_ptr<SingleInstance> instance(new SingleInstance());
  instance->socket_path_ = folder / "instance.sock";
  const auto lock_path = folder / "instance.lock";
  auto lock = open_private_file(lock_path, O_RDWR, true);
  if (!lock) return std::unexpected(lock.error());
  instance->lock_ = FileDescriptor(*lock);
  if (::flock(instance->lock_.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return instance;  // another copy holds it
    return std::unexpected(system_error("cannot lock " + lock_path.string()));
  }

  // The lock is ours: a socket left by a copy that crashed is stale.
  auto address = address_of(instance->socket_path_);
  if (!address) return std::unexpected(address.error());
  ::unlink(instance->socket_path_.c_str());
  FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.get() < 0) return std::unexpected(system_error("cannot make a socket"));
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(listener.get(), 8) != 0)
    return std::unexpected(system_error("cannot listen at " + instance->socket_path_.string()));
  instance->listener_ = std::move(listener);
  return instance;
}

SingleInstance::~SingleInstance() {
  if (stop_.get() >= 0) {
    const std::uint64_t one = 1;
    (void)!::write(stop_.get(), &one, sizeof one);
  }
  if (serving_.joinable()) serving_.join();
  // The socket goes while the lock is still held (the lock closes with the
  // members), so it never removes a later copy's socket.
  if (listener_.get() >= 0) {
    (void)listener_.close();
    ::unlink(socket_path_.c_str());
  }
}

Status SingleInstance::wake_first() const {
  auto address = address_of(socket_path_);
  if (!address) return std::unexpected(address.error());
  // The first copy listens right after it has taken the lock; a start in
  // that moment tries again for a little while.
  for (int attempt = 0;; ++attempt) {
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return std::unexpected(system_error("cannot make a socket"));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
      const bool sent = send_all(fd.get(), kWake);
      const bool taken = sent && read_message(fd.get(), kAnswerLimitMs) == kTaken;
      if (taken) return {};
      return std::unexpected("the running copy did not answer");
    }
    const std::string why = system_error("cannot reach the running copy");
    (void)fd.close();
    if (attempt + 1 >= kConnectAttempts) return std::unexpected(why);
    std::this_thread::sleep_for(kConnectPause);
  }
}

void SingleInstance::serve(std::function<void()> on_wake) {
  if (!first() || serving_.joinable()) return;
  stop_ = FileDescriptor(::eventfd(0, EFD_CLOEXEC));
  if (stop_.get() < 0) return;
  serving_ = std::thread([this, on_wake = std::move(on_wake)] {
    using Clock = std::chrono::steady_clock;
    struct Peer {
      int fd;
      std::string said;
      Clock::time_point deadline;
    };
    std::vector<Peer> peers;
    const auto drop = [&](std::size_t at) {
      ::close(peers[at].fd);
      peers.erase(peers.begin() + static_cast<std::ptrdiff_t>(at));
    };
    while (true) {
      std::vector<pollfd> fds = {{stop_.get(), POLLIN, 0}, {listener_.get(), POLLIN, 0}};
      for (const auto& peer : peers) fds.push_back({peer.fd, POLLIN, 0});
      int wait_ms = -1;
      if (!peers.empty()) {
        const auto first = std::ranges::min(peers, {}, &Peer::deadline).deadline;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(first - Clock::now()).count();
        wait_ms = static_cast<int>(std::max<decltype(left)>(left, 0));
      }
      if (::poll(fds.data(), fds.size(), wait_ms) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[0].revents != 0) break;
      // Peers first: their places in `fds` follow the vector until it changes.
      for (std::size_t i = peers.size(); i-- > 0;) {
        if (fds[i + 2].revents == 0) continue;
        char buffer[16];
        const auto n = ::recv(peers[i].fd, buffer, sizeof buffer - peers[i].said.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n > 0) peers[i].said.append(buffer, static_cast<std::size_t>(n));
        const bool complete = peers[i].said.ends_with('\n') || peers[i].said.size() >= sizeof buffer;
        if (n > 0 && !complete) continue;
        if (peers[i].said == kWake) {
          on_wake();
          (void)send_all(peers[i].fd, kTaken);
        }
        drop(i);
      }
      if (fds[1].revents != 0) {
        const int peer = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (peer >= 0 && !same_user(peer)) {
          ::close(peer);
        } else if (peer >= 0) {
          if (peers.size() >= kMaxWaitingPeers) drop(0);
          peers.push_back({peer, {}, Clock::now() + kPeerLimit});
        }
      }
      const auto now = Clock::now();
      for (std::size_t i = peers.size(); i-- > 0;)
        if (peers[i].deadline <= now) drop(i);
    }
    for (const auto& peer : peers) ::close(peer.fd);
  });
}

}  // namespace fairwind
