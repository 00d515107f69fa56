#pragma once
#include <array>
#include <cstdint>

#include "engine/audio/audio_kernels.h"
#include "engine/job/diagnostic_sink.h"

namespace quorlane::audio {

// Psychoacoustic model 2: signal-to-mask ratios per subband from a 1024-point transform,
// tonality by predictability of magnitude and phase, and a spreading of energy over partitions.
class PsychoModel2 {
 public:
  static constexpr int kLines = 513;
  static constexpr int kMaxPartitions = 63;

  PsychoModel2(const AudioKernels& kernels, const KernelConstants& constants) : kernels_(kernels), constants_(constants) {}

  // First-call set-up of a job: tables by rate, cleared history and predictions.
  void reset(int sampleRate, int layer, const DiagnosticSink& sink, bool verbose);

  // Reads 1152 (Layer II) or 448 (Layer I) samples of one channel and writes its 32 ratios (dB).
  void computeMaskingRatios(const int16_t* samples, int channel, double ratios[32]);

  int partitionCount() const { return partitionCount_; }
  const std::array<double, kLines>& absoluteThreshold() const { return absoluteThreshold_; }
  // Energies of the last pass (for tests).
  const std::array<double, kLines>& lastEnergies() const { return energy_; }

 private:
  void runPass(const int16_t* input, int channel, double ratios[32]);
  void transformAndPredict(int channel);
  void spreadAndThreshold(int channel);
  void subbandRatios(double ratios[32]) const;

  const AudioKernels& kernels_;
  const KernelConstants& constants_;
  int layer_ = 2;
  int historyLength_ = 1056;
  int shift_ = 576;
  int kept_ = 480;

  std::array<double, 1024> window_{};
  std::array<double, kLines> absoluteThreshold_{};
  std::array<int, kLines> partitionOfLine_{};
  int partitionCount_ = 0;
  std::array<double, kMaxPartitions> bandNumber_{};
  std::array<int, kMaxPartitions> lineCount_{};
  std::array<double, kMaxPartitions> toneMaskingNoise_{};
  std::array<double, kMaxPartitions> normalisation_{};
  std::array<double, kMaxPartitions> maskingIndexFloor_{};
  std::array<double, kMaxPartitions * kMaxPartitions> spreading_{};

  struct ChannelState {
    std::array<double, 1344> history{};
    std::array<std::array<double, kLines>, 2> magnitude{};
    std::array<std::array<double, kLines>, 2> phaseRe{};  // unit phasor of the phase
    std::array<std::array<double, kLines>, 2> phaseIm{};
    std::array<double, kLines> previousThreshold{};
  };
  std::array<ChannelState, 2> channels_{};
  int ageNew_ = 0;
  int ageOld_ = 1;
  int ageOldest_ = 0;

  // Per-pass work values.
  TransformScratch scratch_;
  std::array<double, 1024> input_{};
  std::array<double, 1024> hartley_{};
  std::array<double, kLines> energy_{};
  std::array<double, kLines> unpredictability_{};
  std::array<double, kLines> threshold_{};
  std::array<double, kMaxPartitions> partitionThreshold_{};
};

}  // namespace quorlane::audio
