#include "engine/video/ratecontrol.h"

#include <algorithm>
#include <cmath>

#include "engine/video/vlc_tables.h"

namespace quorlane {
namespace {

double roundHalfUp(double x) { return std::floor(x + 0.5); }

// Variance sum(x^2)/64 - (sum(x)/64)^2 of an 8x8 block with the given line pitch.
double blockVariance8x8(const uint8_t* p, int32_t pitch) {
  int32_t sum = 0;
  int32_t sumSquares = 0;
  for (int y = 0; y < 8; ++y, p += pitch) {
    for (int x = 0; x < 8; ++x) {
      sum += p[x];
      sumSquares += p[x] * p[x];
    }
  }
  const double mean = sum / 64.0;
  return sumSquares / 64.0 - mean * mean;
}

}  // namespace

void RateControl::initSequence() {
  const VideoSettings& v = video_;
  statistics_.reset();
  maxDelay_ = vbvBufferBits(v) * 90000.0 / v.bitRate;
  maxPictureBits_ = 999999999;
  minPictureBits_ = 0;
  lowerTarget_ = std::floor(v.bitRate / (3.0 * v.frameRate) + 0.5);
  pictureCounter_ = 0;
  lastOverflowMark_ = lastUnderflowMark_ = -1;
  if (!v.constantBitRate) return;
  decodingTime_ = 0;
  bitcntEop_ = 0;
  nextIpDelay_ = 0;
  r_ = v.reactionParameter ? v.reactionParameter : roundHalfUp(2.0 * v.bitRate / v.frameRate);
  avgAct_ = v.initialAvgActivity ? v.initialAvgActivity : 400.0;
  groupBits_ = 0;
  auto complexity = [&](int32_t initial, double k) {
    return initial ? initial : static_cast<int32_t>(roundHalfUp(k * v.bitRate / 115.0));
  };
  xi_ = complexity(v.initialXi, 160);
  xp_ = complexity(v.initialXp, 60);
  xb_ = complexity(v.initialXb, 42);
  auto fullness = [&](int32_t initial, double c) {
    return initial ? initial : static_cast<int32_t>(roundHalfUp(c * r_ / 31.0));
  };
  d0i_ = fullness(v.initialD0i, 10);
  d0p_ = fullness(v.initialD0p, 10);
  d0b_ = fullness(v.initialD0b, 14);
}

void RateControl::spendStartUpFill(int32_t frames, double share) {
  if (!video_.constantBitRate || frames < 1) return;
  extraFrameBits_ = std::floor(startUpFillPerFrame(video_, frames, share));
}

void RateControl::initGroup(int32_t np, int32_t nb) {
  const VideoSettings& v = video_;
  np_ = np;
  nb_ = nb;
  if (v.fieldPictures) {
    np_ = 2 * np + 1;
    nb_ = 2 * nb;
  }
  if (groupBits_ > 0) groupBits_ = 0;
  groupBits_ += roundHalfUp((np + nb + 1) * v.bitRate / v.frameRate) + (np + nb + 1) * extraFrameBits_;
  d0p_ = std::max(d0p_, v.initialD0i);
  if (v.resetD0EachGop) {
    d0p_ = v.initialD0p;
    d0b_ = v.initialD0b;
  } else {
    d0p_ = std::max(d0p_, v.initialD0p);
    d0b_ = std::max(d0b_, v.initialD0b);
  }
}

void RateControl::pictureStart(const PictureCoding& picture, double bitCount, const PicturePlanes& source,
                               MacroblockInfo* mbInfo) {
  constexpr double kKb = 1.4;
  const double r = groupBits_;
  switch (picture.pict_type) {
    case kPictureI:
      t_ = roundHalfUp(r / (1.0 + np_ * static_cast<double>(xp_) / xi_ + nb_ * static_cast<double>(xb_) / (kKb * xi_)));
      d_ = d0i_;
      break;
    case kPictureP:
      t_ = roundHalfUp(r / (np_ + nb_ * static_cast<double>(xb_) / (kKb * xp_)));
      d_ = d0p_;
      break;
    default:
      t_ = roundHalfUp(r / (nb_ + kKb * np_ * static_cast<double>(xp_) / xb_));
      d_ = d0b_;
      break;
  }
  t_ = std::min(t_, maxPictureBits_);
  t_ = std::max(t_, minPictureBits_);
  if (r <= 0 || (t_ / r > 0.9 && t_ < lowerTarget_)) t_ = lowerTarget_;
  setTarget(t_, picture.pict_type);
  pictureStartBits_ = bitCount;
  ceiling_ = std::numeric_limits<double>::infinity();  // until the VBV step
  quantiserSum_ = 0;
  actSum_ = 0;

  const FrameGeometry& g = geometry_;
  const bool bottom = picture.pict_struct == kBottomField;
  const uint8_t* base = source.y + (bottom ? g.width : 0);
  const int32_t pitch = g.width2;
  const bool fieldBlocksToo = picture.pict_struct == kFramePicture && !video_.progressive_sequence;
  for (int32_t row = 0; row < g.mb_height2; ++row) {
    for (int32_t col = 0; col < g.mb_width; ++col) {
      const uint8_t* mb = base + 16 * row * pitch + 16 * col;
      double least = blockVariance8x8(mb, pitch);
      least = std::min(least, blockVariance8x8(mb + 8, pitch));
      least = std::min(least, blockVariance8x8(mb + 8 * pitch, pitch));
      least = std::min(least, blockVariance8x8(mb + 8 * pitch + 8, pitch));
      if (fieldBlocksToo) {
        for (int field = 0; field < 2; ++field) {
          const uint8_t* lines = mb + field * pitch;
          least = std::min(least, blockVariance8x8(lines, 2 * pitch));
          least = std::min(least, blockVariance8x8(lines + 8, 2 * pitch));
        }
      }
      mbInfo[row * g.mb_width + col].act = 1.0 + least;
    }
  }
}

void RateControl::setTarget(double target, int32_t pictureType) {
  t_ = target;
  if (activityMasking_) return;
  const double x = pictureType == kPictureI ? xi_ : pictureType == kPictureP ? xp_ : xb_;
  modelQuantiser_ = x / t_;
}

void RateControl::guardPicture(double bitCount, int32_t pictureType) {
  // The limit counts from the picture start code, the picture's bits from before its headers.
  ceiling_ = maxPictureBits_ + (bitCount - pictureStartBits_) - kBufferGuardShare * vbvBufferBits(video_);
  // A buffer without room takes the coarsest quantiser.
  if (t_ > ceiling_) setTarget(std::max(ceiling_, 1.0), pictureType);
}

int32_t RateControl::quantiserOf(double q, int32_t qScaleType, bool hysteresis) {
  if (qScaleType) {
    const auto v = static_cast<int32_t>(std::clamp(std::floor(2.0 * q + 0.5), 1.0, 112.0));
    return legalNonLinearValue(v);
  }
  double m = std::floor(q + 0.5) * 2.0;
  if (m <= 0) m = 2;
  if (m > 62) m = 62;
  auto mquant = static_cast<int32_t>(m);
  if (hysteresis && mquant >= 8 && std::abs(mquant - previousQuantiser_) <= 4) mquant = previousQuantiser_;
  return mquant;
}

int32_t RateControl::firstMacroblockQuantiser(int32_t qScaleType) {
  const int32_t mquant = quantiserOf(d_ * 31.0 / r_, qScaleType, false);
  if (!qScaleType) previousQuantiser_ = mquant;
  statistics_.quantiserChosen(mquant);
  return mquant;
}

int32_t RateControl::macroblockQuantiser(int32_t j, const MacroblockInfo& mb, double bitCount, int32_t qScaleType) {
  actSum_ += mb.act;
  double q = 0;
  if (activityMasking_) {
    const double dj = (bitCount - pictureStartBits_) + d_ - t_ * j / macroblockCount();
    q = dj * 31.0 / r_ * (2.0 * mb.act + avgAct_) / (mb.act + 2.0 * avgAct_);
  } else {
    const double drift = (bitCount - pictureStartBits_) - t_ * j / macroblockCount();
    // Even quantisers serve PSNR best: the picture's from the complexity of its type, at half
    // TM5's reaction to the bits spent so far against the target.
    constexpr double kReaction = 0.5;
    q = modelQuantiser_ + kReaction * drift * 31.0 / r_;
  }
  if (bufferGuard_) {
    // Bits spent beyond the target's pace that would carry the picture past its ceiling raise the
    // quantiser at four times TM5's reaction.
    constexpr double kGuardReaction = 4.0;
    const double over = (bitCount - pictureStartBits_) - t_ * j / macroblockCount() - (ceiling_ - t_);
    if (over > 0) q = std::max(q, modelQuantiser_ + kGuardReaction * over * 31.0 / r_);
  }
  const int32_t mquant = quantiserOf(q, qScaleType, true);
  statistics_.quantiserChosen(mquant);
  return mquant;
}

void RateControl::macroblockCoded(int32_t mquant) {
  quantiserSum_ += mquant;
  previousQuantiser_ = mquant;
}

void RateControl::pictureEnd(const PictureCoding& picture, BitWriter& out) {
  s_ = out.bitCount() - pictureStartBits_;
  const double before = s_;
  if (s_ < minPictureBits_) {
    const auto shortfall = static_cast<int64_t>(minPictureBits_ - s_);
    const int64_t words = (shortfall + 31) / 32;
    for (int64_t i = 0; i < words; ++i) out.writeBits(0, 32);
    out.padToByte();
    s_ = out.bitCount() - pictureStartBits_;
  }
  groupBits_ -= s_;
  const int32_t mbCount = macroblockCount();
  const auto x = static_cast<int32_t>(std::floor(s_ * (quantiserSum_ / 2.0) / mbCount + 0.5));
  d_ = d_ + s_ - t_;
  avgAct_ = actSum_ / mbCount;
  recentQuantiser_[picture.pict_type - kPictureI] = quantiserSum_ / mbCount;
  const auto fullness = static_cast<int32_t>(d_);
  switch (picture.pict_type) {
    case kPictureI:
      xi_ = x;
      d0i_ = fullness;
      break;
    case kPictureP:
      xp_ = x;
      d0p_ = fullness;
      --np_;
      break;
    default:
      xb_ = x;
      d0b_ = fullness;
      --nb_;
      break;
  }
  const auto padding = static_cast<uint32_t>(s_ - before);
  statistics_.paddingBits += padding;
  statistics_.maxFramePadding = std::max(statistics_.maxFramePadding, padding);
  bitcntEop_ = 8.0 * std::floor((out.bitCount() + 7.0) / 8.0);
}

double RateControl::frameDelay(const PictureCoding& p) const {
  const double f = video_.frameRate;
  const double filmRate = video_.pulldown != 0 ? 29.97 : f;
  const bool rff = p.repeat_first_field != 0;
  const bool tff = p.top_field_first != 0;
  if (video_.progressive_sequence) return (rff ? (tff ? 270000.0 : 180000.0) : 90000.0) / f;
  if (p.pict_struct != kFramePicture) return 90000.0 / (2.0 * f);
  return (rff ? 270000.0 : 180000.0) / (2.0 * filmRate);
}

void RateControl::countUnderflow(int32_t counter) {
  if (counter == lastUnderflowMark_) return;
  lastUnderflowMark_ = counter;
  ++statistics_.vbvUnderflows;
}

void RateControl::countOverflow(int32_t counter) {
  if (counter == lastOverflowMark_) return;
  lastOverflowMark_ = counter;
  ++statistics_.vbvOverflows;
}

int32_t RateControl::vbvStep(const PictureCoding& p, double bitCount, int32_t frameNumber) {
  const VideoSettings& v = video_;
  const double f = v.frameRate;
  const double rate = v.bitRate;
  const bool field = p.pict_struct != kFramePicture;
  double pictureDelay = 0;
  if (p.pict_type == kPictureB) {
    pictureDelay = frameDelay(p);
  } else {
    if (field) {
      const bool firstField = (p.top_field_first == 1) == (p.pict_struct == kTopField);
      pictureDelay = firstField ? 90000.0 / (2.0 * f) : nextIpDelay_ - 90000.0 / (2.0 * f);
      // The next anchor frame comes a whole frame later: its first field is decoded one field
      // period after this one, its second field another field period later. (A field period
      // here would decode every second anchor field together with the first one.)
      if (!firstField) nextIpDelay_ = 90000.0 / f;
    } else {
      pictureDelay = nextIpDelay_;
      nextIpDelay_ = frameDelay(p);
    }
  }
  if (decodingTime_ == 0) {
    if (field) nextIpDelay_ = std::floor(90000.0 / f + 0.5);
    pictureDelay = (vbvBufferBits(v) * 7.0 / 8.0) * 90000.0 / rate;
  }
  const bool counting = !v.fixedVbvDelay;
  if (!v.vbvCheckDisabled && counting && bitcntEop_ * 90000.0 / rate > decodingTime_) {
    if (pictureCounter_ != lastUnderflowMark_ && verbose_)
      sink_.format("vbv_delay underflow! (decoding_time=%.1f, t_EOP=%.1f, bitcount=%.1f, frame=%d)", decodingTime_,
                   bitcntEop_ * 90000.0 / rate, bitCount, frameNumber);
    countUnderflow(pictureCounter_);
  }
  ++pictureCounter_;
  decodingTime_ += pictureDelay;
  if (counting && std::floor(decodingTime_ - bitcntEop_ * 90000.0 / rate) > maxDelay_) {
    if (pictureCounter_ != lastOverflowMark_ && verbose_)
      sink_.format(
          "vbv_delay overflow! (decoding_time=%.1f, bitcnt_EOP=%.1f, bit_rate=%.1f, vbv_buffer_size=%d, "
          "bitcount=%.1f, frame=%d)",
          decodingTime_, bitcntEop_, rate, v.vbv_buffer_size, bitCount, frameNumber);
    countOverflow(pictureCounter_);
  }
  double vbvDelay = std::floor(decodingTime_ - bitCount * 90000.0 / rate);
  const double minBits = 8.0 * std::floor(((vbvDelay - maxDelay_) * rate / 90000.0 + 2.0 * rate / f + 7.0) / 8.0);
  minPictureBits_ = minBits < 0 ? 0 : minBits;
  maxPictureBits_ = 8.0 * std::floor((rate * decodingTime_ / 90000.0 - bitCount) / 8.0) - 100.0;
  if (bufferGuard_) guardPicture(bitCount, p.pict_type);
  if (vbvDelay < 0) {
    if (counting) {
      if (pictureCounter_ != lastUnderflowMark_ && verbose_)
        sink_.format("vbv_delay underflow=%d, bitcount=%.1f, frame=%d", static_cast<int32_t>(vbvDelay), bitCount,
                     frameNumber);
      countUnderflow(pictureCounter_);
    }
    vbvDelay = 0;
  } else if (vbvDelay > 65535) {
    if (counting) {
      if (pictureCounter_ != lastOverflowMark_ && verbose_)
        sink_.format("vbv_delay overflow=%d, bitcount=%.1f, frame=%d", static_cast<int32_t>(vbvDelay), bitCount,
                     frameNumber);
      countOverflow(pictureCounter_);
    }
    vbvDelay = 0xFFFF;
  }
  return static_cast<int32_t>(vbvDelay);
}

}  // namespace quorlane
