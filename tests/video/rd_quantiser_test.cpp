// Rate-distortion optimised quantisation: the trellis finds the least D + lambda R over its
// choices (checked by trying every combination on small blocks), and beats the plain quantiser's
// levels by the same measure; bits are counted from the code tables, distortion from the
// decoder's inverse quantiser.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <random>

#include "engine/video/dsp/transform_kernels.h"
#include "engine/video/rd_quantiser.h"
#include "engine/video/vlc_tables.h"

namespace quorlane {
namespace {

using Block = std::array<int16_t, 64>;

struct RdCase {
  const char* name;
  bool intra;
  bool mpeg2;
  int32_t intraVlcFormat;
  int32_t alternateScan;
  int32_t mquant;
};

class RdQuantiserTest : public ::testing::TestWithParam<RdCase> {
 protected:
  const RdCase& c() const { return GetParam(); }
  const std::array<uint8_t, 64>& matrix() const { return c().intra ? kDefaultIntraMatrix : kBuiltInNonIntraMatrix; }
  const std::array<uint8_t, 64>& scan() const { return c().alternateScan ? kAlternateScan : kZigZagScan; }
  const CoefficientTable& table() const {
    return c().intra && c().intraVlcFormat ? coefficientTableOne() : coefficientTableZero();
  }

  RdQuantiserParams params(double lambda) const {
    RdQuantiserParams p;
    p.matrix = matrix().data();
    p.mquant = c().mquant;
    p.levelLimit = c().mpeg2 ? 2047 : 255;
    p.mpeg1 = !c().mpeg2;
    p.scan = &scan();
    p.bits = c().intra ? (c().intraVlcFormat ? &costs_.intraOne : &costs_.intraZero) : &costs_.nonIntra;
    p.lambda = lambda;
    return p;
  }

  // Bits of the block's AC (intra) or all (non-intra) levels, straight from the code tables.
  int32_t bits(const Block& levels) const {
    int32_t total = 0, previous = c().intra ? 0 : -1;
    bool any = false;
    for (int32_t i = c().intra ? 1 : 0; i < 64; ++i) {
      const int32_t level = levels[scan()[static_cast<size_t>(i)]];
      if (level == 0) continue;
      const int32_t run = i - previous - 1, magnitude = std::abs(level);
      previous = i;
      if (!c().intra && !any && run == 0 && magnitude == 1) {
        total += 2;
      } else if (const VlcCode code = table().code(run, magnitude); code.length != 0) {
        total += code.length + 1;
      } else {
        total += c().mpeg2 ? 24 : (magnitude < 128 ? 20 : 28);
      }
      any = true;
    }
    if (!c().intra && !any) return 0;  // not coded
    return total + table().endOfBlock().length;
  }

  // Squared error of the decoder's reconstruction over the AC (intra) or all coefficients; the
  // mismatch control's raster position 63 is left out (the blocks keep it at 0).
  double distortion(const Block& coefficients, Block levels) const {
    const dsp::QuantiserParams q{matrix().data(), c().mquant, 0, c().mpeg2 ? 2047 : 255};
    if (c().intra) {
      (c().mpeg2 ? dsp::inverseQuantiseIntraMpeg2 : dsp::inverseQuantiseIntraMpeg1)(levels.data(), q);
    } else {
      (c().mpeg2 ? dsp::inverseQuantiseNonIntraMpeg2 : dsp::inverseQuantiseNonIntraMpeg1)(levels.data(), q);
    }
    double sum = 0;
    for (int32_t i = c().intra ? 1 : 0; i < 63; ++i) {
      const double e = coefficients[static_cast<size_t>(i)] - levels[static_cast<size_t>(i)];
      sum += e * e;
    }
    return sum;
  }

  double cost(const Block& coefficients, const Block& levels, double lambda) const {
    return distortion(coefficients, levels) + lambda * bits(levels);
  }

  Block trellis(const Block& coefficients, double lambda) const {
    Block levels = coefficients;
    const RdQuantiserParams p = params(lambda);
    if (c().intra) {
      rdQuantiseIntra(levels.data(), p, 0);
    } else {
      rdQuantiseNonIntra(levels.data(), p);
    }
    return levels;
  }

