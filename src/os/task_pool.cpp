/*
 * Runs queued tasks on worker threads in order of due time. spawn_after pushes a task under the
 * mutex and may add a worker, each worker's work() loop takes the earliest due task, and
 * shutdown() sets stopping_, empties the queue and joins the workers. idle_ counts workers not
 * running a task, and it is what decides whether a spawn needs a new thread.
 */
#include "os/task_pool.hpp"

#include <algorithm>
#include <exception>

#include "log/log.hpp"

namespace fairwind {

// max_workers_ is never below `workers`, so TaskPool(8, 4) starts 8 threads and never grows past
// 8.
TaskPool::TaskPool(std::size_t workers, std::size_t max_workers) : max_workers_(std::max(workers, max_workers)) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < workers; ++i) add_worker_locked();
}

// Counted idle from the start, so a burst of spawns does not start more
// workers than it needs while new threads are still starting.
void TaskPool::add_worker_locked() {
  ++idle_;
  workers_.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() { shutdown(); }

void TaskPool::spawn(std::function<void()> fn) { spawn_after(std::chrono::milliseconds(0), std::move(fn)); }

void TaskPool::spawn_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    // seq_ breaks ties between equal due times, so tasks due at the same instant run in the order
    // they were spawned.
    queue_.push({std::chrono::steady_clock::now() + delay, seq_++, std::move(fn)});
    // A worker is added only when queued tasks outnumber idle workers: with 2 idle and a third
    // task queued, 2 < 3 starts one more.
    if (idle_ < queue_.size() && workers_.size() < max_workers_) add_worker_locked();
  }
  // Every waiting worker re-reads the earliest due time.
  wake_.notify_all();
}

void TaskPool::shutdown() {
  {
    std::lock_guard lock(mutex_);
    // A later call, such as the destructor's after an explicit shutdown(), finds the workers
    // already joined and returns.
    if (stopping_ && workers_.empty()) return;
    stopping_ = true;
    queue_ = {};
  }
  wake_.notify_all();
  // A task that calls shutdown() runs on a worker, which cannot join itself, so that one thread is
  // detached instead.
  for (auto& worker : workers_)
    if (worker.joinable() && worker.get_id() != std::this_thread::get_id())
      worker.join();
    else if (worker.joinable())
      worker.detach();
  workers_.clear();
}

void TaskPool::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (stopping_) {
      --idle_;
      return;
    }
    if (queue_.empty()) {
      wake_.wait(lock);
      continue;
    }
    if (queue_.top().due > std::chrono::steady_clock::now()) {
      const auto due = queue_.top().due;
      wake_.wait_until(lock, due);
      continue;
    }
    // top() is const, and the task is popped right after, so moving its function out leaves no
    // emptied task in the queue.
    auto fn = std::move(const_cast<Task&>(queue_.top()).fn);
    queue_.pop();
    // idle_ drops before the lock is released, so a spawn made meanwhile sees this worker as busy
    // and may add another.
    --idle_;
    lock.unlock();
    try {
      fn();
    } catch (const std::exception& e) {
      log::error("fairwind_desktop", "background task failed: {}", e.what());
    } catch (...) {
      log::error("fairwind_desktop", "background task failed");
    }
    lock.lock();
    ++idle_;
  }
}

}  // namespace fairwind
