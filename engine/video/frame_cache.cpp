#include "engine/video/frame_cache.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/video/chroma_filters.h"

namespace quorlane {

namespace {

bool allocate(std::vector<uint8_t>& buffer, size_t size) {
  try {
    buffer.assign(size, 0);
    return true;
  } catch (const std::bad_alloc&) {
    buffer = {};
    return false;
  }
}

// Columns from `used` to `width` repeat the last real sample of their row; rows from `usedRows` to
// `height` repeat the row above.
void padPlane(uint8_t* plane, int32_t width, int32_t height, int32_t used, int32_t usedRows) {
  if (used < width) {
    for (int32_t y = 0; y < usedRows; ++y) {
      uint8_t* row = plane + static_cast<size_t>(y) * width;
      std::memset(row + used, row[used - 1], static_cast<size_t>(width - used));
    }
  }
  for (int32_t y = usedRows; y < height; ++y) {
    std::memcpy(plane + static_cast<size_t>(y) * width, plane + static_cast<size_t>(y - 1) * width,
                static_cast<size_t>(width));
  }
}

}  // namespace

bool FrameCache::setup(JobContext& job, const FrameGeometry& geometry, int32_t first, int32_t gopSize,
                       dsp::KernelLevel level) {
  release();
  job_ = &job;
  geometry_ = geometry;
  first_ = first;
  gopSize_ = std::clamp(gopSize, 1, 32);
  const EncodeSettings& params = job.params;
  mpeg2_ = params.video.target > 1;
  progressiveFrame_ = params.video.progressive_frame != 0;
  luminanceOnly_ = params.luminanceOnly != 0;
  floatingPoint_ = params.referenceKernels != 0;
  matrix_ = dsp::colourMatrix(params.video.matrix_coefficients);
  coefficients_ = dsp::scaledCoefficients(matrix_);
  convertRow_ = dsp::colourKernels(level).convertRow;

  const DiagnosticSink& sink = job.diagnostics();
  const size_t lumaSize = static_cast<size_t>(geometry.width) * geometry.height;
  const size_t chromaSize = static_cast<size_t>(geometry.chrom_width) * geometry.chrom_height;
  try {
    entries_.resize(static_cast<size_t>(gopSize_) + 1);
  } catch (const std::bad_alloc&) {
    entries_ = {};
  }
  bool ok = entries_.size() == static_cast<size_t>(gopSize_) + 1;
  for (Entry& entry : entries_) {
    ok = ok && allocate(entry.y, lumaSize) && allocate(entry.cb, chromaSize) && allocate(entry.cr, chromaSize);
  }
  if (!ok) {
    sink.post("Could not allocate memory for picture buffers.");
    release();
    return false;
  }
  if (geometry.chroma_format != 3) {
    if (!allocate(u444_, lumaSize)) {
      sink.post("Could not allocate memory for u444.");
      release();
      return false;
    }
    if (!allocate(v444_, lumaSize)) {
      sink.post("Could not allocate memory for v444.");
      release();
      return false;
    }
  }
  if (geometry.chroma_format == 1) {
    const size_t halfSize = static_cast<size_t>(geometry.width / 2) * geometry.height;
    if (!allocate(u422_, halfSize)) {
      sink.post("Could not allocate memory for u422.");
      release();
      return false;
    }
    if (!allocate(v422_, halfSize)) {
      sink.post("Could not allocate memory for v422.");
      release();
      return false;
    }
  }
  if (!allocate(repeatBuffer_, static_cast<size_t>(geometry.vertical_size) * 4 * geometry.horizontal_size)) {
    sink.post("Cannot allocate memory for repeat buffer.");
    release();
    return false;
  }
  base_ = first - gopSize_ - 1;
  repeatUsesLeft_ = 0;
  repeatFirst_ = 0;
  repeatLast_ = -1;
  repeatPitch_ = 4 * geometry.horizontal_size;
  endFrame_ = 0;
  conversions_ = 0;
  return true;
}

void FrameCache::release() {
  entries_ = {};
  u444_ = {};
  v444_ = {};
  u422_ = {};
  v422_ = {};
  repeatBuffer_ = {};
  repeatUsesLeft_ = 0;
}

FrameRequest FrameCache::request(int32_t frame, const PicturePlanes& destination) {
  const int32_t n = gopSize_;
  if (frame < base_) {
    // Older than the window: the frame loop never goes back further than a group.
    job_->diagnostics().format("  Frame # %d is no longer held by the frame cache.", frame);
    return FrameRequest::Failed;
  }
  if (frame > base_ + n) {
    int32_t k = frame - n - base_;
    if (k > n + 1) {  // a jump past the whole window: only its last N + 1 frames are kept
      base_ += k - (n + 1);
      k = n + 1;
    }
    // One frame at a time: the oldest entry's planes move to the end and receive the next frame.
    // A failed conversion leaves its entry untouched, so the window is put back as it was.
    for (int32_t step = 0; step < k; ++step) {
      std::rotate(entries_.begin(), entries_.begin() + 1, entries_.end());
      ++base_;
      const FrameRequest result = convertFrame(base_ + n, entries_.back());
      if (result != FrameRequest::Ok) {
        std::rotate(entries_.rbegin(), entries_.rbegin() + 1, entries_.rend());
        --base_;
        return result;
      }
    }
  }
  copyToDestination(entries_[static_cast<size_t>(frame - base_)], destination);
  return FrameRequest::Ok;
}

FrameRequest FrameCache::fetchSourceFrame(int32_t frame, Pixels& pixels) {
  if (repeatUsesLeft_ > 0 && frame >= repeatFirst_ && frame <= repeatLast_) {
    pixels = {repeatBuffer_.data(), repeatPitch_};
    --repeatUsesLeft_;
    return FrameRequest::Ok;
  }
  SourceFrame source;
  FrameSource* frames = job_->sources.frames;
  int32_t result = frames != nullptr ? frames->fetchFrame(frame, source) : kSourceFailed;
  if (result == kSourceNoMoreVideo || result == kSourceNoMoreVideoAlt) {
    endFrame_ = frame;
    job_->diagnostics().format("   Video Encoding finished at frame # %d.", frame - 1);
    return FrameRequest::EndOfInput;
  }
  const int32_t rowBytes = 4 * geometry_.horizontal_size;
  if (result == kSourceOk && (source.pixels == nullptr || std::abs(source.pitch) < rowBytes)) {
    result = kSourceFailed;  // a frame that cannot hold the picture
  }
  if (result != kSourceOk) {
    job_->diagnostics().format("  Could not get frame # %d, error code %d.", frame, result);
    job_->reportProgress(-1);
    return FrameRequest::Failed;
  }
  if (source.repeatCount > 0) {
    repeatUsesLeft_ = source.repeatCount;
    repeatFirst_ = frame;
    repeatLast_ = frame + source.repeatCount - 1;
    repeatPitch_ = rowBytes;
    for (int32_t row = 0; row < geometry_.vertical_size; ++row) {
      std::memcpy(repeatBuffer_.data() + static_cast<size_t>(row) * rowBytes,
                  source.pixels + static_cast<ptrdiff_t>(row) * source.pitch, static_cast<size_t>(rowBytes));
    }
  }
  pixels = {source.pixels, source.pitch};
  return FrameRequest::Ok;
}

FrameRequest FrameCache::convertFrame(int32_t frame, Entry& entry) {
  Pixels pixels;
  const FrameRequest fetched = fetchSourceFrame(frame, pixels);
  if (fetched != FrameRequest::Ok) return fetched;
  ++conversions_;

  const FrameGeometry& g = geometry_;
  const bool fullChroma = g.chroma_format == 3;
  uint8_t* u = fullChroma ? entry.cb.data() : u444_.data();
  uint8_t* v = fullChroma ? entry.cr.data() : v444_.data();
  convertColours(pixels, entry.y.data(), u, v);
  padPlane(entry.y.data(), g.width, g.height, g.horizontal_size, g.vertical_size);
  if (luminanceOnly_) return FrameRequest::Ok;

  padPlane(u, g.width, g.height, g.horizontal_size, g.vertical_size);
  padPlane(v, g.width, g.height, g.horizontal_size, g.vertical_size);
  if (g.chroma_format == 2) {
    filterHorizontal(u, entry.cb.data(), g.width, g.height, mpeg2_);
    filterHorizontal(v, entry.cr.data(), g.width, g.height, mpeg2_);
  } else if (g.chroma_format == 1) {
    const auto filterVertical = progressiveFrame_ ? filterVerticalProgressive : filterVerticalInterlaced;
    filterHorizontal(u, u422_.data(), g.width, g.height, mpeg2_);
    filterHorizontal(v, v422_.data(), g.width, g.height, mpeg2_);
    filterVertical(u422_.data(), entry.cb.data(), g.width / 2, g.height);
    filterVertical(v422_.data(), entry.cr.data(), g.width / 2, g.height);
  }
  return FrameRequest::Ok;
}

void FrameCache::convertColours(const Pixels& pixels, uint8_t* y, uint8_t* u, uint8_t* v) {
  const FrameGeometry& g = geometry_;
  for (int32_t row = 0; row < g.vertical_size; ++row) {
    // Rows arrive bottom row first.
    const uint8_t* source = pixels.data + static_cast<ptrdiff_t>(g.vertical_size - 1 - row) * pixels.pitch;
    const size_t offset = static_cast<size_t>(row) * g.width;
    if (floatingPoint_) {
      dsp::convertRowFloat(source, g.horizontal_size, matrix_, y + offset, u + offset, v + offset);
    } else {
      convertRow_(source, g.horizontal_size, coefficients_, y + offset, u + offset, v + offset);
    }
  }
}

void FrameCache::copyToDestination(const Entry& entry, const PicturePlanes& destination) const {
  std::memcpy(destination.y, entry.y.data(), entry.y.size());
  if (luminanceOnly_) {
    std::memset(destination.cb, 128, entry.cb.size());
    std::memset(destination.cr, 128, entry.cr.size());
  } else {
    std::memcpy(destination.cb, entry.cb.data(), entry.cb.size());
    std::memcpy(destination.cr, entry.cr.data(), entry.cr.size());
  }
}

}  // namespace quorlane
