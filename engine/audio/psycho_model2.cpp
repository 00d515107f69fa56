#include "engine/audio/psycho_model2.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/audio/hearing_thresholds.h"

namespace quorlane::audio {
namespace {

constexpr double kInitialThreshold = 60802371420160.0;
constexpr double kEnergyFloor = 0.0005;
constexpr double kDbToNeper = 0.2302585093;  // ln(10) / 10
constexpr double kNeperToDb = 4.342944819;   // 10 / ln(10)
constexpr double kNoiseMaskingTone = 5.5;
constexpr double kMaximumMaskingIndex[27] = {20.0, 20.0, 20.0, 20.0, 20.0, 17.0, 15.0, 10.0, 7.0, 4.4, 4.5, 4.5, 4.5, 4.5,
                                             4.5,  4.5,  4.5,  4.5,  4.5,  4.5,  4.5,  4.5,  4.5, 4.5, 3.5, 3.5, 3.5};

double spreadingFunction(double maskeeBark, double maskerBark) {
  const double x = (maskeeBark - maskerBark) * 1.05;
  const double t2 = (x >= 0.5 && x <= 2.5) ? 8.0 * ((x - 0.5) * (x - 0.5) - 2.0 * (x - 0.5)) : 0.0;
  const double y = x + 0.474;
  const double t3 = 15.811389 + 7.5 * y - 17.5 * std::sqrt(1.0 + y * y);
  return t3 <= -100.0 ? 0.0 : std::exp((t2 + t3) * kDbToNeper);
}

}  // namespace

void PsychoModel2::reset(int sampleRate, int layer, const DiagnosticSink& sink, bool verbose) {
  const int tableIndex = sampleRate == 32000 ? 0 : sampleRate == 44100 ? 1 : 2;
  if (verbose) sink.format("   absthr[][] sampling frequency index: %d.", tableIndex);
  absoluteThreshold_ = model2AbsoluteThresholds(sampleRate);
  layer_ = layer;
  historyLength_ = layer == 1 ? 1024 : 1056;
  shift_ = layer == 1 ? 384 : 576;
  kept_ = layer == 1 ? 576 : 480;

  for (ChannelState& c : channels_) {
    c = ChannelState{};
    c.previousThreshold.fill(kInitialThreshold);
  }
  ageNew_ = 0;
  ageOld_ = 1;
  ageOldest_ = 0;
  for (int i = 0; i < 1024; ++i) window_[i] = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * (i - 0.5) / 1024.0));

  // Critical-band number of each line, then partitions of about a third of a band.
  std::array<double, kLines> bark{};
  for (int i = 0; i < kLines; ++i) {
    const double f = static_cast<double>(i) * sampleRate / 1024.0;
    int b = 1;
    while (b < 26 && f > kCriticalBandEdgesHz[b]) ++b;
    bark[i] = (b - 1) + (f - kCriticalBandEdgesHz[b - 1]) / (kCriticalBandEdgesHz[b] - kCriticalBandEdgesHz[b - 1]);
  }
  std::array<double, kMaxPartitions> barkSum{};
  partitionCount_ = 1;
  lineCount_.fill(0);
  double lowerBound = bark[0];
  for (int i = 0; i < kLines; ++i) {
    if (i > 0 && bark[i] - lowerBound > 0.33 && partitionCount_ < kMaxPartitions) {
      ++partitionCount_;
      lowerBound = bark[i];
    }
    const int p = partitionCount_ - 1;
    partitionOfLine_[i] = p;
    barkSum[p] += bark[i];
    ++lineCount_[p];
  }
  for (int p = 0; p < partitionCount_; ++p) bandNumber_[p] = barkSum[p] / lineCount_[p];
  for (int j = 0; j < partitionCount_; ++j) {
    double rowSum = 0.0;
    for (int k = 0; k < partitionCount_; ++k) {
      const double entry = spreadingFunction(bandNumber_[j], bandNumber_[k]);
      spreading_[j * kMaxPartitions + k] = entry;
      rowSum += entry;
    }
    normalisation_[j] = rowSum;
    toneMaskingNoise_[j] = std::max(15.5 + bandNumber_[j], 24.5);
    const int band = std::clamp(static_cast<int>(std::floor(bandNumber_[j] + 0.5)), 0, 26);
    maskingIndexFloor_[j] = kMaximumMaskingIndex[band];
  }
}

void PsychoModel2::computeMaskingRatios(const int16_t* samples, int channel, double ratios[32]) {
  if (layer_ == 1) {
    runPass(samples, channel, ratios);
    return;
  }
  double second[32];
  runPass(samples, channel, ratios);
  runPass(samples + shift_, channel, second);
  for (int s = 0; s < 32; ++s) ratios[s] = std::max(ratios[s], second[s]);
}

void PsychoModel2::runPass(const int16_t* input, int channel, double ratios[32]) {
  ChannelState& c = channels_[channel];
  for (int j = 0; j < historyLength_; ++j) c.history[j] = j < kept_ ? c.history[j + shift_] : input[j - kept_];
  for (int i = 0; i < 1024; ++i) input_[i] = c.history[i] * window_[i];
  hartleyTransform1024(input_.data(), hartley_.data(), scratch_, kernels_, constants_);
  if (layer_ == 2 || channel == 0) {
    const int flipped = 1 - ageNew_;
    ageNew_ = flipped;
    ageOldest_ = flipped;
    ageOld_ = 1 - ageOld_;
  }
  transformAndPredict(channel);
  spreadAndThreshold(channel);
  subbandRatios(ratios);
}

