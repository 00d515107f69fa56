#pragma once
#include <array>
#include <complex>
#include <cstdint>
#include <vector>

#include "engine/audio/hearing_thresholds.h"

namespace quorlane::audio {

// Psychoacoustic model 1: tonal and non-tonal maskers found in a spectrum, their individual
// masking thresholds summed with the threshold in quiet on the tabulated frequencies.
class PsychoModel1 {
 public:
  // First-call set-up of a job.
  void reset(int sampleRate, int layer, int bitRatePerChannelKbps);

  // samples[ch] points at the frame's new samples of each channel (1152 for Layer II, 384 for
  // Layer I); largestScaleFactor[ch][s] as computed by the coder. Writes ratios[ch][s] in dB.
  void computeMaskingRatios(const int16_t* const samples[2], int channels, const double largestScaleFactor[2][32],
                            double ratios[2][32]);

 private:
  struct Component {
    int line;
    double level;
    bool tonal;
  };

  void channelRatios(int channel, const int16_t* samples, const double* largestScaleFactor, double* ratios);
  void spectrumLevels(int channel, const int16_t* samples);
  void findComponents();
  void decimate();
  void subbandMinimumThresholds(double minimum[32]) const;

  int layer_ = 2;
  int length_ = 1024;           // transform length N
  int bufferLength_ = 1408;
  int framesamples_ = 1152;
  int inputOffset_ = 1216;
  double quietOffsetDb_ = 0.0;  // -12 dB at high bit rates
  std::vector<ThresholdEntry> table_;
  std::vector<int> bandStartLine_;     // first line of each critical band
  std::vector<int> entryOfLine_;       // table entry at or below each line
  std::vector<double> barkOfLine_;
  std::vector<double> window_;
  std::array<std::vector<double>, 2> buffer_;
  std::array<int, 2> writePosition_{};

  std::vector<std::complex<double>> spectrum_;
  std::vector<std::complex<double>> twiddles_;
  std::vector<double> level_;  // dB per line, -200 for removed lines
  std::vector<uint8_t> tonalLine_;
  std::vector<Component> components_;
};

}  // namespace quorlane::audio
