// The kernels and tables underneath the coder.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "engine/audio/audio_kernels.h"
#include "engine/audio/audio_tables.h"
#include "engine/audio/hearing_thresholds.h"
#include "engine/audio/psycho_model2.h"

namespace quorlane::audio {
namespace {

std::vector<std::vector<double>> kernelInputs(size_t length) {
  std::mt19937 random(42);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<std::vector<double>> inputs;
  inputs.emplace_back(length, 0.0);
  inputs.emplace_back(length, 1.0);
  std::vector<double> alternating(length);
  for (size_t i = 0; i < length; ++i) alternating[i] = (i % 2) ? -32768.0 : 32767.0;
  inputs.push_back(alternating);
  for (int r = 0; r < 4; ++r) {
    std::vector<double> v(length);
    for (double& x : v) x = uniform(random) * (r == 3 ? 1e-12 : 1.0);
    inputs.push_back(v);
  }
  return inputs;
}

TEST(AudioKernels, EveryVariantMatchesThePlainOneBitForBit) {
  const KernelConstants constants;
  const AudioKernels& plain = referenceAudioKernels();
  for (const AudioKernels* variant : availableAudioKernels()) {
    if (variant == nullptr || variant == &plain) continue;
    SCOPED_TRACE(variant->name);
    for (const std::vector<double>& history : kernelInputs(1024)) {
      for (int offset = 0; offset < 512; offset += 32) {
        double expected[32];
        double actual[32];
        plain.analyzeSubbands(history.data(), offset, constants, expected);
        variant->analyzeSubbands(history.data(), offset, constants, actual);
        for (int k = 0; k < 32; ++k) ASSERT_EQ(actual[k], expected[k]) << "offset " << offset << " subband " << k;
      }
      TransformScratch a;
      TransformScratch b;
      std::vector<double> expected(1024);
      std::vector<double> actual(1024);
      hartleyTransform1024(history.data(), expected.data(), a, plain, constants);
      hartleyTransform1024(history.data(), actual.data(), b, *variant, constants);
      for (int k = 0; k < 1024; ++k) ASSERT_EQ(actual[k], expected[k]) << "line " << k;
    }
  }
}

TEST(AudioKernels, FastHartleyTransformEqualsTheDefinition) {
  const KernelConstants constants;
  for (const std::vector<double>& x : kernelInputs(1024)) {
    std::vector<double> fast(1024);
    TransformScratch scratch;
    hartleyTransform1024(x.data(), fast.data(), scratch, referenceAudioKernels(), constants);
    double scale = 1e-300;
    for (double v : x) scale += std::fabs(v);
    for (int k = 0; k < 1024; k += 7) {
      double direct = 0.0;
      for (int n = 0; n < 1024; ++n) {
        const double angle = 2.0 * std::numbers::pi * ((static_cast<long>(n) * k) % 1024) / 1024.0;
        direct += x[n] * (std::cos(angle) + std::sin(angle));
      }
      EXPECT_NEAR(fast[k], direct, 1e-12 * scale) << "line " << k;
    }
  }
}

TEST(AudioKernels, FilterBankMatrixIsRoundedToNineDecimals) {
  const KernelConstants constants;
  for (int k = 0; k < 32; ++k) {
    for (int i = 0; i < 64; ++i) {
      const double m = constants.matrixByInput[i * 32 + k];
      EXPECT_NEAR(m, std::cos((2 * k + 1) * (16 - i) * std::numbers::pi / 64.0), 5.0000001e-10);
      EXPECT_NEAR(m * 1e9, std::round(m * 1e9), 1e-6);
    }
  }
}

TEST(AudioTables, AnalysisWindowHasTheSymmetryOfTheStandard) {
  const auto& c = analysisWindow();
  EXPECT_EQ(c[0], 0.0);
  EXPECT_EQ(c[256], 0.035780907);
  for (int i = 1; i < 256; ++i) {
    EXPECT_EQ(c[512 - i], i % 64 == 0 ? c[i] : -c[i]) << i;
    // Every coefficient is a multiple of 2^-21, printed to nine decimals.
    const double units = std::round(c[i] * 2097152.0);
    EXPECT_NEAR(c[i], std::round(units / 2097152.0 * 1e9) / 1e9, 1e-15) << i;
  }
}

TEST(AudioTables, ScaleFactorSearchesFindTheSmallestFactorNotBelowThePeak) {
  const auto& table = scaleFactorTable();
  std::mt19937 random(9);
  std::uniform_real_distribution<double> exponent(-22.0, 1.2);
  std::vector<double> peaks = {0.0, 1e-20, 2.0, 2.0000001, table[62], table[31], table[32] * 1.0000001};
  for (int n = 0; n < 2000; ++n) peaks.push_back(std::pow(2.0, exponent(random)));
  for (const double peak : peaks) {
    int largest = 0;
    for (int j = 0; j <= 62; ++j)
      if (table[j] >= peak) largest = j;
    EXPECT_EQ(scaleIndexLayer1(peak), largest) << peak;
    EXPECT_EQ(scaleIndexLayer2(peak), peak <= 1e-20 ? 63 : largest) << peak;
  }
}

TEST(AudioTables, AllocationTableChoice) {
  struct Case {
    int rate, perChannelKbps, table, limit;
  };
  const Case cases[] = {{48000, 112, 0, 27}, {48000, 192, 0, 27}, {48000, 32, 2, 8},  {44100, 112, 1, 30},
                        {44100, 56, 0, 27},  {44100, 48, 2, 8},   {32000, 48, 3, 12}, {32000, 192, 1, 30}};
  for (const Case& c : cases) {
    const AllocationTable& t = chooseAllocationTable(c.rate, c.perChannelKbps);
    EXPECT_EQ(t.number, c.table) << c.rate << " " << c.perChannelKbps;
    EXPECT_EQ(t.subbandLimit, c.limit);
  }
}

TEST(HearingThresholds, DerivationReproducesThePublishedTable) {
  const std::vector<ThresholdEntry> published = annexDThresholdTable(1, 44100);
  ASSERT_EQ(published.size(), 106u);
  EXPECT_EQ(annexDThresholdTable(2, 44100).size(), 130u);
  EXPECT_EQ(annexDThresholdTable(2, 48000).size(), 126u);
  EXPECT_EQ(annexDThresholdTable(2, 32000).size(), 132u);
  for (const ThresholdEntry& e : published) {
    const double hz = e.line * 44100.0 / 512.0;
    EXPECT_NEAR(barkOfFrequency(hz), e.bark, 0.001) << e.line;
    EXPECT_NEAR(std::min(quietThresholdDb(hz), 68.0), e.quietDb, 0.016) << e.line;
  }
}

TEST(HearingThresholds, Model2TablesMeetTheirAnchors) {
  struct Case {
    int rate;
    double first, line100;
  };
  for (const Case& c : {Case{32000, 10156347392.0, 4872.34}, Case{44100, 488357088.0, 11239.26},
                        Case{48000, 247592464.0, 15694.14}}) {
    const auto t = model2AbsoluteThresholds(c.rate);
    EXPECT_NEAR(t[0] / c.first, 1.0, 1e-6) << c.rate;
    EXPECT_NEAR(t[100] / c.line100, 1.0, 1e-6) << c.rate;
    for (int line = 510; line <= 512; ++line) EXPECT_EQ(t[line], 60776765194240.0) << c.rate;
  }
}

TEST(PsychoModel2, SilentChannelGivesFloorEnergiesAndFiniteRatios) {
  const KernelConstants constants;
  // Partitions open whenever the band number grew by more than 0.33 since the partition began.
  const std::pair<int, int> partitionsByRate[] = {{32000, 59}, {44100, 63}, {48000, 63}};
  for (const auto& [rate, partitions] : partitionsByRate) {
    for (const int layer : {1, 2}) {
      PsychoModel2 model(referenceAudioKernels(), constants);
      model.reset(rate, layer, DiagnosticSink::discard(), false);
      EXPECT_EQ(model.partitionCount(), partitions) << rate;
      std::vector<int16_t> silence(1152, 0);
      double ratios[32];
      model.computeMaskingRatios(silence.data(), 0, ratios);
      const auto& e = model.lastEnergies();
      EXPECT_EQ(e[0], 0.0);
      EXPECT_EQ(e[512], 0.0);
      for (int k = 1; k < 512; ++k) ASSERT_EQ(e[k], 0.0005) << k;
      for (double r : ratios) EXPECT_TRUE(std::isfinite(r));
    }
  }
}

TEST(PsychoModel2, LayerTwoTakesTheLargerRatioOfItsTwoPasses) {
  // Silence, then a loud tone in the second half of the frame only: the second pass sees it.
  const KernelConstants constants;
  PsychoModel2 both(referenceAudioKernels(), constants);
  both.reset(48000, 2, DiagnosticSink::discard(), false);
  std::vector<int16_t> frame(1152, 0);
  for (int i = 576; i < 1152; ++i) frame[i] = static_cast<int16_t>(20000.0 * std::sin(i * 0.3));
  double ratios[32];
  both.computeMaskingRatios(frame.data(), 0, ratios);

  PsychoModel2 firstOnly(referenceAudioKernels(), constants);
  firstOnly.reset(48000, 1, DiagnosticSink::discard(), false);
  double quiet[32];
  firstOnly.computeMaskingRatios(frame.data(), 0, quiet);  // one pass over the silent part
  const int toneSubband = static_cast<int>(0.3 / (2 * std::numbers::pi) * 48000 / 750);
  EXPECT_GT(ratios[toneSubband], quiet[toneSubband] + 30.0);
}

}  // namespace
}  // namespace quorlane::audio
