#include "engine/video/encoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "engine/video/field_measure.h"
#include "engine/video/motion_cost.h"
#include "platform/cpu_features.h"

namespace quorlane {
namespace {

constexpr double kNoLimit = std::numeric_limits<double>::infinity();

// The stores a group reads before it writes them: the last anchor's reconstruction and source,
// which its I picture moves to the old roles. The other stores receive a source, a prediction or a
// reconstruction before anything reads them.
constexpr std::initializer_list<FrameRole> kGroupCarriedFrames = {kNewRefFrame, kNewOrgFrame};

bool mpeg2Syntax(const VideoSettings& v) { return usesMpeg2Syntax(v.target); }

}  // namespace

VideoEncoder::VideoEncoder(JobContext& job, const VideoEncoderOptions& options)
    : job_(job),
      options_(options),
      pool_(options.threads),
      settings_(job.params),
      video_(job.params.video),
      sink_(job.diagnostics()),
      geometry_(computeGeometry(video_, job.horizontal_size, job.vertical_size)),
      first_(job.firstFrame),
      frames_(job.frameCount),
      writer_(job.diagnostics()),
      headers_(writer_, video_, geometry_, matrices_, statistics_),
      rateControl_(video_, geometry_, statistics_, sink_, settings_.verbose != 0, job.options.qualityMode == 0,
                   job.options.qualityMode != 0),
      rdCosts_(job.options.qualityMode != 0 ? std::optional<RunLevelCosts>(mpeg2Syntax(video_)) : std::nullopt),
      context_{writer_, headers_, rateControl_, video_, geometry_, matrices_, kernels_, statistics_, sink_,
               settings_.verbose != 0, rdCosts_ ? &*rdCosts_ : nullptr},
      pictureEncoder_(context_, pool_) {
  // 3 means no pulldown, like 0; MPEG-1 has no field to carry the cadence (its pictures would play
  // at the 29.97 frames/s of the sequence header), so it codes the film frames as they are.
  if (video_.pulldown == 3 || !mpeg2Syntax(video_)) video_.pulldown = 0;
}

VideoEncoder::~VideoEncoder() { closeOffsetsFile(); }

// ---- Set-up ----

bool VideoEncoder::setUp() {
  if (!writer_.open(job_.videoStreamName)) return false;
  if (!loadQuantMatrices(settings_, matrices_, sink_)) return false;
  // The high-quality mode's own non-intra matrix replaces the built-in one, a file's stays.
  if (job_.options.qualityMode != 0 && settings_.nonIntraMatrixFile.empty())
    matrices_.nonIntra = kGentleNonIntraMatrix;
  writingOffsets_ = mpeg2Syntax(video_) && !video_.constantBitRate && video_.maxBitRate == 0;
  if (writingOffsets_ && !openOffsetsFile()) return false;
  groupRedo_ = !video_.constantBitRate && (video_.maxBitRate != 0 || video_.avgBitRate != 0 || video_.minBitRate != 0);
  if (frames_ < 1) {
    sink_.post("No video frames to encode.");
    return false;
  }
  if (!buffers_.allocate(geometry_, sink_)) return false;
  if (groupRedo_ && !allocateRedoState()) return false;
  const platform::CpuFeatures cpu = platform::detectCpuFeatures();
  const dsp::KernelLevel level =
      options_.kernelLevel ? std::min(*options_.kernelLevel, dsp::selectKernelLevel(cpu, false))
                           : dsp::selectKernelLevel(cpu, settings_.referenceKernels != 0);
  kernels_ = dsp::selectTransformKernels(level, settings_.referenceKernels != 0, mpeg2Syntax(video_));
  if (!frameCache_.setup(job_, geometry_, first_, video_.gopSize, level, pool_)) return false;
  // With threads to spare, the coming frames are fetched and converted while pictures are coded:
  // up to a group ahead, so that the fetching goes on while a group is encoded again and fills the
  // gaps the coding's threads leave.
  if (pool_.size() > 1) frameCache_.startPrefetch(first_ + frames_ - 1, std::max(2, video_.gopSize));
  if (!motion_.setup(job_, geometry_, level, pool_)) return false;
  // The high-quality mode prices vectors by the quantiser the picture before ends on, so its
  // motion search cannot run ahead.
  if (pool_.size() > 1 && job_.options.qualityMode == 0) {
    try {
      ahead_.mbInfo.assign(buffers_.mbInfo.size(), MacroblockInfo{});
    } catch (const std::bad_alloc&) {
      sink_.post("Cannot allocate memory for mb info.");
      return false;
    }
  }
  keepSearchResults_ = groupRedo_ && options_.reuseSearchResults;
  if (keepSearchResults_ && !motion_.keepSearchResults(2 * video_.gopSize)) return false;

  start_ = std::chrono::steady_clock::now();
  rateControl_.initSequence();
  if (job_.options.qualityMode != 0) rateControl_.spendStartUpFill(frames_, kStartUpFillSpent);
  writer_.padToByte();
  if (!appendSequenceHeaderOffset()) return false;
  headers_.sequenceHeaders();
  groupQuantiser_ = video_.fixedQuantiser;
  targetScale_ = quantiserValueOfCode(video_.fixedQuantiser, video_.q_scale_type[1]);
  if (groupRedo_) {
    const double n = video_.gopSize;
    maxGroupBits_ = video_.maxBitRate != 0 ? std::floor(video_.maxBitRate * n / video_.frameRate) : 0;
    minGroupBits_ = video_.minBitRate != 0 ? std::floor(video_.minBitRate * n / video_.frameRate) : 0;
    avgGroupBits_ = video_.avgBitRate > 0 ? std::floor(video_.avgBitRate * n / video_.frameRate) : 0;
    bitBank_ = video_.avgBitRate > 0 ? 40000000.0 : 0.0;
    rateTargeting_ = job_.options.qualityMode != 0 && video_.bitRate > 0;
    rateBank_ = 0;
    // Less of the start-up fill than at constant rate: the groups' quantisers land within a few
    // per cent of their goals only.
    constexpr double kTargetedFillSpent = 0.3;
    rateFrameBits_ = video_.bitRate / video_.frameRate + startUpFillPerFrame(video_, frames_, kTargetedFillSpent);
    takeGroupSnapshot(0);
  }
  return true;
}

bool VideoEncoder::allocateRedoState() {
  snapshot_.buffers.reset(new (std::nothrow) PictureBuffers);
  if (!snapshot_.buffers || !snapshot_.buffers->allocate(geometry_, sink_)) {
    if (!snapshot_.buffers) sink_.post("Cannot allocate memory for new ref frame.");
    return false;
  }
  try {
    snapshot_.saveArea = std::make_unique<SaveArea>();
  } catch (const std::bad_alloc&) {
    sink_.post("Cannot allocate memory for undo file buffer.");
    return false;
  }
  return true;
}

bool VideoEncoder::openOffsetsFile() {
  offsetsFile_ = platform::TemporaryFile::create("tmp_s");
  if (offsetsFile_) offsetsFd_ = ::open(offsetsFile_->path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (offsetsFd_ < 0) {
    sink_.post("Could not create temporary max bitrate output file.");
    return false;
  }
  return true;
}

void VideoEncoder::closeOffsetsFile() {
  if (offsetsFd_ >= 0) ::close(offsetsFd_);
  offsetsFd_ = -1;
}

bool VideoEncoder::appendSequenceHeaderOffset() {
  if (offsetsFd_ < 0) return true;
  const auto position = static_cast<uint32_t>(writer_.bitCountExact() / 8) + kBitRateFieldOffset;
  const uint8_t bytes[4] = {static_cast<uint8_t>(position), static_cast<uint8_t>(position >> 8),
                            static_cast<uint8_t>(position >> 16), static_cast<uint8_t>(position >> 24)};
  if (::write(offsetsFd_, bytes, 4) != 4) {
    sink_.post("Unable to write to temporary max bitrate file.");
    return false;
  }
  return true;
}

// ---- Frame loop ----

bool VideoEncoder::encode() {
  if (!setUp()) {
    writer_.padToByte();
    writer_.close();
    return false;
  }
  const LoopEnd end = frameLoop();
  if (end == LoopEnd::Failed) {
    writer_.padToByte();
    writer_.close();
    return false;
  }
  finishStream();
  if (writer_.writeFailed()) {
    sink_.post("Unable to write to output file.");
    return false;
  }
  reportStatistics();
  bool ok = !sourceFailed_;
  if (writingOffsets_) {
    ok = embedPeakBitRate(job_.videoStreamName, offsetsFile_->path(), statistics_.frames.maxWindowBits,
                          video_.vbv_buffer_size, job_) &&
         ok;
  }
  offsetsFile_.reset();
  return ok;
}

VideoEncoder::LoopEnd VideoEncoder::frameLoop() {
  const int32_t n = video_.gopSize;
  const int32_t m = video_.anchorDistance;
  codingEnd_ = frames_;
  for (int32_t i = 0;;) {
    if (i == codingEnd_) {
      // The last group is held to the bounds too, scaled to its pictures: unchecked, a short clip
      // or a hard last group would run far past the peak rate the stream declares.
      if (!groupRedo_ || i == snapshot_.startIndex || evaluateGroup(i) == GroupVerdict::Accept) break;
      i = snapshot_.startIndex;
      continue;
    }
    if (job_.abortPending()) return LoopEnd::Failed;
    if (writer_.writeFailed()) {
      sink_.post("Unable to write to output file.");
      return LoopEnd::Failed;
    }
    reportProgress(i);
    const CodingOrderEntry entry = codingOrderEntry(i, frames_, n, m);
    const bool groupStart = entry.pictureType == kPictureI;
    if (groupRedo_ && groupStart && i > snapshot_.startIndex && evaluateGroup(i) == GroupVerdict::Redo) {
      i = snapshot_.startIndex;
      continue;
    }
    FrameRequest fetched = ahead_.fetched;
    if (ahead_.index != i) {
      preparePicture(entry);
      const PicturePlanes& source = buffers_.frame(entry.anchor ? kNewOrgFrame : kAuxOrgFrame);
      fetched = frameCache_.request(first_ + entry.displayNumber, source);
    }
    if (fetched != FrameRequest::Ok) {
      if (i == 0) return LoopEnd::Failed;
      if (fetched != FrameRequest::EndOfInput) {
        sourceFailed_ = true;
        return LoopEnd::SourceEnded;
      }
      // The stream ends with the pictures coded so far; their last group is checked like any other.
      frames_ = frameCache_.frameCountAtEnd();
      job_.frameCount = frames_;
      codingEnd_ = i;
      continue;
    }
    if (groupStart && !startGroup(entry, i)) return LoopEnd::Failed;
    if (!codeFrame(entry, i)) return LoopEnd::Failed;
    ++i;
  }
  return LoopEnd::Completed;
}

void VideoEncoder::reportProgress(int32_t i) {
  const auto percent = static_cast<int32_t>(std::floor(static_cast<double>(i) / frames_ * 100.0));
  if (i >= 10 && i % 10 == 0) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_).count();
    if (elapsed > 0) {
      rate_ = static_cast<double>(i) / static_cast<double>(elapsed);
      const auto left = static_cast<int32_t>(std::floor(frames_ / rate_ + 0.5) - static_cast<double>(elapsed));
      hoursLeft_ = left / 3600;
      minutesLeft_ = left / 60 % 60;
    }
  }
  const double current = writer_.bitCount() / 8388608.0;
  const double estimate = i > 0 ? static_cast<double>(frames_) / i * current : 0.0;
  sink_.format("Video: %d%% - frame %d of %d,  %.1ffps,  %dhr %dmin left,  cur/est size: %.0f/%.0fMB", percent, i,
               frames_, rate_, hoursLeft_, minutesLeft_, current, estimate);
  job_.reportProgress(std::min(percent, 99));
}

