#include "engine/video/frame_cache.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "engine/video/chroma_filters.h"

namespace quorlane {

namespace {

// Rows are converted and filtered in bands of this many rows, one band per task.
constexpr int32_t kBandRows = 16;

int32_t bandCount(int32_t rows) { return (rows + kBandRows - 1) / kBandRows; }

// Calls work(firstRow, endRow) for the bands of rows, spread over the pool, or one after the
// other on the calling thread without one.
template <class Work>
void forEachBand(WorkerPool* pool, int32_t rows, Work&& work) {
  auto band = [&](int32_t index, int32_t) { work(index * kBandRows, std::min(rows, (index + 1) * kBandRows)); };
  if (pool != nullptr) {
    pool->run(bandCount(rows), band);
  } else {
    for (int32_t index = 0; index < bandCount(rows); ++index) band(index, 0);
  }
}

// Columns from `used` to `width` repeat the last real sample of their row.
void padRight(uint8_t* row, int32_t width, int32_t used) {
  if (used < width) std::memset(row + used, row[used - 1], static_cast<size_t>(width - used));
}

// Rows from `usedRows` to `height` repeat the row above.
void padBelow(uint8_t* plane, int32_t width, int32_t height, int32_t usedRows) {
  for (int32_t y = usedRows; y < height; ++y) {
    std::memcpy(plane + static_cast<size_t>(y) * width, plane + static_cast<size_t>(y - 1) * width,
                static_cast<size_t>(width));
  }
}

// A plane of width x height samples into one of planeWidth x planeHeight, padded right and below.
void copyPadded(const uint8_t* source, int32_t pitch, int32_t width, int32_t height, uint8_t* plane,
                int32_t planeWidth, int32_t planeHeight) {
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = plane + static_cast<size_t>(y) * planeWidth;
    std::memcpy(row, source + static_cast<ptrdiff_t>(y) * pitch, static_cast<size_t>(width));
    padRight(row, planeWidth, width);
  }
  padBelow(plane, planeWidth, planeHeight, height);
}

void copyEntry(const ConvertedFrame& from, ConvertedFrame& to) {
  std::copy(from.y.begin(), from.y.end(), to.y.begin());
  std::copy(from.cb.begin(), from.cb.end(), to.cb.begin());
  std::copy(from.cr.begin(), from.cr.end(), to.cr.begin());
}

}  // namespace

