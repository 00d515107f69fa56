#pragma once
// Input frame conversion: source frames (32-bit BGRx, bottom row first) to planar Y, Cb, Cr of the
// coded size, or in the high-quality mode 4:2:0 planes copied as the source offers them, kept in a
// window of N + 1 converted frames so that every frame is fetched from the FrameSource and
// converted exactly once per job, a repeated group of pictures included. With
// prefetching started, the frames after the window's are fetched and converted ahead on a thread of
// their own; the frame loop sees the same frames, messages and results as without.
//
// Interface notes (for the frame loop):
//  - setup() once per job after the geometry is known; it posts the allocation messages itself.
//  - request(F, planes) fills the planes (Y width x height, Cb/Cr chrom_width x chrom_height) with
//    frame F. On FrameRequest::EndOfInput the source has no frame F or later: "   Video Encoding
//    finished at frame # %d." has been posted and frameCountAtEnd() is the encoder's new frame
//    count (F - first). On FrameRequest::Failed the error message has been posted and progress -1
//    reported.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/job/job_context.h"
#include "engine/video/dsp/colour_kernels.h"
#include "engine/video/dsp/kernel_level.h"
#include "engine/video/frame_prefetcher.h"
#include "engine/video/picture.h"
#include "engine/video/worker_pool.h"

namespace quorlane {

enum class FrameRequest {
  Ok,
  EndOfInput,  // the source has no such frame: finish the stream (or fail at the first picture)
  Failed,      // the source reported an error
};

class FrameCache {
 public:
  FrameCache() = default;
  FrameCache(const FrameCache&) = delete;  // the prefetch thread works on this object
  FrameCache& operator=(const FrameCache&) = delete;

  // Allocates the N + 1 entries, the working planes and the repeat buffer; false (with the message
  // posted) when an allocation fails. first is the job's first frame number, gopSize is N. The
  // conversion shares bands of rows among the pool's threads.
  bool setup(JobContext& job, const FrameGeometry& geometry, int32_t first, int32_t gopSize,
             dsp::KernelLevel level, WorkerPool& pool);
  // After setup, before the first request: fetches and converts the coming frames up to lastFrame
  // (the job's last) on a thread of its own, at most depth frames ahead of the requests. Without
  // the memory or the thread for it, the frames are fetched when requested, as without the call.
  void startPrefetch(int32_t lastFrame, int32_t depth);
  // Stops prefetching and frees the buffers.
  void release();

  // Fills destination with source frame frame.
  FrameRequest request(int32_t frame, const PicturePlanes& destination);

  // After EndOfInput: the number of frames the source really holds from the first frame on.
  int32_t frameCountAtEnd() const { return endFrame_ - first_; }
  // Source frames converted so far in this job.
  int32_t conversions() const { return conversions_; }

 private:
  using Entry = ConvertedFrame;
  struct Pixels {
    const uint8_t* data = nullptr;  // bottom row of the picture
    int32_t pitch = 0;
  };

  // Frame into entry, from the prefetcher or converted here; posts what the source's answer calls for.
  FrameRequest obtainFrame(int32_t frame, Entry& entry);
  // Fetching and converting: the producer's part, on the prefetch thread while one runs. Bands of
  // rows are shared among the pool's threads, or all converted on the calling thread without one.
  // Returns the source's answer.
  int32_t produceFrame(int32_t frame, Entry& entry, WorkerPool* pool);
  int32_t fetchSourceFrame(int32_t frame, Pixels& pixels);
  // Whether this job's frames come as 4:2:0 planes: asked of the source once, at the first frame.
  bool takesPlanes();
  // The producer's part when planes are taken: copied and padded, no conversion.
  int32_t producePlanes(int32_t frame, Entry& entry);
  // True when frame lies in the range the source declared repeated; uses up one repeat.
  bool takeRepeat(int32_t frame);
  void noteRepeat(int32_t frame, int32_t count);
  // Picture rows firstRow .. endRow - 1, padded to the full width.
  void convertRows(const Pixels& pixels, int32_t firstRow, int32_t endRow, uint8_t* y, uint8_t* u, uint8_t* v) const;
  // The colour-difference planes filtered down to the entry's chroma format.
  void decimateChroma(const uint8_t* u, const uint8_t* v, Entry& entry, WorkerPool* pool);
  void copyToDestination(const Entry& entry, const PicturePlanes& destination) const;
  bool allocateEntry(Entry& entry) const;

  JobContext* job_ = nullptr;
  WorkerPool* pool_ = nullptr;
  FrameGeometry geometry_;
  int32_t first_ = 0;
  int32_t gopSize_ = 0;
  bool mpeg2_ = false;
  bool progressiveFrame_ = true;
  bool luminanceOnly_ = false;
  bool floatingPoint_ = false;
  dsp::ColourMatrix matrix_{};
  dsp::ColourCoefficients coefficients_{};
  const dsp::ColourKernels* kernels_ = nullptr;

  std::vector<Entry> entries_;  // entry e holds frame base_ + e
  int32_t base_ = 0;
  ZeroedVector<uint8_t> u444_, v444_, u422_, v422_;

  // Copy of the last frame the source declared repeated (rows of 4 * horizontal_size bytes).
  ZeroedVector<uint8_t> repeatBuffer_;
  int32_t repeatFirst_ = 0;
  int32_t repeatLast_ = -1;
  int32_t repeatUsesLeft_ = 0;
  int32_t repeatPitch_ = 0;

  bool planesWanted_ = false;          // high-quality mode, 4:2:0
  std::optional<bool> planesTaken_;    // decided at the first frame
  Entry repeatEntry_;                  // the repeated frame when planes are taken

  int32_t endFrame_ = 0;
  int32_t conversions_ = 0;

  // Last: stopped and joined before the state it produces with goes.
  std::unique_ptr<FramePrefetcher> prefetcher_;
};

}  // namespace quorlane