VideoEncoder::GroupVerdict VideoEncoder::evaluateGroup(int32_t i) {
  const double n = video_.gopSize;
  const int32_t pictures = i - snapshot_.startIndex;
  // Groups are measured against N-picture bounds (the shorter first group too); the last one
  // against its share of them.
  const double share = i == codingEnd_ ? std::min(1.0, pictures / n) : 1.0;
  const double used = std::trunc(writer_.bitCount() - snapshot_.startBits);
  const double cap =
      avgGroupBits_ > 0 ? std::floor((bitBank_ / (video_.frameRate * 10.0 / n) + avgGroupBits_) * share) : kNoLimit;
  const double maxBits = maxGroupBits_ > 0 ? std::floor(maxGroupBits_ * share) : kNoLimit;
  const double minBits = std::floor(minGroupBits_ * share);
  if (settings_.verbose) {
    const auto bitRate = static_cast<uint32_t>(used * video_.frameRate / n);
    if (!groupEvaluatedBefore_) {
      sink_.format("  GOP #%5d, bitrate = %u, act mquant = %d", groupsAccepted_ + 1, bitRate, groupQuantiser_);
    } else {
      sink_.format("              bitrate = %u, new mquant = %d", bitRate, groupQuantiser_);
    }
  }
  const bool tooMany = (used > maxBits || used > cap) && groupQuantiser_ < 31;
  const bool tooFew = used < minBits && groupQuantiser_ > 1 && !quantiserRaised_;
  // Rate targeting codes the first group again, twice at most, while its quantiser misses the rate
  // widely.
  if (rateTargeting_ && groupEvaluatedBefore_)
    rateExponent_ = rateExponentOfValues(lastTryBits_, lastTryScale_, used, targetScale_, rateExponent_);
  const double goal = rateTargeting_ ? groupGoal(pictures, frames_ - snapshot_.startIndex) : 0.0;
  const double calibrated = rateTargeting_ ? rateTargetScale(used, goal) : 0.0;
  constexpr int32_t kMaxRecalibrations = 2;
  const bool recalibrate = rateTargeting_ && groupsAccepted_ == 0 && recalibrations_ < kMaxRecalibrations &&
                           (used > 1.1 * goal || used < 0.9 * goal) && calibrated != targetScale_;
  if (tooMany || tooFew || recalibrate) {
    statistics_.frames = snapshot_.statistics;
    writer_.returnToSavePoint(*snapshot_.saveArea, snapshot_.writer);
    lastTryBits_ = used;
    lastTryScale_ = targetScale_;
    if (tooMany) {
      quantiserRaised_ = true;
      groupQuantiser_ = redoQuantiser(used, std::min(cap, maxBits), groupQuantiser_, false);
      targetScale_ = std::max(static_cast<double>(quantiserValueOfCode(groupQuantiser_, video_.q_scale_type[1])),
                              recalibrate ? calibrated : 0.0);
    } else if (recalibrate) {
      targetScale_ = calibrated;
    } else {
      groupQuantiser_ = redoQuantiser(used, std::min(cap, minBits), groupQuantiser_, true);
    }
    if (recalibrate) ++recalibrations_;
    if (rateTargeting_) groupQuantiser_ = rowQuantisersFor(targetScale_, video_.q_scale_type[1]).code;
    buffers_.copyFrom(*snapshot_.buffers, geometry_, kGroupCarriedFrames);
    groupEvaluatedBefore_ = true;
    return GroupVerdict::Redo;
  }
  quantiserRaised_ = false;
  groupEvaluatedBefore_ = false;
  ++groupsAccepted_;
  motion_.forgetSearchResults();
  if (avgGroupBits_ > 0) bitBank_ += avgGroupBits_ - used;
  takeGroupSnapshot(i);
  if (rateTargeting_) {
    rateBank_ += pictures * rateFrameBits_ - used;
    targetScale_ = rateTargetScale(used / pictures * video_.gopSize, groupGoal(video_.gopSize, frames_ - i));
    groupQuantiser_ = rowQuantisersFor(targetScale_, video_.q_scale_type[1]).code;
  } else {
    groupQuantiser_ = video_.fixedQuantiser;
  }
  return GroupVerdict::Accept;
}

