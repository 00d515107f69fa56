#pragma once
#include <array>
#include <cstdint>

// Fixed data of ISO/IEC 11172-3 used by the Layer I and Layer II coder.
namespace quorlane::audio {

inline constexpr int kSubbands = 32;
inline constexpr int kMaxChannels = 2;
inline constexpr int kWindowLength = 512;
inline constexpr int kScaleFactorCount = 64;  // 63 real scale factors plus the silence entry
inline constexpr int kSilenceScaleIndex = 63;
inline constexpr double kSilenceScaleFactor = 1e-20;

// Bit rate in kbit/s of a header bit-rate index (1..14) for layer 1 or 2; 0 for index 0.
int bitRateKbps(int layer, int bitrateIndex);

// Header sampling-frequency index: 44100 -> 0, 48000 -> 1, 32000 -> 2; -1 for other rates.
int samplingFrequencyIndex(int sampleRate);
// The rate in Hz of a sampling-frequency index; 0 for the reserved index 3 and others.
int sampleRateOfIndex(int index);

// 2.0 * 2^(-j/3) for j = 0..62, and 1e-20 at 63.
const std::array<double, kScaleFactorCount>& scaleFactorTable();

// Scale-factor index of a block peak. Layer II: five-step binary search from index 32, then one
// step back when the peak is above the entry reached; Layer I: linear search from 62 down.
// Both give the largest index whose factor is not below the peak; silence (1e-20 or less)
// gives 63 in Layer II, a peak above 2.0 gives 0.
int scaleIndexLayer2(double peak);
int scaleIndexLayer1(double peak);

// The 512 coefficients C(i) of the analysis window.
const std::array<double, kWindowLength>& analysisWindow();

// One quantiser class of Layer II (and, by steps 2^n - 1, of Layer I).
struct QuantiserClass {
  int steps;         // number of quantisation levels
  int codeBits;      // width of one sample code (also the bits of A = steps / 2^codeBits)
  int groupedBits;   // width of a code of three grouped samples; 0 when not grouped
  int granuleBits() const { return groupedBits > 0 ? groupedBits : 3 * codeBits; }
};

inline constexpr int kQuantiserClassCount = 17;
const std::array<QuantiserClass, kQuantiserClassCount>& quantiserClasses();

// Signal-to-noise ratio in dB that a Layer II class index (0..16) gives; snrOfLayer2Class(-1) = 0.
double snrOfLayer2Class(int classIndex);
// Signal-to-noise ratio in dB of a Layer I allocation value 0..15.
double snrOfLayer1Allocation(int allocation);

// A Layer II bit allocation table (ISO/IEC 11172-3 Annex B, tables B.2a to B.2d).
struct AllocationTable {
  int number = 0;          // 0 = B.2a, 1 = B.2b, 2 = B.2c, 3 = B.2d
  int subbandLimit = 0;    // subbands coded
  std::array<int8_t, kSubbands> width{};                // bits of the allocation value
  std::array<std::array<int8_t, 16>, kSubbands> classOf{};  // class index per allocation value; -1 for 0
  int largestAllocation(int subband) const { return (1 << width[subband]) - 1; }
};

// The table for a rate (Hz) and a per-channel bit rate (kbit/s), chosen as the encoder does.
const AllocationTable& chooseAllocationTable(int sampleRate, int bitRatePerChannelKbps);
const AllocationTable& allocationTable(int number);

// Scale-factor transmission pattern of Layer II (0x123, 0x122, ...) by the classes of the two
// differences of the three scale-factor indexes of a subband.
int scaleFactorPattern(int classOfFirstDifference, int classOfSecondDifference);

}  // namespace quorlane::audio
