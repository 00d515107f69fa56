#pragma once
// Constant-bit-rate control (Test Model 5: bit allocation per picture type, virtual buffers,
// adaptive quantisation by spatial activity) and the VBV buffer model with vbv_delay.
#include <cstdint>
#include <limits>

#include "engine/job/bit_writer.h"
#include "engine/job/diagnostic_sink.h"
#include "engine/job/encode_settings.h"
#include "engine/video/picture.h"
#include "engine/video/statistics.h"

namespace quorlane {

// The share of the buffer's start-up fill the high-quality mode spends over a stream of known
// length; the rest stays as margin.
inline constexpr double kStartUpFillSpent = 0.4;

// With the buffer guard a picture's bits stay this share of the buffer below what the buffer holds
// at the picture's decoding.
inline constexpr double kBufferGuardShare = 0.05;

// The VBV buffer's size in bits (vbv_buffer_size counts units of 16 kbit).
inline double vbvBufferBits(const VideoSettings& video) { return video.vbv_buffer_size * 16384.0; }

// Bits per frame that spend `share` of the buffer's start-up fill over `frames` frames.
inline double startUpFillPerFrame(const VideoSettings& video, int32_t frames, double share) {
  return share * vbvBufferBits(video) / frames;
}

class RateControl {
 public:
  RateControl(const VideoSettings& video, const FrameGeometry& geometry, EncodeStatistics& statistics,
              const DiagnosticSink& sink, bool verbose, bool activityMasking = true, bool bufferGuard = false)
      : video_(video),
        geometry_(geometry),
        statistics_(statistics),
        sink_(sink),
        verbose_(verbose),
        activityMasking_(activityMasking),
        bufferGuard_(bufferGuard) {}

  // Once per job, in every mode: resets the statistics; in constant-bit-rate mode also the model.
  void initSequence();
  // Spreads part of the buffer's start-up fill over the job's frames: a stream of known length can
  // spend what the decoder buffered before its first picture (high-quality mode).
  void spendStartUpFill(int32_t frames, double share);
  // First picture of each group: the group's P and B picture counts.
  void initGroup(int32_t np, int32_t nb);
  // Before the picture's headers: target bits and the spatial activity of every macroblock of
  // the coded picture (source = the current source frame; field pictures read their field lines).
  void pictureStart(const PictureCoding& picture, double bitCount, const PicturePlanes& source,
                    MacroblockInfo* mbInfo);
  // Quantiser value for the first slice header.
  int32_t firstMacroblockQuantiser(int32_t qScaleType);
  // Quantiser value of macroblock j of the picture.
  int32_t macroblockQuantiser(int32_t j, const MacroblockInfo& mb, double bitCount, int32_t qScaleType);
  // The quantiser a macroblock was finally coded with.
  void macroblockCoded(int32_t mquant);
  // After the last macroblock: stuffing up to min_picture_bits, model update.
  void pictureEnd(const PictureCoding& picture, BitWriter& out);
  // After the picture start code: vbv_delay for the header, and the size limits of the coming pictures;
  // with the buffer guard also the current picture's ceiling, to which its target is lowered.
  int32_t vbvStep(const PictureCoding& picture, double bitCount, int32_t frameNumber);

  // Model values, for the statistics and the tests.
  double reactionParameter() const { return r_; }
  int32_t complexityI() const { return xi_; }
  int32_t complexityP() const { return xp_; }
  int32_t complexityB() const { return xb_; }
  int32_t fullnessI() const { return d0i_; }
  int32_t fullnessP() const { return d0p_; }
  int32_t fullnessB() const { return d0b_; }
  // Mean quantiser of the last picture of the type coded (0 before the first).
  double recentQuantiser(int32_t pictureType) const {
    return pictureType >= kPictureI && pictureType <= kPictureB ? recentQuantiser_[pictureType - kPictureI] : 0.0;
  }
  double pictureTarget() const { return t_; }
  double lowerPictureTarget() const { return lowerTarget_; }
  double minPictureBits() const { return minPictureBits_; }
  double maxPictureBits() const { return maxPictureBits_; }

 private:
  int32_t macroblockCount() const { return geometry_.mb_width * geometry_.mb_height2; }
  int32_t quantiserOf(double q, int32_t qScaleType, bool hysteresis);
  double frameDelay(const PictureCoding& picture) const;
  void setTarget(double target, int32_t pictureType);
  void guardPicture(double bitCount, int32_t pictureType);
  void countUnderflow(int32_t counter);
  void countOverflow(int32_t counter);

  const VideoSettings& video_;
  const FrameGeometry& geometry_;
  EncodeStatistics& statistics_;
  const DiagnosticSink& sink_;
  bool verbose_;
  // The macroblock quantiser follows the virtual buffer and the spatial activity (TM5's masking);
  // without it the picture's quantiser comes from its type's complexity, X / T, and varies only by
  // a damped reaction to the bits spent (better PSNR).
  bool activityMasking_;
  // The picture's target and macroblock quantisers keep its bits below the room the buffer has at
  // its decoding, less a margin (high-quality mode, whose quantisers react only mildly).
  bool bufferGuard_;
  // Bits the current picture may spend from its start, with the guard (none before the VBV step).
  double ceiling_ = std::numeric_limits<double>::infinity();

  double groupBits_ = 0;  // R
  double extraFrameBits_ = 0;
  double t_ = 0;          // T
  double s_ = 0;          // S
  double pictureStartBits_ = 0;
  int32_t xi_ = 0, xp_ = 0, xb_ = 0;
  int32_t d0i_ = 0, d0p_ = 0, d0b_ = 0;
  double d_ = 0;
  double r_ = 0;
  int32_t np_ = 0, nb_ = 0;
  double avgAct_ = 0;
  double actSum_ = 0;
  double quantiserSum_ = 0;
  double modelQuantiser_ = 0;  // X / T of the picture (without activity masking)
  double recentQuantiser_[3] = {0, 0, 0};
  int32_t previousQuantiser_ = 0;
  double minPictureBits_ = 0;
  double maxPictureBits_ = 999999999;
  double lowerTarget_ = 0;

  double decodingTime_ = 0;
  double nextIpDelay_ = 0;
  double bitcntEop_ = 0;
  double maxDelay_ = 0;
  int32_t pictureCounter_ = 0;
  int32_t lastOverflowMark_ = -1;
  int32_t lastUnderflowMark_ = -1;
};

}  // namespace quorlane