double VideoEncoder::rateTargetScale(double used, double goal) const {
  // The preset's quantiser is the finest it codes at: targeting only coarsens it to keep the rate.
  const double finest = quantiserValueOfCode(video_.fixedQuantiser, video_.q_scale_type[1]);
  return std::max(targetedQuantiserValue(used, goal, targetScale_, rateExponent_), finest);
}

double VideoEncoder::groupGoal(int32_t pictures, int32_t framesLeft) const {
  // What earlier groups left unused or overspent, a quarter of it or the group's share of the
  // frames left if more, within half a group either way.
  const double share = pictures * rateFrameBits_;
  const double part = std::max(0.25, static_cast<double>(pictures) / std::max(framesLeft, 1));
  return share + std::clamp(rateBank_ * part, -share / 2.0, share / 2.0);
}

void VideoEncoder::takeGroupSnapshot(int32_t i) {
  snapshot_.statistics = statistics_.frames;
  writer_.markSavePoint(*snapshot_.saveArea, snapshot_.writer);
  snapshot_.startIndex = i;
  snapshot_.startBits = writer_.bitCount();
  snapshot_.buffers->copyFrom(buffers_, geometry_, kGroupCarriedFrames);
}

bool VideoEncoder::startGroup(const CodingOrderEntry& entry, int32_t i) {
  const int32_t n = groupLength(entry.groupStart, frames_, video_.gopSize, video_.anchorDistance);
  if (video_.constantBitRate) {
    const GroupPictureCounts counts = groupPictureCounts(n, video_.anchorDistance, entry.groupStart == 0);
    rateControl_.initGroup(counts.p, counts.b);
  }
  if (i > 0) {
    writer_.padToByte();
    if (!appendSequenceHeaderOffset()) return false;
    headers_.sequenceHeaders();
  }
  headers_.groupHeader(entry.groupStart, i == 0);
  return true;
}