bool FrameCache::setup(JobContext& job, const FrameGeometry& geometry, int32_t first, int32_t gopSize,
                       dsp::KernelLevel level, WorkerPool& pool) {
  release();
  job_ = &job;
  pool_ = &pool;
  geometry_ = geometry;
  first_ = first;
  gopSize_ = std::clamp(gopSize, 1, 32);
  const EncodeSettings& params = job.params;
  mpeg2_ = params.video.target > 1;
  progressiveFrame_ = params.video.progressive_frame != 0;
  luminanceOnly_ = params.luminanceOnly != 0;
  floatingPoint_ = params.referenceKernels != 0;
  matrix_ = dsp::colourMatrix(params.video.matrix_coefficients);
  // The high-quality mode scales to the exact video range (white 235, not 234).
  coefficients_ = dsp::scaledCoefficients(matrix_, job.options.qualityMode ? dsp::kExactRangeGain : 1.0);
  kernels_ = &dsp::colourKernels(level);
  planesWanted_ = job.options.qualityMode != 0 && geometry.chroma_format == 1;
  planesTaken_.reset();

  const DiagnosticSink& sink = job.diagnostics();
  const size_t lumaSize = static_cast<size_t>(geometry.width) * geometry.height;
  try {
    entries_.resize(static_cast<size_t>(gopSize_) + 1);
  } catch (const std::bad_alloc&) {
    entries_ = {};
  }
  bool ok = entries_.size() == static_cast<size_t>(gopSize_) + 1;
  for (Entry& entry : entries_) ok = ok && allocateEntry(entry);
  if (!ok) {
    sink.post("Could not allocate memory for picture buffers.");
    release();
    return false;
  }
  if (geometry.chroma_format != 3) {
    if (!allocateZeroed(u444_, lumaSize)) {
      sink.post("Could not allocate memory for u444.");
      release();
      return false;
    }
    if (!allocateZeroed(v444_, lumaSize)) {
      sink.post("Could not allocate memory for v444.");
      release();
      return false;
    }
  }
  if (geometry.chroma_format == 1) {
    const size_t halfSize = static_cast<size_t>(geometry.width / 2) * geometry.height;
    if (!allocateZeroed(u422_, halfSize)) {
      sink.post("Could not allocate memory for u422.");
      release();
      return false;
    }
    if (!allocateZeroed(v422_, halfSize)) {
      sink.post("Could not allocate memory for v422.");
      release();
      return false;
    }
  }
  if (!allocateZeroed(repeatBuffer_, static_cast<size_t>(geometry.vertical_size) * 4 * geometry.horizontal_size)) {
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

bool FrameCache::allocateEntry(Entry& entry) const {
  const size_t lumaSize = static_cast<size_t>(geometry_.width) * geometry_.height;
  const size_t chromaSize = static_cast<size_t>(geometry_.chrom_width) * geometry_.chrom_height;
  return allocateZeroed(entry.y, lumaSize) && allocateZeroed(entry.cb, chromaSize) && allocateZeroed(entry.cr, chromaSize);
}

void FrameCache::startPrefetch(int32_t lastFrame, int32_t depth) {
  const int32_t next = base_ + gopSize_ + 1;  // the frame the window takes in next
  if (prefetcher_ || entries_.empty() || lastFrame < next) return;
  std::vector<Entry> slots;
  try {
    slots.resize(static_cast<size_t>(std::max(depth, 1)));
  } catch (const std::bad_alloc&) {
    return;
  }
  for (Entry& slot : slots) {
    if (!allocateEntry(slot)) return;
  }
  JobContext* job = job_;
  try {
    prefetcher_ = std::make_unique<FramePrefetcher>(
        next, lastFrame, std::move(slots),
        [this](int32_t frame, Entry& entry) { return produceFrame(frame, entry, nullptr); },
        [job] { return !job->abortPending(); });
  } catch (const std::exception&) {
    prefetcher_.reset();  // no thread: the frames are fetched when requested
  }
}

void FrameCache::release() {
  prefetcher_.reset();
  entries_ = {};
  u444_ = {};
  v444_ = {};
  u422_ = {};
  v422_ = {};
  repeatBuffer_ = {};
  repeatEntry_ = {};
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
      const FrameRequest result = obtainFrame(base_ + n, entries_.back());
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

FrameRequest FrameCache::obtainFrame(int32_t frame, Entry& entry) {
  std::optional<int32_t> code;
  if (prefetcher_) {
    code = prefetcher_->take(frame, entry);
    // Out of turn, or past where prefetching ended: from here on the frames are fetched here.
    if (!code) prefetcher_.reset();
  }
  if (!code) code = produceFrame(frame, entry, pool_);
  if (*code == kSourceNoMoreVideo || *code == kSourceNoMoreVideoAlt) {
    endFrame_ = frame;
    job_->diagnostics().format("   Video Encoding finished at frame # %d.", frame - 1);
    return FrameRequest::EndOfInput;
  }
  if (*code != kSourceOk) {
    job_->diagnostics().format("  Could not get frame # %d, error code %d.", frame, *code);
    job_->reportProgress(-1);
    return FrameRequest::Failed;
  }
  ++conversions_;
  return FrameRequest::Ok;
}

bool FrameCache::takeRepeat(int32_t frame) {
  if (repeatUsesLeft_ <= 0 || frame < repeatFirst_ || frame > repeatLast_) return false;
  --repeatUsesLeft_;
  return true;
}

void FrameCache::noteRepeat(int32_t frame, int32_t count) {
  repeatUsesLeft_ = count;
  repeatFirst_ = frame;
  repeatLast_ = frame + count - 1;
}

int32_t FrameCache::fetchSourceFrame(int32_t frame, Pixels& pixels) {
  if (takeRepeat(frame)) {
    pixels = {repeatBuffer_.data(), repeatPitch_};
    return kSourceOk;
  }
  SourceFrame source;
  FrameSource* frames = job_->sources.frames;
  const int32_t result = frames != nullptr ? frames->fetchFrame(frame, source) : kSourceFailed;
  if (result != kSourceOk) return result;
  const int32_t rowBytes = 4 * geometry_.horizontal_size;
  if (source.pixels == nullptr || std::abs(source.pitch) < rowBytes) {
    return kSourceFailed;  // a frame that cannot hold the picture
  }
  if (source.repeatCount > 0) {
    noteRepeat(frame, source.repeatCount);
    repeatPitch_ = rowBytes;
    for (int32_t row = 0; row < geometry_.vertical_size; ++row) {
      std::memcpy(repeatBuffer_.data() + static_cast<size_t>(row) * rowBytes,
                  source.pixels + static_cast<ptrdiff_t>(row) * source.pitch, static_cast<size_t>(rowBytes));
    }
  }
  pixels = {source.pixels, source.pitch};
  return kSourceOk;
}

bool FrameCache::takesPlanes() {
  if (!planesTaken_) {
    FrameSource* frames = job_->sources.frames;
    // The repeat copy's memory first: without it the frames come as 32-bit pictures.
    planesTaken_ = planesWanted_ && frames != nullptr && allocateEntry(repeatEntry_) &&
                   frames->offerPlanes(mpeg2_ ? ChromaSiting::Left : ChromaSiting::Centred);
    if (!*planesTaken_) repeatEntry_ = {};
  }
  return *planesTaken_;
}

int32_t FrameCache::producePlanes(int32_t frame, Entry& entry) {
  if (takeRepeat(frame)) {
    copyEntry(repeatEntry_, entry);
    return kSourceOk;
  }
  SourcePlanes planes;
  const int32_t result = job_->sources.frames->fetchPlanes(frame, planes);
  if (result != kSourceOk) return result;
  const FrameGeometry& g = geometry_;
  const int32_t chromaWidth = (g.horizontal_size + 1) / 2;
  const int32_t chromaHeight = (g.vertical_size + 1) / 2;
  const int32_t widths[3] = {g.horizontal_size, chromaWidth, chromaWidth};
  for (int32_t plane = 0; plane < 3; ++plane) {
    if (planes.data[plane] == nullptr || planes.pitch[plane] < widths[plane]) {
      return kSourceFailed;  // planes that cannot hold the picture
    }
  }
  copyPadded(planes.data[0], planes.pitch[0], g.horizontal_size, g.vertical_size, entry.y.data(), g.width, g.height);
  if (!luminanceOnly_) {
    copyPadded(planes.data[1], planes.pitch[1], chromaWidth, chromaHeight, entry.cb.data(), g.chrom_width,
               g.chrom_height);
    copyPadded(planes.data[2], planes.pitch[2], chromaWidth, chromaHeight, entry.cr.data(), g.chrom_width,
               g.chrom_height);
  }
  if (planes.repeatCount > 0) {
    noteRepeat(frame, planes.repeatCount);
    copyEntry(entry, repeatEntry_);
  }
  return kSourceOk;
}

int32_t FrameCache::produceFrame(int32_t frame, Entry& entry, WorkerPool* pool) {
  if (takesPlanes()) return producePlanes(frame, entry);
  Pixels pixels;
  const int32_t fetched = fetchSourceFrame(frame, pixels);
  if (fetched != kSourceOk) return fetched;

  const FrameGeometry& g = geometry_;
  const bool fullChroma = g.chroma_format == 3;
  uint8_t* y = entry.y.data();
  uint8_t* u = fullChroma ? entry.cb.data() : u444_.data();
  uint8_t* v = fullChroma ? entry.cr.data() : v444_.data();
  forEachBand(pool, g.vertical_size,
              [&](int32_t firstRow, int32_t endRow) { convertRows(pixels, firstRow, endRow, y, u, v); });
  padBelow(y, g.width, g.height, g.vertical_size);
  if (luminanceOnly_) return kSourceOk;
  padBelow(u, g.width, g.height, g.vertical_size);
  padBelow(v, g.width, g.height, g.vertical_size);
  decimateChroma(u, v, entry, pool);
  return kSourceOk;
}

void FrameCache::convertRows(const Pixels& pixels, int32_t firstRow, int32_t endRow, uint8_t* y, uint8_t* u,
                             uint8_t* v) const {
  const FrameGeometry& g = geometry_;
  for (int32_t row = firstRow; row < endRow; ++row) {
    // Rows arrive bottom row first.
    const uint8_t* source = pixels.data + static_cast<ptrdiff_t>(g.vertical_size - 1 - row) * pixels.pitch;
    const size_t offset = static_cast<size_t>(row) * g.width;
    if (floatingPoint_) {
      dsp::convertRowFloat(source, g.horizontal_size, matrix_, y + offset, u + offset, v + offset);
    } else {
      kernels_->convertRow(source, g.horizontal_size, coefficients_, y + offset, u + offset, v + offset);
    }
    padRight(y + offset, g.width, g.horizontal_size);
    if (!luminanceOnly_) {
      padRight(u + offset, g.width, g.horizontal_size);
      padRight(v + offset, g.width, g.horizontal_size);
    }
  }
}

void FrameCache::decimateChroma(const uint8_t* u, const uint8_t* v, Entry& entry, WorkerPool* pool) {
  const FrameGeometry& g = geometry_;
  if (g.chroma_format == 3) return;
  const int32_t half = g.width / 2;
  // 4:2:2 filters straight into the entry; 4:2:0 through u422 and v422.
  uint8_t* uHalf = g.chroma_format == 2 ? entry.cb.data() : u422_.data();
  uint8_t* vHalf = g.chroma_format == 2 ? entry.cr.data() : v422_.data();
  forEachBand(pool, g.height, [&](int32_t firstRow, int32_t endRow) {
    const size_t in = static_cast<size_t>(firstRow) * g.width, out = static_cast<size_t>(firstRow) * half;
    filterHorizontal(u + in, uHalf + out, g.width, endRow - firstRow, mpeg2_, *kernels_);
    filterHorizontal(v + in, vHalf + out, g.width, endRow - firstRow, mpeg2_, *kernels_);
  });
  if (g.chroma_format != 1) return;
  const auto filterVertical = progressiveFrame_ ? filterVerticalProgressive : filterVerticalInterlaced;
  forEachBand(pool, g.chrom_height, [&](int32_t firstRow, int32_t endRow) {
    filterVertical(uHalf, entry.cb.data(), half, g.height, firstRow, endRow, *kernels_);
    filterVertical(vHalf, entry.cr.data(), half, g.height, firstRow, endRow, *kernels_);
  });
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
