#pragma once
#include <array>
#include <vector>

// The frequency tables of ISO/IEC 11172-3 Annex D that both psychoacoustic models start from:
// the tabulated transform lines with their critical-band rate and threshold in quiet.
namespace quorlane::audio {

// Lower edges of the critical bands in Hz (the last entry closes the last band).
inline constexpr std::array<double, 27> kCriticalBandEdgesHz = {
    0,    100,  200,  300,  400,  510,  630,  770,  920,  1080,  1270,  1480,  1720,  2000,
    2320, 2700, 3150, 3700, 4400, 5300, 6400, 7700, 9500, 12000, 15500, 25000, 30000};

struct ThresholdEntry {
  int line;             // transform line (of a 512-point transform for Layer I, 1024 for Layer II)
  double frequency;     // Hz
  double bark;          // critical-band rate z
  double quietDb;       // absolute threshold in dB
};

// Transform length the tables of a layer refer to.
int annexDTransformLength(int layer);

// The table of a layer (1 or 2) and rate (32000, 44100, 48000 Hz).
std::vector<ThresholdEntry> annexDThresholdTable(int layer, int sampleRate);

// First table entry of each critical band (index into the table), by kCriticalBandEdgesHz.
std::vector<int> criticalBandStarts(const std::vector<ThresholdEntry>& table);

// Absolute threshold energies of model 2 for lines 0..512 of a 1024-point transform of 16-bit
// samples: each line takes the Layer II threshold of the next tabulated line above it; lines
// from the last tabulated one on take 96 dB.
std::array<double, 513> model2AbsoluteThresholds(int sampleRate);

// Critical-band rate (Bark) and threshold in quiet (dB, not limited) of a frequency in Hz.
double barkOfFrequency(double hz);
double quietThresholdDb(double hz);

}  // namespace quorlane::audio