void VideoEncoder::preparePicture(const CodingOrderEntry& entry) {
  if (entry.anchor) {
    buffers_.frames[kOldOrgFrame].swap(buffers_.frames[kNewOrgFrame]);
    buffers_.frames[kOldRefFrame].swap(buffers_.frames[kNewRefFrame]);
  }
  displayNumber_ = entry.displayNumber;
  PictureCoding& p = picture_;
  p = PictureCoding{};
  p.pict_type = entry.pictureType;
  p.temporal_reference = entry.temporalReference;
  const MotionRow& row = video_.motionRows[static_cast<size_t>(entry.motionRow)];
  if (p.pict_type != kPictureI) {
    p.f_code[0][0] = row.forwardHorizontalFCode;
    p.f_code[0][1] = row.forwardVerticalFCode;
  }
  if (p.pict_type == kPictureB) {
    p.f_code[1][0] = row.backwardHorizontalFCode;
    p.f_code[1][1] = row.backwardVerticalFCode;
  }
  const size_t t = static_cast<size_t>(p.pict_type - 1);
  // Field pictures always code frame_pred_frame_dct 0, the only value the syntax allows there.
  p.frame_pred_frame_dct = video_.fieldPictures ? 0 : video_.frame_pred_frame_dct[t];
  p.q_scale_type = video_.q_scale_type[t];
  p.intra_vlc_format = video_.intra_vlc_format[t];
  p.alternate_scan = video_.alternate_scan[t];
  p.top_field_first = video_.top_field_first;
  p.repeat_first_field = video_.repeat_first_field;
  p.progressive_frame = video_.progressive_frame;
  if (!video_.fieldPictures && (video_.pulldown == 1 || video_.pulldown == 2)) {
    const FieldFlags flags = pulldownFlags(first_ + entry.displayNumber, video_.pulldown);
    p.progressive_frame = 1;
    p.top_field_first = flags.topFieldFirst;
    p.repeat_first_field = flags.repeatFirstField;
    p.frame_pred_frame_dct = 1;  // a progressive frame allows frame prediction and frame DCT only
  }
}

