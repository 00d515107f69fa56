#include "engine/audio/psycho_model1.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorlane::audio {
namespace {

constexpr double kAbsent = -200.0;

// The twiddle factors of every stage of the transform below, computed once per job: the stage
// of length len uses e^(-2 pi i k / len), k < len / 2, stored from index len / 2 - 1 on.
std::vector<std::complex<double>> transformTwiddles(size_t n) {
  std::vector<std::complex<double>> twiddles;
  for (size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2.0 * std::numbers::pi / static_cast<double>(len);
    for (size_t k = 0; k < len / 2; ++k) twiddles.push_back(std::polar(1.0, angle * static_cast<double>(k)));
  }
  return twiddles;
}

// In-place radix-2 transform, X(k) = sum x(n) e^(-2 pi i n k / N).
void transform(std::vector<std::complex<double>>& x, const std::vector<std::complex<double>>& twiddles) {
  const size_t n = x.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double>* w = twiddles.data() + len / 2 - 1;
    for (size_t start = 0; start < n; start += len) {
      for (size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> t = w[k] * x[start + k + len / 2];
        x[start + k + len / 2] = x[start + k] - t;
        x[start + k] += t;
      }
    }
  }
}

double powerSum(double a, double b) { return 10.0 * std::log10(std::pow(10.0, a / 10.0) + std::pow(10.0, b / 10.0)); }

double maskingFunction(double dz, double level) {
  if (dz < -1.0) return 17.0 * (dz + 1.0) - (0.4 * level + 6.0);
  if (dz < 0.0) return (0.4 * level + 6.0) * dz;
  if (dz < 1.0) return -17.0 * dz;
  return -(dz - 1.0) * (17.0 - 0.15 * level) - 17.0;
}

}  // namespace

void PsychoModel1::reset(int sampleRate, int layer, int bitRatePerChannelKbps) {
  layer_ = layer;
  length_ = layer == 1 ? 512 : 1024;
  bufferLength_ = layer == 1 ? 640 : 1408;
  framesamples_ = layer == 1 ? 384 : 1152;
  inputOffset_ = layer == 1 ? 448 : 1216;
  quietOffsetDb_ = bitRatePerChannelKbps >= 96 ? -12.0 : 0.0;
  table_ = annexDThresholdTable(layer, sampleRate);

  const int half = length_ / 2;
  entryOfLine_.assign(half, 0);
  barkOfLine_.assign(half, 0.0);
  for (int line = 0, entry = 0; line < half; ++line) {
    while (entry + 1 < static_cast<int>(table_.size()) && table_[entry + 1].line <= line) ++entry;
    entryOfLine_[line] = entry;
    barkOfLine_[line] = barkOfFrequency(static_cast<double>(line) * sampleRate / length_);
  }
  bandStartLine_.clear();
  for (int entry : criticalBandStarts(table_)) bandStartLine_.push_back(entry == 0 ? 1 : table_[entry].line);

  window_.resize(length_);
  for (int i = 0; i < length_; ++i)
    window_[i] = std::sqrt(8.0 / 3.0) * 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * i / length_)) / length_;
  for (auto& b : buffer_) b.assign(bufferLength_, 0.0);
  writePosition_.fill(0);
  spectrum_.resize(length_);
  twiddles_ = transformTwiddles(static_cast<size_t>(length_));
  level_.resize(half);
  tonalLine_.resize(half);
}

void PsychoModel1::computeMaskingRatios(const int16_t* const samples[2], int channels,
                                        const double largestScaleFactor[2][32], double ratios[2][32]) {
  for (int ch = 0; ch < channels; ++ch) channelRatios(ch, samples[ch], largestScaleFactor[ch], ratios[ch]);
}

void PsychoModel1::channelRatios(int channel, const int16_t* samples, const double* largestScaleFactor,
                                 double* ratios) {
  spectrumLevels(channel, samples);
  const int linesPerSubband = length_ / 64;
  double subbandLevel[32];
  for (int s = 0; s < 32; ++s) {
    double sum = 1e-20;
    for (int k = s * linesPerSubband; k < (s + 1) * linesPerSubband; ++k) sum += std::pow(10.0, level_[k] / 10.0);
    subbandLevel[s] = 10.0 * std::log10(sum);
  }
  findComponents();
  decimate();
  double minimum[32];
  subbandMinimumThresholds(minimum);
  for (int s = 0; s < 32; ++s) {
    const double scaleLevel = 20.0 * std::log10(largestScaleFactor[s] * 32768.0) - 10.0;
    ratios[s] = std::max(subbandLevel[s], scaleLevel) - minimum[s];
  }
}

void PsychoModel1::spectrumLevels(int channel, const int16_t* samples) {
  std::vector<double>& buffer = buffer_[channel];
  const int start = writePosition_[channel];
  for (int i = 0; i < framesamples_; ++i) buffer[(start + i) % bufferLength_] = samples[i] / 32768.0;
  for (int i = 0; i < length_; ++i)
    spectrum_[i] = {buffer[(start + inputOffset_ + i) % bufferLength_] * window_[i], 0.0};
  writePosition_[channel] = (start + framesamples_) % bufferLength_;
  transform(spectrum_, twiddles_);
  for (int k = 0; k < length_ / 2; ++k)
    level_[k] = 10.0 * std::log10(std::max(std::norm(spectrum_[k]), 1e-20)) + 90.309;
}

