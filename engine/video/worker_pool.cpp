#include "engine/video/worker_pool.h"

#include <algorithm>
#include <exception>

namespace quorlane {

WorkerPool::WorkerPool(int32_t threads) {
  const int32_t wanted = threads > 0 ? threads : coreCount();
  for (int32_t participant = 1; participant < wanted; ++participant) {
    try {
      threads_.emplace_back([this, participant] { workerLoop(participant); });
    } catch (const std::exception&) {  // no thread or no memory for it: fewer threads
      break;
    }
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

int32_t WorkerPool::coreCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? static_cast<int32_t>(cores) : 1;
}

void WorkerPool::runErased(int32_t count, void* task, Trampoline trampoline) {
  if (count <= 0) return;
  if (threads_.empty() || count == 1) {
    for (int32_t index = 0; index < count; ++index) trampoline(task, index, 0);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = task;
    trampoline_ = trampoline;
    count_ = count;
    next_ = 0;
    finished_ = 0;
    ++step_;
  }
  wake_.notify_all();
  takeTasks(0);
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return finished_ == count_; });
}

void WorkerPool::workerLoop(int32_t participant) {
  uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || step_ != seen; });
    if (stopping_) return;
    seen = step_;
    lock.unlock();
    takeTasks(participant);
    lock.lock();
  }
}

void WorkerPool::takeTasks(int32_t participant) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (next_ < count_) {
    const int32_t index = next_++;
    void* const task = task_;
    const Trampoline trampoline = trampoline_;
    lock.unlock();
    trampoline(task, index, participant);
    lock.lock();
    if (++finished_ == count_) done_.notify_one();
  }
}

void RowProgress::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::fill(finished_.begin(), finished_.end(), 0);
  done_ = 0;
  state_.store(0, std::memory_order_relaxed);
}

void RowProgress::finish(int32_t row) {
  std::lock_guard<std::mutex> lock(mutex_);
  finished_[static_cast<size_t>(row)] = 1;
  const int32_t before = done_;
  while (done_ < static_cast<int32_t>(finished_.size()) && finished_[static_cast<size_t>(done_)]) ++done_;
  if (done_ != before) publish(done_ | (state_.load(std::memory_order_relaxed) & kAbandoned));
}

void RowProgress::abandon() {
  std::lock_guard<std::mutex> lock(mutex_);
  publish(done_ | kAbandoned);
}

void RowProgress::publish(int32_t state) {
  state_.store(state, std::memory_order_release);
  state_.notify_all();
}

}  // namespace quorlane