bool VideoEncoder::codeFrame(const CodingOrderEntry& entry, int32_t i) {
  auto kept = [&](int32_t field) { return keptSlot(i, entry.groupStart, field); };
  if (!video_.fieldPictures) return codeOnePicture(picture_, entry.motionRow, false, kept(0), i);
  for (int32_t field = 0; field < 2; ++field) {
    PictureCoding p = picture_;
    const bool topFirst = picture_.top_field_first != 0;
    p.pict_struct = (field == 0) == topFirst ? kTopField : kBottomField;
    p.secondField = field;
    p.repeat_first_field = 0;
    p.progressive_frame = 0;
    const bool followsIntraField = field == 1 && picture_.pict_type == kPictureI;
    if (followsIntraField) {
      const MotionRow& row = video_.motionRows[0];
      p.pict_type = kPictureP;
      p.f_code[0][0] = row.forwardHorizontalFCode;
      p.f_code[0][1] = row.forwardVerticalFCode;
      p.f_code[1][0] = p.f_code[1][1] = 15;  // the frame's I-picture coding flags stay
    }
    if (!codeOnePicture(p, followsIntraField ? 0 : entry.motionRow, followsIntraField, kept(field), i)) return false;
  }
  return true;
}

bool VideoEncoder::codeOnePicture(PictureCoding picture, int32_t motionRow, bool followsIntraField,
                                  int32_t keptPicture, int32_t i) {
  const bool anchor = picture.pict_type != kPictureB;
  // Copies: looking ahead swaps the stores' roles while this picture is coded.
  const PicturePlanes source = buffers_.frame(anchor ? kNewOrgFrame : kAuxOrgFrame);
  // The alternate scan suits the tall frequency content of frame blocks that comb; a progressive
  // frame's blocks code shorter in zigzag order (high-quality mode).
  if (job_.options.qualityMode != 0 && picture.pict_struct == kFramePicture && picture.alternate_scan) {
    picture.alternate_scan =
        fieldsDiffer(source.y, geometry_.horizontal_size, geometry_.vertical_size, geometry_.width) ? 1 : 0;
  }
  // Only anchors are referenced: a B picture is coded without being rebuilt.
  const PicturePlanes reconstruction = anchor ? buffers_.frame(kNewRefFrame) : PicturePlanes{};
  // Rate targeting spends less on B pictures, which nothing refers to: TM5's ratio of B to P quantisers.
  constexpr double kBQuantiserRatio = 1.4;
  const RowQuantisers quantisers =
      rateTargeting_ ? rowQuantisersFor(targetScale_ * (picture.pict_type == kPictureB ? kBQuantiserRatio : 1.0),
                                        picture.q_scale_type)
                     : RowQuantisers{groupQuantiser_, groupQuantiser_, 0.0};
  if (ahead_.index == i) {
    // Estimated beside the previous picture.
    ahead_.index = -1;
    if (!ahead_.estimated) return false;
    copyMotionDecisions(ahead_.mbInfo.data(), buffers_.mbInfo.data(), buffers_.mbInfo.size());
  } else {
    if (motion_.adaptive()) motion_.clearTrackers();
    if (job_.options.qualityMode != 0)
      motion_.setMotionLambda(motionLambda(expectedQuantiser(picture, quantisers.code)));
    if (!motion_.estimateMotion(motionPictures(source), picture, searchRanges(motionRow), followsIntraField,
                                buffers_.mbInfo.data(), keptPicture))
      return false;
  }
  motion_.adaptFCodes(picture);
  if (!mpeg2Syntax(video_)) {
    // MPEG-1 has one f_code per direction: the larger range serves both components.
    for (auto& direction : picture.f_code) direction[0] = direction[1] = std::max(direction[0], direction[1]);
  }
  const PictureStores stores{source, {buffers_.frame(kOldRefFrame), buffers_.frame(kNewRefFrame)},
                             buffers_.frame(kPredFrame), reconstruction};
  const int32_t frameNumber = first_ + displayNumber_;
  const bool lookingAhead = !anchor && picture.pict_struct == kFramePicture && !ahead_.mbInfo.empty();
  const SideWork side = lookingAhead ? lookAhead(i) : SideWork{};
  const bool coded = pictureEncoder_.encode(picture, quantisers, stores, buffers_.mbInfo.data(),
                                            buffers_.blocks.data(), frameNumber, side);
  if (side.count > 0) ahead_.estimated = motion_.endPicture();
  return coded;
}

