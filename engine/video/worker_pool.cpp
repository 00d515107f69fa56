#include "engine/video/worker_pool.h"

#include <system_error>

namespace quorlane {

WorkerPool::WorkerPool(int32_t threads) {
  const int32_t wanted = threads > 0 ? threads : coreCount();
  for (int32_t participant = 1; participant < wanted; ++participant) {
    try {
      threads_.emplace_back([this, participant] { workerLoop(participant); });
    } catch (const std::system_error&) {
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

}  // namespace quorlane