// Energies and phases of the lines, and how far each line departs from its prediction out of
// the two passes before (0 = perfectly predictable, tonal).
void PsychoModel2::transformAndPredict(int channel) {
  ChannelState& c = channels_[channel];
  const double* h = hartley_.data();
  auto& magNew = c.magnitude[ageNew_];
  auto& reNew = c.phaseRe[ageNew_];
  auto& imNew = c.phaseIm[ageNew_];
  const auto& magOld = c.magnitude[ageOld_];
  const auto& magOldest = c.magnitude[ageOldest_];
  const auto& reOld = c.phaseRe[ageOld_];
  const auto& imOld = c.phaseIm[ageOld_];
  const auto& reOldest = c.phaseRe[ageOldest_];
  const auto& imOldest = c.phaseIm[ageOldest_];
  for (int k = 0; k < kLines; ++k) {
    double e = 0.0;
    double ur = 1.0;  // phase as a unit phasor: the angle of X(k), i.e. atan2(-H(k), H(N-k)) + pi/4
    double ui = 0.0;
    if (k == 0 || k == 512) {
      e = h[k] * h[k];
      if (k == 512 && std::signbit(h[k])) ur = -1.0;
    } else {
      const double a = h[k];
      const double b = h[1024 - k];
      e = (a * a + b * b) / 2.0;
      if (e < kEnergyFloor) {
        e = kEnergyFloor;
      } else {
        const double re = 0.5 * (a + b);
        const double im = 0.5 * (b - a);
        const double norm = std::sqrt(re * re + im * im);
        ur = re / norm;
        ui = im / norm;
      }
    }
    energy_[k] = e;
    const double r = std::sqrt(e);
    // Predicted magnitude 2 r(old) - r(oldest) and phase 2 phi(old) - phi(oldest).
    const double rp = 2.0 * magOld[k] - magOldest[k];
    const double sqRe = reOld[k] * reOld[k] - imOld[k] * imOld[k];
    const double sqIm = 2.0 * reOld[k] * imOld[k];
    const double pr = sqRe * reOldest[k] + sqIm * imOldest[k];
    const double pi = sqIm * reOldest[k] - sqRe * imOldest[k];
    magNew[k] = r;
    reNew[k] = ur;
    imNew[k] = ui;
    const double dx = r * ur - rp * pr;
    const double dy = r * ui - rp * pi;
    const double denominator = r + std::fabs(rp);
    unpredictability_[k] = denominator == 0.0 ? 0.0 : std::sqrt(dx * dx + dy * dy) / denominator;
  }
}

void PsychoModel2::spreadAndThreshold(int channel) {
  ChannelState& c = channels_[channel];
  std::array<double, kMaxPartitions> grouped{};
  std::array<double, kMaxPartitions> weighted{};
  for (int k = 0; k < kLines; ++k) {
    const int p = partitionOfLine_[k];
    grouped[p] += energy_[k];
    weighted[p] += energy_[k] * unpredictability_[k];
  }
  for (int j = 0; j < partitionCount_; ++j) {
    const double* row = &spreading_[j * kMaxPartitions];
    double spread = 0.0;
    double spreadWeighted = 0.0;
    for (int k = 0; k < partitionCount_; ++k) {
      if (row[k] == 0.0) continue;
      spread += row[k] * grouped[k];
      spreadWeighted += row[k] * weighted[k];
    }
    double tonality = spread == 0.0 ? 0.0 : spreadWeighted / spread;
    tonality = std::clamp(tonality, 0.05, 0.5);
    const double tb = -0.434294482 * std::log(tonality) - 0.301029996;
    double snr = toneMaskingNoise_[j] * tb + kNoiseMaskingTone * (1.0 - tb);
    snr = std::max(snr, maskingIndexFloor_[j]);
    const double factor = std::exp(-snr * kDbToNeper);
    const double divisor = normalisation_[j] * lineCount_[j];
    partitionThreshold_[j] = (spread == 0.0 || divisor == 0.0) ? 0.0 : spread * factor / divisor;
  }
  for (int k = 0; k < kLines; ++k) {
    const double t0 = std::max(partitionThreshold_[partitionOfLine_[k]], absoluteThreshold_[k]);
    double t = t0;
    if (layer_ == 1) t = std::max(std::min(t0, c.previousThreshold[k]), t0 * 0.00316);
    threshold_[k] = t;
    c.previousThreshold[k] = 32.0 * t0;
  }
}

void PsychoModel2::subbandRatios(double ratios[32]) const {
  for (int s = 0; s < 32; ++s) {
    double energySum = 0.0;
    double thresholdSum = 0.0;
    double smallest = kInitialThreshold;
    for (int k = 16 * s; k <= 16 * s + 16; ++k) {
      energySum += energy_[k];
      thresholdSum += threshold_[k];
      smallest = std::min(smallest, threshold_[k]);
    }
    ratios[s] = s <= 12 ? kNeperToDb * std::log(energySum / (17.0 * smallest))
                        : kNeperToDb * std::log(energySum / thresholdSum);
  }
}

}  // namespace quorlane::audio