int32_t VideoEncoder::keptSlot(int32_t i, int32_t groupStart, int32_t field) const {
  // A group encoded again finds the search results of its pictures (two per frame) where it left them.
  return keepSearchResults_ ? 2 * (i - groupStart) + field : -1;
}

MotionPictures VideoEncoder::motionPictures(const PicturePlanes& source) const {
  return {buffers_.frame(kOldOrgFrame), buffers_.frame(kNewOrgFrame), buffers_.frame(kOldRefFrame),
          buffers_.frame(kNewRefFrame), source};
}

SearchRanges VideoEncoder::searchRanges(int32_t motionRow) const {
  const MotionRow& row = video_.motionRows[static_cast<size_t>(motionRow)];
  return {row.forwardSearchX, row.forwardSearchY, row.backwardSearchX, row.backwardSearchY};
}

SideWork VideoEncoder::lookAhead(int32_t i) {
  if (i + 1 >= codingEnd_) return {};
  const CodingOrderEntry next = codingOrderEntry(i + 1, frames_, video_.gopSize, video_.anchorDistance);
  if (next.pictureType == kPictureI) return {};
  preparePicture(next);
  // A B picture's source goes to the spare store, the current one's staying where it is.
  if (!next.anchor) buffers_.frames[kAuxOrgFrame].swap(buffers_.frames[kAuxFrame]);
  ahead_.index = i + 1;
  ahead_.estimated = false;
  const PicturePlanes source = buffers_.frame(next.anchor ? kNewOrgFrame : kAuxOrgFrame);
  ahead_.fetched = frameCache_.request(first_ + next.displayNumber, source);
  if (ahead_.fetched != FrameRequest::Ok) return {};
  if (motion_.adaptive()) motion_.clearTrackers();
  motion_.beginPicture(motionPictures(source), picture_, searchRanges(next.motionRow), false, ahead_.mbInfo.data(),
                       keptSlot(i + 1, next.groupStart, 0));
  return {motion_.pictureRows(), [this](int32_t row, int32_t participant) {
            motion_.estimatePictureRow(row, participant);
          }};
}

