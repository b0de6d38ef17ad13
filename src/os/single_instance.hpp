// One running copy of the program per user and identifier. The first start
// holds a lock in the user's runtime folder and listens beside it; a later
// start finds the lock taken, asks the first copy to come forward and ends.
// The lock is an open file's lock, so it goes with the process that held it,
// however that process ended.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "os/file_descriptor.hpp"
#include "os/status.hpp"

namespace fairwind {

class SingleInstance {
 public:
  // Claims the lock in `folder` (made, private to the user, when missing).
  // Fails when the folder or the lock cannot be used at all.
  [[nodiscard]] static std::expected<std::unique_ptr<SingleInstance>, std::string> claim(
      const std::filesystem::path& folder);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True for the copy that holds the lock.
  [[nodiscard]] bool first() const { return listener_.get() >= 0; }

  // A later copy: asks the first one to bring its window forward and waits
  // (a few seconds at most) until it has taken the request.
  [[nodiscard]] Status wake_first() const;

  // The first copy: calls `on_wake` on a thread of its own for every later
  // start, until this object goes away. Called once.
  void serve(std::function<void()> on_wake);

 private:
  SingleInstance() = default;

  std::filesystem::path socket_path_;
  FileDescriptor lock_;
  FileDescriptor listener_;
  FileDescriptor stop_;  // an eventfd that ends the serving thread
  std::thread serving_;
};

}  // namespace fairwind