  RunLevelCosts costs_{GetParam().mpeg2};
};

// A coefficient whose level is about `level` (+/- a third of a step), with a random sign.
int16_t coefficientNear(double level, int32_t weight, int32_t mquant, bool intra, std::mt19937& random) {
  const double step = weight * mquant / 16.0;
  const double offset = intra ? 0.0 : 0.5;
  std::uniform_real_distribution<double> jitter(-0.33, 0.33);
  const auto magnitude = static_cast<int16_t>((level + offset + jitter(random)) * step);
  return random() & 1 ? magnitude : static_cast<int16_t>(-magnitude);
}

// Blocks of seven coefficients near levels 1 and 2 at random scan positions (never raster 63):
// every combination of levels 0, 1 and 2 is tried, and none costs less than the trellis's choice.
TEST_P(RdQuantiserTest, FindsTheLeastCostOverEveryCombination) {
  std::mt19937 random(1234);
  const double lambda = rdLambda(c().mquant);
  for (int32_t trial = 0; trial < 40; ++trial) {
    Block coefficients{};
    coefficients[0] = 400;  // the intra DC, not part of the choice
    std::array<int32_t, 7> raster{};
    for (size_t k = 0; k < raster.size(); ++k) {
      int32_t r = 0;
      do {
        r = scan()[static_cast<size_t>(1 + random() % 62)];
      } while (r == 63 || coefficients[static_cast<size_t>(r)] != 0);
      raster[k] = r;
      coefficients[static_cast<size_t>(r)] =
          coefficientNear(1 + random() % 2, matrix()[static_cast<size_t>(r)], c().mquant, c().intra, random);
    }
    const Block chosen = trellis(coefficients, lambda);
    const double chosenCost = cost(coefficients, chosen, lambda);
    double least = 1e300;
    for (int32_t combination = 0; combination < 2187; ++combination) {
      Block levels{};
      levels[0] = chosen[0];
      for (int32_t k = 0, rest = combination; k < 7; ++k, rest /= 3) {
        const int32_t r = raster[static_cast<size_t>(k)];
        levels[static_cast<size_t>(r)] = static_cast<int16_t>(coefficients[static_cast<size_t>(r)] < 0 ? -(rest % 3) : rest % 3);
      }
      least = std::min(least, cost(coefficients, levels, lambda));
    }
    EXPECT_NEAR(chosenCost, least, 1e-6) << "trial " << trial;
  }
}

// Dense blocks with large levels: the trellis's levels cost no more than the plain rule's, and
// without a rate term every level is the one nearest the coefficient.
TEST_P(RdQuantiserTest, BeatsThePlainRuleAndRoundsToNearestWithoutRate) {
  std::mt19937 random(99);
  const dsp::TransformKernels plain = dsp::plainTransformKernels(c().mpeg2);
  const double lambda = rdLambda(c().mquant);
  for (int32_t trial = 0; trial < 30; ++trial) {
    Block coefficients{};
    for (int32_t i = 0; i < 63; ++i) {
      const double spread = 12.0 / (1 + i / 6);
      std::uniform_real_distribution<double> level(0, spread);
      coefficients[static_cast<size_t>(i)] =
          coefficientNear(level(random), matrix()[static_cast<size_t>(i)], c().mquant, c().intra, random);
    }
    Block plainLevels = coefficients;
    const dsp::QuantiserParams q{matrix().data(), c().mquant, 0, c().mpeg2 ? 2047 : 255};
    (c().intra ? plain.quantiseIntra : plain.quantiseNonIntra)(plainLevels.data(), q);
    const Block chosen = trellis(coefficients, lambda);
    EXPECT_LE(cost(coefficients, chosen, lambda), cost(coefficients, plainLevels, lambda) + 1e-6) << "trial " << trial;

    const Block nearest = trellis(coefficients, 0.0);
    for (int32_t i = c().intra ? 1 : 0; i < 63; ++i) {
      Block other = nearest;
      for (int32_t change : {-1, 1}) {
        other[static_cast<size_t>(i)] = static_cast<int16_t>(nearest[static_cast<size_t>(i)] + change);
        EXPECT_LE(distortion(coefficients, nearest), distortion(coefficients, other) + 1e-6)
            << "trial " << trial << " coefficient " << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, RdQuantiserTest,
                         ::testing::Values(RdCase{"Mpeg1Intra", true, false, 0, 0, 8},
                                           RdCase{"Mpeg1NonIntra", false, false, 0, 0, 10},
                                           RdCase{"Mpeg2IntraTableOneAlternateScan", true, true, 1, 1, 6},
                                           RdCase{"Mpeg2NonIntra", false, true, 0, 0, 4},
                                           RdCase{"Mpeg2NonIntraCoarse", false, true, 0, 1, 40}),
                         [](const ::testing::TestParamInfo<RdCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorlane
