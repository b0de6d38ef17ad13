// A small pool of worker threads with timers: each command invocation and
// each delayed step ("150 ms later") is one task on it. Tasks may block for
// the length of a request, so the pool keeps one idle worker for every task
// waiting (timers included) and starts another worker when it lacks one, up
// to a limit: a slow request never delays a timer or another command.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace fairwind {

class TaskPool {
 public:
  explicit TaskPool(std::size_t workers = 4, std::size_t max_workers = 64);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void spawn(std::function<void()> fn);
  void spawn_after(std::chrono::milliseconds delay, std::function<void()> fn);

  // Stops taking work; queued tasks that have not started are dropped.
  void shutdown();

 private:
  struct Task {
    std::chrono::steady_clock::time_point due;
    std::uint64_t seq;
    std::function<void()> fn;
    bool operator>(const Task& other) const { return due != other.due ? due > other.due : seq > other.seq; }
  };
  void work();
  void add_worker_locked();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::priority_queue<Task, std::vector<Task>, std::greater<>> queue_;
  std::uint64_t seq_ = 0;
  bool stopping_ = false;
  std::size_t idle_ = 0;  // workers not running a task
  std::size_t max_workers_;
  std::vector<std::thread> workers_;
};

}  // namespace fairwind
