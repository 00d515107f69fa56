#pragma once
// Source frames fetched and converted ahead of the frame loop on a thread of its own.
//
// The producer is called on the prefetch thread strictly in frame order, one call at a time, for
// frames next .. last; production stops after the first frame whose source answer is not
// kSourceOk, when keepGoing answers false, and never runs more than `depth` frames ahead of the
// frames taken. The consumer takes the frames in the same order; a frame it asks for out of turn,
// or one that was not produced, is answered with nullopt, and the caller then stops the prefetcher
// and produces the frame itself. Everything the producer touches belongs to the prefetch thread
// from construction until stop() or destruction, which join it.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/video/zeroed_vector.h"

namespace quorlane {

// The planes of one converted frame (Y width x height; Cb, Cr chrom_width x chrom_height).
struct ConvertedFrame {
  ZeroedVector<uint8_t> y, cb, cr;
};

class FramePrefetcher {
 public:
  // Fills `into` with the frame and returns the source's answer (kSourceOk, or the code that
  // ended the input or failed; `into` is then left as it may be).
  using Producer = std::function<int32_t(int32_t frame, ConvertedFrame& into)>;
  using KeepGoing = std::function<bool()>;

  // Starts the thread; slots (one per frame held ahead, at least one) have the planes' sizes.
  // Throws std::system_error when the system refuses the thread.
  FramePrefetcher(int32_t next, int32_t last, std::vector<ConvertedFrame> slots, Producer produce,
                  KeepGoing keepGoing);
  ~FramePrefetcher();
  FramePrefetcher(const FramePrefetcher&) = delete;
  FramePrefetcher& operator=(const FramePrefetcher&) = delete;

  // Waits for the frame when it is the next in line: an Ok frame swaps planes with `into` (which
  // hands its buffers to the prefetcher), and the source's answer is returned.
  std::optional<int32_t> take(int32_t frame, ConvertedFrame& into);

  // Ends production after the frame in progress and joins the thread.
  void stop();

 private:
  struct Slot {
    ConvertedFrame planes;
    int32_t code = 0;
  };

  void produceFrames();
  Slot& slotOf(int32_t frame) { return slots_[static_cast<size_t>(frame - first_) % slots_.size()]; }

  const int32_t first_;
  const int32_t last_;
  std::vector<Slot> slots_;
  Producer produce_;
  KeepGoing keepGoing_;

  std::mutex mutex_;
  std::condition_variable produced_;  // a frame is ready, or production ended
  std::condition_variable taken_;     // a slot is free, or stop() was called
  int32_t nextProduced_;              // guarded by mutex_
  int32_t nextTaken_;                 // guarded by mutex_
  bool ended_ = false;                // no further frame will be produced (guarded by mutex_)
  bool stopping_ = false;             // guarded by mutex_
  std::thread thread_;                // last: started once the members above are set
};

}  // namespace quorlane
