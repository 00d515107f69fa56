#include "engine/audio/hearing_thresholds.h"

#include <cmath>

namespace quorlane::audio {
namespace {

// Table D.1 (Layer I, 44.1 kHz) as published: critical-band rate and threshold in quiet of the
// 106 tabulated lines. The tables of the other rates are computed from the same definitions
// (barkOfFrequency, quietThresholdDb limited to 68 dB), which reproduce this one to 0.001 Bark
// and 0.015 dB.
struct PublishedRow {
  double bark;
  double quietDb;
};
constexpr PublishedRow kPublishedLayer1At44100[106] = {
    {0.850, 25.87}, {1.694, 14.85}, {2.525, 10.72},
    {3.337, 8.50}, {4.124, 7.10}, {4.882, 6.11},
    {5.608, 5.37}, {6.301, 4.79}, {6.959, 4.32},
    {7.581, 3.92}, {8.169, 3.57}, {8.723, 3.25},
    {9.244, 2.95}, {9.734, 2.67}, {10.195, 2.39},
    {10.629, 2.11}, {11.037, 1.83}, {11.421, 1.53},
    {11.783, 1.23}, {12.125, 0.90}, {12.448, 0.56},
    {12.753, 0.21}, {13.042, -0.17}, {13.317, -0.56},
    {13.577, -0.96}, {13.825, -1.37}, {14.062, -1.79},
    {14.288, -2.21}, {14.504, -2.63}, {14.711, -3.03},
    {14.909, -3.41}, {15.100, -3.77}, {15.283, -4.09},
    {15.460, -4.37}, {15.631, -4.60}, {15.795, -4.78},
    {15.955, -4.91}, {16.110, -4.97}, {16.260, -4.98},
    {16.405, -4.92}, {16.547, -4.81}, {16.685, -4.65},
    {16.820, -4.43}, {16.951, -4.17}, {17.079, -3.87},
    {17.204, -3.54}, {17.327, -3.19}, {17.447, -2.82},
    {17.680, -2.06}, {17.904, -1.33}, {18.121, -0.64},
    {18.331, -0.04}, {18.534, 0.47}, {18.730, 0.89},
    {18.922, 1.23}, {19.108, 1.51}, {19.288, 1.74},
    {19.464, 1.93}, {19.635, 2.11}, {19.801, 2.28},
    {19.963, 2.45}, {20.120, 2.63}, {20.273, 2.82},
    {20.421, 3.03}, {20.565, 3.25}, {20.705, 3.49},
    {20.840, 3.74}, {20.971, 4.02}, {21.099, 4.32},
    {21.222, 4.64}, {21.341, 4.98}, {21.457, 5.35},
    {21.676, 6.15}, {21.882, 7.07}, {22.074, 8.10},
    {22.253, 9.25}, {22.420, 10.54}, {22.575, 11.97},
    {22.721, 13.56}, {22.857, 15.30}, {22.984, 17.23},
    {23.102, 19.33}, {23.213, 21.64}, {23.317, 24.15},
    {23.414, 26.88}, {23.506, 29.84}, {23.592, 33.05},
    {23.673, 36.51}, {23.749, 40.24}, {23.821, 44.26},
    {23.888, 48.58}, {23.952, 53.21}, {24.013, 58.17},
    {24.070, 63.48}, {24.124, 68.00}, {24.176, 68.00},
    {24.225, 68.00}, {24.271, 68.00}, {24.316, 68.00},
    {24.358, 68.00}, {24.398, 68.00}, {24.436, 68.00},
    {24.473, 68.00}, {24.508, 68.00}, {24.541, 68.00},
    {24.573, 68.00},
};

constexpr double kQuietLimitDb = 68.0;
constexpr double kModel2TopDb = 96.0;
// Energy, in units of a 1024-point Hann-windowed transform of 16-bit samples, of a 96 dB level.
constexpr double kModel2EnergyOf96Db = 60776765194240.0;

double roundTo(double value, double scale) { return std::round(value * scale) / scale; }

// Last tabulated line in the 512-line grid of Layer I; Layer II doubles it.
int lastTabulatedLine512(int sampleRate) { return sampleRate == 32000 ? 240 : sampleRate == 44100 ? 232 : 216; }

// Tabulated lines: every line up to 48, then every 2nd to 96, every 4th to 192, every 8th
// beyond (Layer II); Layer I stops the doubling at every 4th.
std::vector<int> tabulatedLines(int layer, int sampleRate) {
  std::vector<int> lines;
  const int last = lastTabulatedLine512(sampleRate) * (layer == 1 ? 1 : 2);
  for (int line = 1; line <= last;) {
    lines.push_back(line);
    int step = line < 48 ? 1 : line < 96 ? 2 : 4;
    if (layer == 2 && line >= 192) step = 8;
    line += step;
  }
  return lines;
}

}  // namespace

double barkOfFrequency(double hz) { return 13.0 * std::atan(0.00076 * hz) + 3.5 * std::atan((hz / 7500.0) * (hz / 7500.0)); }

double quietThresholdDb(double hz) {
  const double khz = hz / 1000.0;
  return 3.64 * std::pow(khz, -0.8) - 6.5 * std::exp(-0.6 * (khz - 3.3) * (khz - 3.3)) + 0.001 * std::pow(khz, 4.0);
}

int annexDTransformLength(int layer) { return layer == 1 ? 512 : 1024; }

std::vector<ThresholdEntry> annexDThresholdTable(int layer, int sampleRate) {
  const int length = annexDTransformLength(layer);
  std::vector<ThresholdEntry> table;
  for (int line : tabulatedLines(layer, sampleRate)) {
    ThresholdEntry e{line, roundTo(static_cast<double>(line) * sampleRate / length, 100.0), 0.0, 0.0};
    const double hz = static_cast<double>(line) * sampleRate / length;
    e.bark = roundTo(barkOfFrequency(hz), 1000.0);
    e.quietDb = roundTo(std::min(quietThresholdDb(hz), kQuietLimitDb), 100.0);
    if (sampleRate == 44100) {
      // The published rows: lines of the 512-line grid, every second line of the 1024-line one.
      const int line512 = layer == 1 ? line : (line % 2 == 0 ? line / 2 : 0);
      if (line512 > 0) {
        const auto rows = tabulatedLines(1, 44100);
        for (size_t r = 0; r < rows.size(); ++r) {
          if (rows[r] == line512) {
            e.bark = kPublishedLayer1At44100[r].bark;
            e.quietDb = kPublishedLayer1At44100[r].quietDb;
          }
        }
      }
    }
    table.push_back(e);
  }
  return table;
}

std::vector<int> criticalBandStarts(const std::vector<ThresholdEntry>& table) {
  std::vector<int> starts;
  size_t band = 0;
  for (size_t i = 0; i < table.size(); ++i) {
    const size_t before = band;
    while (band + 1 < kCriticalBandEdgesHz.size() && table[i].frequency >= kCriticalBandEdgesHz[band + 1]) ++band;
    if (i == 0 || band != before) starts.push_back(static_cast<int>(i));
  }
  return starts;
}

std::array<double, 513> model2AbsoluteThresholds(int sampleRate) {
  const std::vector<ThresholdEntry> table = annexDThresholdTable(2, sampleRate);
  std::array<double, 513> energies{};
  size_t next = 0;
  for (int line = 0; line <= 512; ++line) {
    while (next < table.size() && table[next].line <= line) ++next;
    const double db = next < table.size() ? table[next].quietDb : kModel2TopDb;
    energies[line] = kModel2EnergyOf96Db * std::pow(10.0, (db - kModel2TopDb) / 10.0);
  }
  return energies;
}

}  // namespace quorlane::audio