int32_t VideoEncoder::expectedQuantiser(const PictureCoding& picture, int32_t code) const {
  if (!video_.constantBitRate) return quantiserValueOfCode(code, picture.q_scale_type);
  // The rate control picks the quantisers as the picture is coded: the last one of its type tells.
  constexpr int32_t kFirstGuess = 8;
  const double recent = rateControl_.recentQuantiser(picture.pict_type);
  return recent > 0 ? static_cast<int32_t>(recent + 0.5) : kFirstGuess;
}

// ---- Wrap-up ----

void VideoEncoder::finishStream() {
  if (video_.writeSequenceEnd) headers_.sequenceEnd();
  writer_.padToByte();
  writer_.close();
  closeOffsetsFile();
  frameCache_.release();
  motion_.release();
}

void VideoEncoder::reportStatistics() {
  const FrameStatistics& f = statistics_.frames;
  const bool constantRate = video_.constantBitRate != 0;
  if (constantRate && !settings_.verbose) {
    if (statistics_.vbvOverflows) sink_.format("   VBV delay overflows = %d", statistics_.vbvOverflows);
    if (statistics_.vbvUnderflows) sink_.format("   VBV delay underflows = %d", statistics_.vbvUnderflows);
  }
  const double frames = frames_;
  sink_.format("   Min bitrate of any one frame = %u bits", f.minFrameBits);
  sink_.format("   Max bitrate of any one frame = %u bits", f.maxFrameBits);
  sink_.format("   Min bitrate over any one second = %u bps", f.minWindowBits);
  sink_.format("   Avg bitrate over any one second = %.0f bps", writer_.bitCount() / (frames / video_.frameRate));
  sink_.format("   Max bitrate over any one second = %u bps", f.maxWindowBits);
  if (constantRate) {
    if (statistics_.maxFramePadding != 0) {
      sink_.format("   Avg padding bits over any one second = %.0f", statistics_.paddingBits * video_.frameRate / frames);
      sink_.format("   Max padding in any one frame = %u bits", statistics_.maxFramePadding);
    }
    sink_.format("   Avg header bits over any one second = %.0f", statistics_.headerBits * video_.frameRate / frames);
    sink_.format("   Min mquant = %u", static_cast<uint32_t>(f.minQuantiser));
    sink_.format("   Avg mquant = %.3f", f.meanQuantiser);
    sink_.format("   Max mquant = %u", static_cast<uint32_t>(f.maxQuantiser));
  }
  sink_.format("Video: 100%% - frame %u of %u.", static_cast<uint32_t>(frames_), static_cast<uint32_t>(frames_));
  job_.reportProgress(100);
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_).count();
  const auto seconds = static_cast<int32_t>(elapsed);
  const double perSecond = seconds > 0 ? frames / seconds : 0.0;
  sink_.format("   Total time: %d seconds (%02d:%02d:%02d), %.2f frames/sec, %.3f sec/frame.", seconds, seconds / 3600,
               seconds / 60 % 60, seconds % 60, perSecond, frames > 0 ? seconds / frames : 0.0);
}

}  // namespace quorlane
