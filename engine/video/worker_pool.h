#pragma once
// The threads of one encoding job. A parallel step hands the pool a number of independent tasks
// (typically one per macroblock row); the pool's threads and the calling thread take them one at a
// time until none is left, and run() returns when all are done. Tasks learn which participant runs
// them, so that each participant can use scratch memory of its own.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace quorlane {

class WorkerPool {
 public:
  // threads: participants in all, the calling thread included; 0 means one per processor core.
  // When the system refuses a thread the pool makes do with those it got.
  explicit WorkerPool(int32_t threads = 1);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Participants, the calling thread included (at least 1).
  int32_t size() const { return static_cast<int32_t>(threads_.size()) + 1; }

  // Calls task(index, participant) for every index in [0, count), participant in [0, size()),
  // and returns when every call has returned. Not reentrant: tasks do not call run().
  template <class Task>
  void run(int32_t count, Task&& task) {
    auto trampoline = [](void* t, int32_t index, int32_t participant) {
      (*static_cast<std::remove_reference_t<Task>*>(t))(index, participant);
    };
    runErased(count, &task, trampoline);
  }

  // The number of processor cores (at least 1).
  static int32_t coreCount();

 private:
  using Trampoline = void (*)(void* task, int32_t index, int32_t participant);

  void runErased(int32_t count, void* task, Trampoline trampoline);
  void workerLoop(int32_t participant);
  // Runs tasks of the current step until none is left.
  void takeTasks(int32_t participant);

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;  // a new step or the end
  std::condition_variable done_;  // the last task of a step finished
  uint64_t step_ = 0;             // counts the steps handed out
  bool stopping_ = false;
  // The current step (guarded by mutex_).
  void* task_ = nullptr;
  Trampoline trampoline_ = nullptr;
  int32_t count_ = 0;
  int32_t next_ = 0;      // the next index to hand out
  int32_t finished_ = 0;  // tasks returned
};

// Rows of a step that its tasks finish, in any order, and that other tasks of the same step wait
// for: a row counts as done once it and every row above it are finished.
class RowProgress {
 public:
  explicit RowProgress(int32_t rows) : finished_(static_cast<size_t>(rows), 0) {}
  RowProgress(const RowProgress&) = delete;
  RowProgress& operator=(const RowProgress&) = delete;

  // Forgets every row (between steps).
  void reset();
  void finish(int32_t row);
  // No further row will be finished.
  void abandon();
  // Waits until the row is done; false when the rows were abandoned before it.
  bool await(int32_t row) const {
    for (int32_t state = state_.load(std::memory_order_acquire);; state = state_.load(std::memory_order_acquire)) {
      if ((state & kRowsMask) > row) return true;
      if (state & kAbandoned) return false;
      state_.wait(state, std::memory_order_acquire);
    }
  }

 private:
  static constexpr int32_t kAbandoned = 1 << 30;
  static constexpr int32_t kRowsMask = kAbandoned - 1;

  void publish(int32_t state);

  std::mutex mutex_;
  std::vector<uint8_t> finished_;  // per row (guarded by mutex_)
  int32_t done_ = 0;               // rows done (guarded by mutex_)
  std::atomic<int32_t> state_{0};  // rows done, and the abandoned flag
};

}  // namespace quorlane