void PsychoModel1::findComponents() {
  const int half = length_ / 2;
  const int lastTonal = layer_ == 1 ? 249 : 499;
  auto neighbourhood = [&](int k) {
    if (k >= 3 && k <= 62) return 2;
    if (k >= 63 && k <= 126) return 3;
    if (k >= 127 && k <= (layer_ == 1 ? 250 : 254)) return 6;
    if (layer_ == 2 && k >= 255 && k <= 500) return 12;
    return 0;
  };
  components_.clear();
  std::fill(tonalLine_.begin(), tonalLine_.end(), 0);
  const std::vector<double> original = level_;
  for (int k = 2; k <= lastTonal && k + 1 < half; ++k) {
    if (!(original[k] > original[k - 1] && original[k] >= original[k + 1])) continue;
    const int r = neighbourhood(k);
    bool tonal = true;
    for (int j = 2; j <= r && tonal; ++j) {
      if (k - j >= 0 && original[k] - original[k - j] < 7.0) tonal = false;
      if (k + j < half && original[k] - original[k + j] < 7.0) tonal = false;
    }
    if (!tonal) continue;
    components_.push_back({k, powerSum(powerSum(original[k - 1], original[k]), original[k + 1]), true});
    tonalLine_[k] = 1;
  }
  for (const Component& c : components_) {
    const int r = std::max(neighbourhood(c.line), 1);
    for (int j = c.line - r; j <= c.line + r; ++j)
      if (j >= 0 && j < half) level_[j] = kAbsent;
  }
  // Non-tonal: the rest of each critical band, placed at its power-weighted mean band rate.
  for (size_t b = 0; b < bandStartLine_.size(); ++b) {
    const int first = bandStartLine_[b];
    const int end = b + 1 < bandStartLine_.size() ? bandStartLine_[b + 1] : half;
    double power = 0.0;
    double weightedBark = 0.0;
    for (int k = first; k < end; ++k) {
      if (level_[k] <= kAbsent) continue;
      const double p = std::pow(10.0, level_[k] / 10.0);
      power += p;
      weightedBark += p * barkOfLine_[k];
      level_[k] = kAbsent;
    }
    int line = (first + end - 1) / 2;
    if (power > 0.0) {
      const double meanBark = weightedBark / power;
      for (int k = first; k < end; ++k)
        if (std::fabs(barkOfLine_[k] - meanBark) < std::fabs(barkOfLine_[line] - meanBark)) line = k;
    }
    if (tonalLine_[line]) line = (line + 1 < half && tonalLine_[line + 1]) ? line + 1 : std::max(line - 1, 0);
    if (power > 0.0) components_.push_back({line, 10.0 * std::log10(power), false});
  }
}

void PsychoModel1::decimate() {
  std::erase_if(components_, [&](const Component& c) {
    return c.level < table_[entryOfLine_[c.line]].quietDb + quietOffsetDb_;
  });
  std::sort(components_.begin(), components_.end(), [](const Component& a, const Component& b) { return a.line < b.line; });
  int previous = -1;
  for (size_t i = 0; i < components_.size(); ++i) {
    if (!components_[i].tonal) continue;
    if (previous >= 0 && barkOfLine_[components_[i].line] - barkOfLine_[components_[previous].line] < 0.5) {
      Component& lower = components_[previous].level < components_[i].level ? components_[previous] : components_[i];
      lower.level = kAbsent;
      if (&lower == &components_[previous]) previous = static_cast<int>(i);
      continue;
    }
    previous = static_cast<int>(i);
  }
  std::erase_if(components_, [](const Component& c) { return c.level <= kAbsent; });
}

void PsychoModel1::subbandMinimumThresholds(double minimum[32]) const {
  std::fill(minimum, minimum + 32, 1e9);
  const int linesPerSubband = length_ / 64;
  double last = 0.0;
  for (const ThresholdEntry& entry : table_) {
    double power = std::pow(10.0, (entry.quietDb + quietOffsetDb_) / 10.0);
    for (const Component& c : components_) {
      const double zj = barkOfLine_[c.line];
      const double dz = entry.bark - zj;
      if (dz < -3.0 || dz >= 8.0) continue;
      const double index = c.tonal ? -(0.275 * zj + 6.025) : -(0.175 * zj + 2.025);
      power += std::pow(10.0, (c.level + index + maskingFunction(dz, c.level)) / 10.0);
    }
    last = 10.0 * std::log10(power);
    const int s = std::min(entry.line / linesPerSubband, 31);
    minimum[s] = std::min(minimum[s], last);
  }
  for (int s = 0; s < 32; ++s)
    if (minimum[s] >= 1e9) minimum[s] = last;
}

}  // namespace quorlane::audio
