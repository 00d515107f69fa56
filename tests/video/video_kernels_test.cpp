// Every SIMD variant of the video kernels against the plain reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "engine/video/dsp/colour_kernels.h"
#include "engine/video/dsp/kernel_level.h"
#include "engine/video/dsp/motion_kernels.h"
#include "engine/video/dsp/transform_kernels.h"
#include "engine/video/vlc_tables.h"
#include "platform/cpu_features.h"
#include "tests/video/synthetic_pictures.h"

namespace quorlane {
namespace {

using dsp::KernelLevel;

// Removes the first supported level and treats it as the Plain reference, so each instance
// compares one SIMD level with Plain; an empty list leaves the suite uninstantiated, which the
// GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST line below permits.
std::vector<KernelLevel> simdLevels() {
  std::vector<KernelLevel> levels = dsp::supportedKernelLevels(platform::detectCpuFeatures());
  levels.erase(levels.begin());  // Plain is the reference
  return levels;
}

// Names each instance after its kernel level, so a failure shows which variant broke.
std::string levelName(const testing::TestParamInfo<KernelLevel>& info) { return dsp::kernelLevelName(info.param); }

class KernelVariantTest : public testing::TestWithParam<KernelLevel> {};

// Buffers whose contents stress the arithmetic: random, all 0 against all 255, and 0/255 patterns.
std::vector<uint8_t> pattern(int kind, size_t size, test::Random& random) {
  std::vector<uint8_t> v(size);
  for (size_t i = 0; i < size; ++i) {
    switch (kind) {
      // Only the random kind draws from random, so the other kinds leave the generator's sequence
      // untouched.
      case 0: v[i] = random.byte(); break;
      case 1: v[i] = 0; break;
      case 2: v[i] = 255; break;
      // Alternates 0 and 255 byte by byte and flips the phase every 48 bytes: index 0 gives 0,
      // index 1 gives 255, index 48 gives 255.
      default: v[i] = ((i + i / 48) % 2) ? 255 : 0; break;
    }
  }
  return v;
}

TEST_P(KernelVariantTest, ColourConversionWritesTheReferenceBytes) {
  const dsp::ConvertRowFn variant = dsp::colourKernels(GetParam()).convertRow;
  test::Random random(7);
  // Matrices 1 to 14 fold onto colour matrices 1 to 7 through (matrix - 1) % 7 + 1; for example 9
  // gives matrix 2 scaled by kExactRangeGain.
  for (int32_t matrix = 1; matrix <= 14; ++matrix) {
    // 8..14: the same matrices scaled to the exact video range (the high-quality mode).
    const dsp::ColourCoefficients c =
        dsp::scaledCoefficients(dsp::colourMatrix((matrix - 1) % 7 + 1), matrix > 7 ? dsp::kExactRangeGain : 1.0);
    // Counts just below, at and just above multiples of 8 and 16 reach the vector tails, and 352
    // and 721 are whole row widths.
    for (int32_t count : {1, 7, 8, 15, 16, 17, 33, 352, 721}) {
      for (int kind = 0; kind < 4; ++kind) {
        // Four bytes per pixel.
        const std::vector<uint8_t> pixels = pattern(kind, static_cast<size_t>(count) * 4, random);
        // The variant's outputs start at 1 and the reference's at 0, so any byte the variant
        // leaves unwritten shows up as a mismatch.
        std::vector<uint8_t> y0(count), u0(count), v0(count), y1(count, 1), u1(count, 1), v1(count, 1);
        dsp::detail::convertRowPlain(pixels.data(), count, c, y0.data(), u0.data(), v0.data());
        variant(pixels.data(), count, c, y1.data(), u1.data(), v1.data());
        ASSERT_EQ(y0, y1) << "matrix " << matrix << " count " << count << " kind " << kind;
        ASSERT_EQ(u0, u1) << "matrix " << matrix << " count " << count << " kind " << kind;
        ASSERT_EQ(v0, v1) << "matrix " << matrix << " count " << count << " kind " << kind;
      }
    }
  }
}

// The decimation sums with the filters' taps and with taps at their limits.
TEST_P(KernelVariantTest, DecimationSumsWriteTheReferenceBytes) {
  const dsp::ColourKernels& plain = dsp::colourKernels(KernelLevel::Plain);
  const dsp::ColourKernels& simd = dsp::colourKernels(GetParam());
  test::Random random(17);
  // The last two sets push the sums to their limits: alternating ±256, and -85 on all twelve taps.
  const std::vector<std::array<int16_t, 12>> tapSets = {
      {5, 11, -21, -37, 70, 228, 228, 70, -37, -21, 11, 5},
      {22, 0, -52, 0, 159, 256, 159, 0, -52, 0, 22, 0},
      {8, 5, -30, -18, 113, 242, 192, 35, -38, -10, 11, 2},
      {256, -256, 256, -256, 0, 0, 0, 0, 0, 0, 0, 0},
      {-85, -85, -85, -85, -85, -85, -85, -85, -85, -85, -85, -85}};
  for (const auto& taps : tapSets) {
    for (int kind = 0; kind < 4; ++kind) {
      const std::vector<uint8_t> samples = pattern(kind, 12 * 80, random);
      for (int32_t count : {1, 7, 8, 9, 15, 16, 17, 33, 40}) {
        std::vector<uint8_t> expected(count), got(count, 1);
        // Starting five bytes into the buffer gives the kernels a source address that is not a
        // multiple of 8.
        plain.decimateRow(samples.data() + 5, taps.data(), expected.data(), count);
        simd.decimateRow(samples.data() + 5, taps.data(), got.data(), count);
        ASSERT_EQ(got, expected) << "row of " << count << ", kind " << kind;
        const uint8_t* rows[12];
        // 7 shares no factor with 12, so (t * 7) % 12 uses each of the twelve 80-byte rows once,
        // in shuffled order, from a random start below 40 that leaves room for count samples.
        for (int t = 0; t < 12; ++t) rows[t] = samples.data() + 80 * ((t * 7) % 12) + random.below(40);
        plain.weightRows(rows, taps.data(), expected.data(), count);
        simd.weightRows(rows, taps.data(), got.data(), count);
        ASSERT_EQ(got, expected) << "rows of " << count << ", kind " << kind;
      }
    }
  }
}

// Distances on 64 x 48 pictures with pitch 64 (and 128, as for field lines).
TEST_P(KernelVariantTest, DistanceKernelsMatchTheReference) {
  const dsp::MotionKernels& plain = dsp::motionKernels(KernelLevel::Plain);
  const dsp::MotionKernels& simd = dsp::motionKernels(GetParam());
  test::Random random(11);
  for (int32_t pitch : {64, 128}) {
    const size_t size = static_cast<size_t>(pitch) * 48;
    for (int kindA = 0; kindA < 4; ++kindA) {
      for (int kindB = 0; kindB < 4; ++kindB) {
        const std::vector<uint8_t> a = pattern(kindA, size, random), b = pattern(kindB, size, random),
                                   c = pattern((kindA + kindB) % 4, size, random);
        for (int trial = 0; trial < 40; ++trial) {
          // Heights and half-sample flags follow different moduli of trial, so the 40 trials mix
          // them in many combinations.
          const int32_t h = trial % 2 ? 8 : 16;
          const int32_t hx = trial % 3 == 0, hy = trial % 4 < 2;
          const int32_t hx2 = trial % 5 < 2, hy2 = trial % 7 < 3;
          const int32_t rows = static_cast<int32_t>(size / pitch);
          auto at = [&](const std::vector<uint8_t>& p) {
            // Rows stay below rows - h and columns below 47, so a 16-wide block plus its extra
            // half-sample column and line fits inside the 64 by 48 picture.
            return p.data() + static_cast<size_t>(random.below(rows - h)) * pitch + random.below(64 - 17);
          };
          const uint8_t *ref = at(a), *cur = at(b), *other = at(c);
          // 65536 is never reached, 0 and 1 stop the sum at once, and the two random limits fall
          // in between.
          const int32_t limits[] = {65536, 0, 1, random.below(4000), random.below(20000)};
          for (int32_t limit : limits) {
            const int32_t expected = plain.sadBlock(ref, cur, pitch, hx, hy, h, limit);
            const int32_t got = simd.sadBlock(ref, cur, pitch, hx, hy, h, limit);
            // Below the limit the sum must match exactly; once the limit is reached, any value at
            // or above it is accepted, because the sum may stop early.
            if (expected < limit) {
              ASSERT_EQ(got, expected) << "limit " << limit << " hx " << hx << " hy " << hy << " h " << h;
            } else {
              ASSERT_GE(got, limit);
            }
          }
          ASSERT_EQ(simd.sseBlock(ref, cur, pitch, hx, hy, h), plain.sseBlock(ref, cur, pitch, hx, hy, h));
          {
            // The neighbourhood reaching the top, bottom and right edges of the picture now and then.
            const int32_t y = trial % 4 == 0 ? 1 : trial % 4 == 1 ? rows - h - 1 : 1 + random.below(rows - h - 1);
            // x = 47 puts the block's extra half-sample column on the picture's last column, 64.
            const int32_t x = trial % 3 == 0 ? 64 - 17 : 1 + random.below(64 - 17);
            const uint8_t* centre = a.data() + static_cast<size_t>(y) * pitch + x;
            std::array<int32_t, 9> expected{}, got{};
            plain.sadHalfNeighbours(centre, cur, pitch, h, expected.data());
            simd.sadHalfNeighbours(centre, cur, pitch, h, got.data());
            ASSERT_EQ(got, expected) << "h " << h << " at " << x << "," << y;
          }
          // Maps of up to the 9 x 9 positions of the adaptive search and taller ones, and rows of several
          // steps of 8.
          for (const int32_t mapRows : {1, 9, 13, 2 + random.below(7)}) {
            // Trials 0 to 35 give 1 to 9 columns; trials 36 to 39 give 12, 18, 24 and 30.
            const int32_t columns = trial < 36 ? 1 + trial % 9 : 12 + 6 * (trial - 36);
            const uint8_t* map = a.data() + static_cast<size_t>(random.below(rows - h - mapRows + 2)) * pitch +
                                 random.below(49 - columns);
            // got starts at 1 so entries the variant does not write show as mismatches.
            std::vector<uint16_t> expected(static_cast<size_t>(columns) * mapRows), got(expected.size(), 1);
            const uint16_t least = plain.sadBlockMap(map, cur, pitch, h, columns, mapRows, expected.data());
            ASSERT_EQ(simd.sadBlockMap(map, cur, pitch, h, columns, mapRows, got.data()), least);
            ASSERT_EQ(got, expected) << "columns " << columns << " rows " << mapRows << " h " << h;
            // The returned value must also be the least entry of the map.
            ASSERT_EQ(least, *std::min_element(expected.begin(), expected.end()));
          }
          ASSERT_EQ(simd.sadBidirectional(ref, hx, hy, other, hx2, hy2, cur, pitch, h),
                    plain.sadBidirectional(ref, hx, hy, other, hx2, hy2, cur, pitch, h));
          ASSERT_EQ(simd.sseBidirectional(ref, hx, hy, other, hx2, hy2, cur, pitch, h),
                    plain.sseBidirectional(ref, hx, hy, other, hx2, hy2, cur, pitch, h));
          const uint8_t* block = a.data() + static_cast<size_t>(random.below(rows - 16)) * pitch + random.below(48);
          ASSERT_EQ(simd.blockVariance(block, pitch), plain.blockVariance(block, pitch));
          // Maps of reduced distances, ending at the right edge or the bottom of the picture now and then.
          const int32_t count = std::vector<int32_t>{1, 7, 8, 9, 15, 16, 17, 27, 31, 32, 33, 61}[trial % 12];
          const int32_t mapRows = std::vector<int32_t>{1, 2, 4, 5, 29}[trial % 5];
          // On every third trial x = 61 - count puts the row's end at the right edge.
          const int32_t x = trial % 3 == 0 ? 61 - count : random.below(62 - count);
          // On every fourth trial the map's last rows reach the bottom of the picture.
          const int32_t y = trial % 4 == 0 ? rows - 3 - mapRows : random.below(rows - 2 - mapRows);
          const uint8_t* r0 = a.data() + static_cast<size_t>(y) * pitch + x;
          const uint8_t* r1 = b.data() + static_cast<size_t>(random.below(rows - 4)) * pitch + random.below(60);
          std::vector<uint16_t> expected(static_cast<size_t>(count) * mapRows), got(expected.size(), 1);
          plain.sadReducedMap(r0, r1, pitch, count, mapRows, expected.data());
          simd.sadReducedMap(r0, r1, pitch, count, mapRows, got.data());
          ASSERT_EQ(got, expected) << "count " << count << " rows " << mapRows;
        }
      }
    }
  }
}

// Reduced rows of every sample pattern, with frame and field pitches and rows of up to two steps
// and a short rest.
TEST_P(KernelVariantTest, ReducedRowsMatchTheReference) {
  const dsp::MotionKernels& plain = dsp::motionKernels(KernelLevel::Plain);
  const dsp::MotionKernels& simd = dsp::motionKernels(GetParam());
  test::Random random(29);
  for (int kind = 0; kind < 4; ++kind) {
    const std::vector<uint8_t> samples = pattern(kind, 8 * 96, random);
    for (const int32_t pitch : {72, 96 * 2}) {
      for (const int32_t columns : {1, 7, 8, 9, 16, 18}) {
        std::vector<uint8_t> expected(static_cast<size_t>(columns)), got(expected.size(), 1);
        // The start column keeps 4 * columns bytes from the source inside the first 96 bytes of
        // the row.
        const uint8_t* source = samples.data() + random.below(96 - 4 * columns + 1);
        plain.reduceRow(source, pitch, columns, expected.data());
        simd.reduceRow(source, pitch, columns, got.data());
        ASSERT_EQ(got, expected) << "kind " << kind << " pitch " << pitch << " columns " << columns;
      }
    }
  }
}

// Rows of distances folded by reach: centres inside, at the ends of, next to and far outside the
// rows, rows above, at and below the centre, counts below, at and past one vector of lanes. The
// rows have 16 entries of slack either side that must not count; the entries past count up to the
// next multiple of 16 are scratch, none beyond them may change.
TEST_P(KernelVariantTest, RingMinimaMatchTheReference) {
  const dsp::RingMinimaFn plain = dsp::motionKernels(KernelLevel::Plain).ringMinima;
  const dsp::RingMinimaFn simd = dsp::motionKernels(GetParam()).ringMinima;
  test::Random random(13);
  for (const int32_t columns : {1, 2, 9, 16, 27, 40}) {
    // Centres span left of, on the ends of, inside and right of the rows, including 14 for rows
    // narrower than it.
    for (const int32_t centre : {-16, -3, -1, 0, columns / 2, columns - 1, columns, columns + 2, 14}) {
      for (const int32_t count : {1, 2, 8, 15, 16, 17, 29}) {
        for (const auto& [rowCount, firstRow] : {std::pair{1, 0}, std::pair{1, -9}, std::pair{1, 15}, std::pair{3, -14},
                                                std::pair{4, -2}, std::pair{5, 12}}) {
          // The 16 entries of slack on each side stay 0; a zero that gets counted would become the
          // minimum, so slack wrongly read changes the result.
          std::vector<uint16_t> slack(static_cast<size_t>(columns) * rowCount + 32, 0);
          const uint16_t* rows = slack.data() + 16;
          for (size_t i = 16; i + 16 < slack.size(); ++i)
            slack[i] = static_cast<uint16_t>(random.below(8) == 0 ? random.below(4) : random.below(65281));
          // count rounded up to a multiple of 16: 17 gives 32, 16 stays 16.
          const size_t room = (static_cast<size_t>(count) + 15) / 16 * 16;
          std::vector<uint16_t> expected(room + 16);
          // Both outputs start from the same values, a third of them 0xFFFF, so the existing
          // contents take part in the fold identically.
          for (uint16_t& d : expected) d = static_cast<uint16_t>(random.below(3) == 0 ? 0xFFFF : random.below(65536));
          std::vector<uint16_t> got = expected;
          plain(rows, columns, rowCount, firstRow, centre, count, expected.data());
          simd(rows, columns, rowCount, firstRow, centre, count, got.data());
          const std::string at = "columns " + std::to_string(columns) + " centre " + std::to_string(centre) +
                                 " count " + std::to_string(count) + " rows " + std::to_string(firstRow) + "+" +
                                 std::to_string(rowCount);
          // Entries from count up to room are scratch and are not compared.
          ASSERT_TRUE(std::equal(got.begin(), got.begin() + count, expected.begin())) << at;
          // The 16 entries past room must be left exactly as they were.
          ASSERT_TRUE(std::equal(got.begin() + static_cast<ptrdiff_t>(room), got.end(),
                                 expected.begin() + static_cast<ptrdiff_t>(room)))
              << at;
        }
      }
    }
  }
}

// Reduced maps measured and folded at once: bands of rows above, around and below the centre row,
// the centre column inside and outside the map, maps of up to 32 columns and wider, counts up to
// and past 16 lanes; the map and the least distances as the two kernels in turn give them.
TEST_P(KernelVariantTest, ReducedFoldMatchesTheReference) {
  const dsp::MotionKernels& plain = dsp::motionKernels(KernelLevel::Plain);
  const dsp::MotionKernels& simd = dsp::motionKernels(GetParam());
  test::Random random(19);
  const int32_t pitch = 80, lines = 48;
  const std::vector<uint8_t> reference = pattern(0, static_cast<size_t>(pitch) * lines, random),
                             block = pattern(0, static_cast<size_t>(pitch) * 4, random);
  for (const int32_t columns : {1, 5, 27, 29, 32, 33, 60}) {
    for (const auto& [rows, firstRow] : {std::pair{1, 0}, std::pair{3, -1}, std::pair{2, -14}, std::pair{6, 9},
                                         std::pair{27, -14}}) {
      for (const int32_t centre : {0, 14, columns - 1, columns}) {
        for (const int32_t count : {1, 15, 16, 18}) {
          // The random start leaves room for the rows plus three more lines and columns plus two
          // more samples of the 80-sample pitch.
          const uint8_t* ref = reference.data() + static_cast<size_t>(random.below(lines - rows - 3)) * pitch +
                               random.below(pitch - columns - 2);
          const size_t entries = static_cast<size_t>(columns) * rows;
          // Both maps start at 7 with 16 entries of slack on each side, and the whole vectors are
          // compared, so the variant must write exactly what the reference writes.
          std::vector<uint16_t> expectedMap(entries + 32, 7), gotMap = expectedMap;
          std::vector<uint16_t> expected(32, 0xFFFF), got = expected;
          expected[0] = got[0] = 900;  // one entry already least
          plain.sadReducedFold(ref, block.data(), pitch, columns, rows, expectedMap.data() + 16, firstRow, centre,
                               count, expected.data());
          simd.sadReducedFold(ref, block.data(), pitch, columns, rows, gotMap.data() + 16, firstRow, centre, count,
                              got.data());
          const std::string at = "columns " + std::to_string(columns) + " rows " + std::to_string(firstRow) + "+" +
                                 std::to_string(rows) + " centre " + std::to_string(centre) + " count " +
                                 std::to_string(count);
          ASSERT_EQ(gotMap, expectedMap) << at;
          // Only the first count least distances are compared.
          ASSERT_TRUE(std::equal(got.begin(), got.begin() + count, expected.begin())) << at;
        }
      }
    }
  }
}

// ---------------------------------------------------------------- transform kernels

using Block = std::array<int16_t, 64>;

// Blocks of values in [low, high]: uniform, sparse, all at one extreme, alternating extremes in
// rows, columns and checkerboards, random extremes, and single spikes at every position.
std::vector<Block> blocksIn(int32_t low, int32_t high, test::Random& random, int32_t randomCount) {
  // Uniform over [low, high], both ends included.
  auto uniform = [&] { return static_cast<int16_t>(low + random.below(high - low + 1)); };
  std::vector<Block> blocks;
  for (int32_t n = 0; n < randomCount; ++n) {
    Block b{};
    // Random blocks cycle through uniform values, sparse ones with about one entry in eight
    // non-zero, and random choices of the two extremes.
    const int32_t kind = n % 3;
    for (int i = 0; i < 64; ++i) {
      if (kind == 0) b[i] = uniform();
      if (kind == 1) b[i] = random.below(8) == 0 ? uniform() : 0;
      if (kind == 2) b[i] = static_cast<int16_t>(random.below(2) ? high : low);
    }
    blocks.push_back(b);
  }
  for (int16_t v : {low, high}) {
    Block b;
    b.fill(v);
    blocks.push_back(b);
  }
  for (int pattern = 0; pattern < 3; ++pattern) {
    Block b{};
    for (int i = 0; i < 64; ++i) {
      // Pattern 0 alternates by row, 1 by column, and 2 is a checkerboard through (row ^ index) &
      // 1.
      const int bit = pattern == 0 ? (i / 8) & 1 : (pattern == 1 ? i & 1 : ((i / 8) ^ i) & 1);
      b[i] = static_cast<int16_t>(bit ? high : low);
    }
    blocks.push_back(b);
  }
  // One block per position and extreme, 128 in all, each with a single non-zero entry.
  for (int i = 0; i < 64; ++i) {
    for (int16_t v : {low, high}) {
      Block b{};
      b[i] = v;
      blocks.push_back(b);
    }
  }
  return blocks;
}

// Matrices: the default intra matrix, flat 16, the extremes 1 and 255, and random entries.
std::vector<std::array<uint8_t, 64>> testMatrices(test::Random& random) {
  std::vector<std::array<uint8_t, 64>> matrices(5);
  matrices[0] = kDefaultIntraMatrix;
  matrices[1].fill(16);
  matrices[2].fill(1);
  matrices[3].fill(255);
  // Entries from 1 to 255, never 0.
  for (uint8_t& w : matrices[4]) w = static_cast<uint8_t>(1 + random.below(255));
  return matrices;
}

// The transforms, and the mask of non-zero values that block coding walks.
TEST_P(KernelVariantTest, TransformsMatchTheReference) {
  const dsp::TransformKernels plain = dsp::plainTransformKernels(true);
  const dsp::TransformKernels simd = dsp::selectTransformKernels(GetParam(), false, true);
  test::Random random(21);
  // Forward transform inputs span -255 to 255.
  for (Block b : blocksIn(-255, 255, random, 3000)) {
    Block expected = b;
    plain.forwardDct(expected.data());
    simd.forwardDct(b.data());
    ASSERT_EQ(b, expected);
  }
  // Coefficients as the IEEE 1180 test makes them: transforms of samples in -256..255, -5..5 and
  // -300..300, rounded and limited to -2048..2047.
  std::vector<Block> coefficients = blocksIn(-2048, 2047, random, 3000);
  for (int32_t range : {256, 5, 300}) {
    // 256 becomes -256 to 255; 5 and 300 give symmetric ranges.
    for (Block pixels : blocksIn(-range, range - (range == 256), random, 1000)) {
      dsp::forwardDctFloat(pixels.data());
      // The float transform's results are clamped to -2048..2047 before they are used as inverse
      // transform input.
      for (int16_t& c : pixels) c = std::clamp<int16_t>(c, -2048, 2047);
      coefficients.push_back(pixels);
    }
  }
  for (Block b : coefficients) {
    Block expected = b;
    plain.inverseDct(expected.data());
    simd.inverseDct(b.data());
    ASSERT_EQ(b, expected);
  }
}

// Pairs and fours of coefficient blocks of the whole range, of small values and of either kind
// next to the other; each block is the inverse DCT of its own.
TEST_P(KernelVariantTest, InverseTransformsOfPairsMatchTheReference) {
  const dsp::TransformKernels plain = dsp::plainTransformKernels(true);
  const dsp::TransformKernels simd = dsp::selectTransformKernels(GetParam(), false, true);
  test::Random random(22);
  const std::vector<Block> wide = blocksIn(-2048, 2047, random, 400), small = blocksIn(-4, 4, random, 400);
  for (size_t i = 0; i < wide.size(); ++i) {
    // Wide with the next wide, small before wide, and wide before small.
    const Block* pair[][2] = {{&wide[i], &wide[(i + 1) % wide.size()]}, {&small[i], &wide[i]}, {&wide[i], &small[i]}};
    for (const auto& blocks : pair) {
      std::array<int16_t, 128> expected, got;
      std::copy(blocks[0]->begin(), blocks[0]->end(), expected.begin());
      std::copy(blocks[1]->begin(), blocks[1]->end(), expected.begin() + 64);
      got = expected;
      // The pair kernel must equal two single inverse transforms on consecutive 64-entry halves.
      simd.inverseDctPair(got.data());
      plain.inverseDct(expected.data());
      plain.inverseDct(expected.data() + 64);
      ASSERT_EQ(got, expected) << i;
    }
    // The indices offset by 7 and 3 make the second wide block and the second small block differ
    // from the first ones.
    const Block* four[] = {&wide[i], &small[i], &wide[(i + 7) % wide.size()], &small[(i + 3) % small.size()]};
    std::array<int16_t, 256> expected, got;
    for (size_t k = 0; k < 4; ++k) std::copy(four[k]->begin(), four[k]->end(), expected.begin() + 64 * k);
    got = expected;
    simd.inverseDctQuad(got.data());
    for (size_t k = 0; k < 4; ++k) plain.inverseDct(expected.data() + 64 * k);
    ASSERT_EQ(got, expected) << i;
  }
}

TEST_P(KernelVariantTest, QuantisersMatchTheReference) {
  test::Random random(23);
  const std::vector<std::array<uint8_t, 64>> matrices = testMatrices(random);
  // Coefficients of the whole 16-bit range as well as those a transform gives.
  std::vector<Block> coefficients = blocksIn(-32768, 32767, random, 300);
  for (const Block& b : blocksIn(-2048, 2047, random, 600)) coefficients.push_back(b);
  for (const Block& b : blocksIn(-40, 40, random, 300)) coefficients.push_back(b);
  const int32_t quantisers[] = {1, 2, 3, 7, 8, 31, 62, 63, 112};
  for (bool mpeg2 : {true, false}) {
    const dsp::TransformKernels plain = dsp::plainTransformKernels(mpeg2);
    const dsp::TransformKernels simd = dsp::selectTransformKernels(GetParam(), false, mpeg2);
    for (const auto& matrix : matrices) {
      for (int32_t q : quantisers) {
        // Precision cycles through q % 4; the limit is 2047 when mpeg2 is true and 255 otherwise.
        const dsp::QuantiserParams params{matrix.data(), q, q % 4, mpeg2 ? 2047 : 255};
        for (const Block& b : coefficients) {
          Block expected = b, got = b;
          // Both the returned value and the quantised block must match.
          ASSERT_EQ(simd.quantiseIntra(got.data(), params), plain.quantiseIntra(expected.data(), params));
          ASSERT_EQ(got, expected) << "intra, q " << q;
          expected = b;
          got = b;
          ASSERT_EQ(simd.quantiseNonIntra(got.data(), params), plain.quantiseNonIntra(expected.data(), params));
          ASSERT_EQ(got, expected) << "non-intra, q " << q;
        }
      }
    }
  }
}

TEST_P(KernelVariantTest, InverseQuantisersMatchTheReference) {
  test::Random random(25);
  const std::vector<std::array<uint8_t, 64>> matrices = testMatrices(random);
  const std::vector<Block> levels = blocksIn(-2047, 2047, random, 600);
  const std::vector<Block> small = blocksIn(-3, 3, random, 300);
  for (bool mpeg2 : {true, false}) {
    const dsp::TransformKernels plain = dsp::plainTransformKernels(mpeg2);
    const dsp::TransformKernels simd = dsp::selectTransformKernels(GetParam(), false, mpeg2);
    for (const auto& matrix : matrices) {
      for (int32_t q : {1, 2, 16, 62, 112}) {
        for (int32_t precision = 0; precision < 4; ++precision) {
          // Every precision is paired with every quantiser, and the limit is 2047 in both
          // syntaxes.
          const dsp::QuantiserParams params{matrix.data(), q, precision, 2047};
          for (const std::vector<Block>* set : std::initializer_list<const std::vector<Block>*>{&levels, &small}) {
            for (const Block& b : *set) {
              Block expected = b, got = b;
              plain.inverseQuantiseIntra(expected.data(), params);
              simd.inverseQuantiseIntra(got.data(), params);
              ASSERT_EQ(got, expected) << "intra, q " << q << " mpeg2 " << mpeg2;
              expected = b;
              got = b;
              plain.inverseQuantiseNonIntra(expected.data(), params);
              simd.inverseQuantiseNonIntra(got.data(), params);
              ASSERT_EQ(got, expected) << "non-intra, q " << q << " mpeg2 " << mpeg2;
            }
          }
        }
      }
    }
  }
}

// No level, each single level (at the extremes of the range), and blocks of every density, in both scans.
TEST_P(KernelVariantTest, NonZeroLevelsInScanOrderMatchTheReference) {
  const dsp::TransformKernels plain = dsp::plainTransformKernels(true);
  const dsp::TransformKernels simd = dsp::selectTransformKernels(GetParam(), false, true);
  test::Random random(41);
  // The first block has no non-zero level.
  std::vector<Block> blocks(1, Block{});
  for (size_t i = 0; i < 64; ++i) {
    Block b{};
    // Single levels alternate between 2047 and -2048 by position.
    b[i] = i % 2 ? -2048 : 2047;
    blocks.push_back(b);
  }
  for (int32_t density = 1; density <= 64; density += 3) {
    for (int32_t n = 0; n < 50; ++n) {
      Block b{};
      // About density in 64 entries are drawn from -2047..2047, which can also give 0.
      for (int16_t& v : b) v = static_cast<int16_t>(random.below(64) < density ? random.below(4095) - 2047 : 0);
      blocks.push_back(b);
    }
  }
  for (const auto* scan : {&kZigZagScan, &kAlternateScan}) {
    const dsp::ScanOrder order(*scan);
    for (const Block& b : blocks)
      ASSERT_EQ(simd.nonZeroInScanOrder(b.data(), order), plain.nonZeroInScanOrder(b.data(), order));
  }
}

// Levels of every size a quantiser gives (table pairs, escapes, the limits of both syntaxes and
// beyond), sparse, dense and none, from the first scan position on or from the second, in both
// scans, tables and syntaxes.
TEST_P(KernelVariantTest, RunLevelCodesMatchTheReference) {
  const dsp::TransformKernels plain = dsp::plainTransformKernels(true);
  const dsp::TransformKernels simd = dsp::selectTransformKernels(GetParam(), false, true);
  test::Random random(43);
  const int32_t largest[] = {1, 2, 3, 5, 18, 40, 41, 127, 128, 255, 256, 2047, 2048};
  std::vector<Block> blocks;
  for (int32_t magnitude : largest) {
    for (int32_t density = 1; density <= 64; density += 7) {
      for (int32_t n = 0; n < 12; ++n) {
        Block b{};
        for (int16_t& v : b) {
          if (random.below(64) >= density) continue;
          // Magnitudes from 1 to the chosen largest value, with a random sign.
          v = static_cast<int16_t>(1 + random.below(magnitude));
          if (random.below(2)) v = static_cast<int16_t>(-v);
        }
        blocks.push_back(b);
      }
    }
  }
  // Every position non-zero.
  Block full;
  full.fill(-1);
  blocks.push_back(full);
  blocks.push_back(Block{});
  // Reused across cases, so only the first coded entries of each call are compared.
  dsp::RunLevelCodes expected{}, got{};
  for (const auto* scan : {&kZigZagScan, &kAlternateScan}) {
    const dsp::ScanOrder order(*scan);
    for (const Block& b : blocks) {
      for (const int32_t first : {0, 1}) {
        for (const CoefficientTable* table : {&coefficientTableZero(), &coefficientTableOne()}) {
          for (const bool mpeg2 : {true, false}) {
            const int32_t count = plain.runLevelCodes(b.data(), order, first, *table, mpeg2, expected);
            ASSERT_EQ(simd.runLevelCodes(b.data(), order, first, *table, mpeg2, got), count);
            // A negative count c compares -1 - c pairs: -4 gives 3.
            const auto coded = static_cast<size_t>(count < 0 ? -1 - count : count);
            for (size_t k = 0; k < coded; ++k) {
              ASSERT_EQ(got.bits[k], expected.bits[k]) << "pair " << k << " mpeg2 " << mpeg2;
              ASSERT_EQ(got.lengths[k], expected.lengths[k]) << "pair " << k << " mpeg2 " << mpeg2;
            }
          }
        }
      }
    }
  }
}

TEST_P(KernelVariantTest, DifferencesAndReconstructionMatchTheReference) {
  const dsp::TransformKernels plain = dsp::plainTransformKernels(true);
  const dsp::TransformKernels simd = dsp::selectTransformKernels(GetParam(), false, true);
  test::Random random(27);
  const int32_t pitch = 40;
  const std::vector<Block> residuals = blocksIn(-256, 255, random, 200);
  for (int kindA = 0; kindA < 4; ++kindA) {
    for (int kindB = 0; kindB < 4; ++kindB) {
      const std::vector<uint8_t> a = pattern(kindA, 8 * pitch, random), b = pattern(kindB, 8 * pitch, random);
      Block expected, got;
      // The prediction uses half the source pitch, and both pointers start off the beginning of
      // their buffers.
      plain.blockDifference(a.data() + 3, pitch, b.data() + 5, pitch / 2, expected.data());
      simd.blockDifference(a.data() + 3, pitch, b.data() + 5, pitch / 2, got.data());
      ASSERT_EQ(got, expected);
      for (const Block& residual : residuals) {
        // Outputs start at 7 and the whole buffers are compared, so a write outside the 8 by 8
        // block at offset 2 is caught.
        std::vector<uint8_t> out0(8 * pitch, 7), out1(out0);
        plain.reconstructBlock(a.data() + 1, pitch, residual.data(), out0.data() + 2, pitch);
        simd.reconstructBlock(a.data() + 1, pitch, residual.data(), out1.data() + 2, pitch);
        ASSERT_EQ(out1, out0);
      }
    }
  }
}

// Pairs of blocks in one plane (side by side, on frame or field lines) and in two planes, and the
// four blocks of a macroblock's luminance, over sample patterns at both extremes; the plain pair is
// the difference and the transform of each, the four blocks are two pairs.
TEST_P(KernelVariantTest, DifferenceTransformsOfPairsMatchTheReference) {
  const dsp::TransformKernels plain = dsp::plainTransformKernels(true);
  const dsp::TransformKernels simd = dsp::selectTransformKernels(GetParam(), false, true);
  test::Random random(29);
  const int32_t pitch = 48;
  for (int kindA = 0; kindA < 4; ++kindA) {
    for (int kindB = 0; kindB < 4; ++kindB) {
      const std::vector<uint8_t> a = pattern(kindA, 16 * pitch, random), b = pattern(kindB, 16 * pitch, random);
      struct Pair {
        const uint8_t* sources[2];
        const uint8_t* predictions[2];
        int32_t sourcePitch, predictionPitch;
      };
      // Side by side in one plane, sources on field lines, and two planes with predictions on
      // field lines.
      const Pair pairs[] = {{{a.data(), a.data() + 8}, {b.data() + 3, b.data() + 11}, pitch, pitch},
                            {{a.data() + 1, a.data() + 9}, {b.data(), b.data() + 8}, 2 * pitch, pitch},
                            {{a.data() + 5, b.data() + 7}, {b.data() + 2, a.data() + 4}, pitch, 2 * pitch}};
      for (const Pair& p : pairs) {
        std::array<int16_t, 128> expected, got, separate;
        plain.differenceDctPair(p.sources, p.sourcePitch, p.predictions, p.predictionPitch, expected.data());
        simd.differenceDctPair(p.sources, p.sourcePitch, p.predictions, p.predictionPitch, got.data());
        ASSERT_EQ(got, expected) << kindA << " " << kindB;
        for (int k = 0; k < 2; ++k) {
          plain.blockDifference(p.sources[k], p.sourcePitch, p.predictions[k], p.predictionPitch, separate.data() + 64 * k);
          plain.forwardDct(separate.data() + 64 * k);
        }
        // Checks that the plain pair itself equals the difference followed by the forward
        // transform of each block.
        ASSERT_EQ(separate, expected);
      }
      // Four blocks: a macroblock's luminance on frame lines, and on the lines of one field.
      for (const int32_t field : {0, 1}) {
        // On field lines the pitch doubles and the lower blocks start one line down instead of
        // eight.
        const int32_t linePitch = field ? 2 * pitch : pitch, down = field ? pitch : 8 * pitch;
        const uint8_t* const sources[4] = {a.data(), a.data() + 8, a.data() + down, a.data() + down + 8};
        const uint8_t* const predictions[4] = {b.data() + 1, b.data() + 9, b.data() + down + 1, b.data() + down + 9};
        std::array<int16_t, 256> expected, got;
        plain.differenceDctQuad(sources, linePitch, predictions, linePitch, expected.data());
        simd.differenceDctQuad(sources, linePitch, predictions, linePitch, got.data());
        ASSERT_EQ(got, expected) << kindA << " " << kindB << " field " << field;
        for (int k = 0; k < 4; k += 2) {
          plain.differenceDctPair(sources + k, linePitch, predictions + k, linePitch, got.data() + 64 * k);
        }
        // got now holds two plain pairs, which must equal the plain quad result.
        ASSERT_EQ(got, expected);
      }
    }
  }
}

// Every block shape of prediction (luminance 16 wide, chrominance 8; 16, 8 or 4 lines of a frame or
// field), every half-sample case, written and averaged; the bytes around the block stay.
TEST_P(KernelVariantTest, PredictionMatchesTheReference) {
  const dsp::TransformKernels plain = dsp::plainTransformKernels(true);
  const dsp::TransformKernels simd = dsp::selectTransformKernels(GetParam(), false, true);
  test::Random random(31);
  const int32_t pitch = 40;
  for (int kind = 0; kind < 4; ++kind) {
    // Exactly the lines and samples a 16 x 16 block with both half-sample flags reads.
    const std::vector<uint8_t> ref = pattern(kind, 16 * pitch + 17, random);
    // The destination has 18 rows and is written one line and three samples in, so the compare
    // covers the bytes around the block.
    const std::vector<uint8_t> before = pattern((kind + 1) % 4, 18 * pitch, random);
    for (const int32_t w : {8, 16}) {
      for (const int32_t h : {4, 8, 16}) {
        for (int flags = 0; flags < 8; ++flags) {
          // Bit 0 is horizontal half-sample, bit 1 vertical half-sample, bit 2 averaging.
          const bool xh = flags & 1, yh = flags & 2, average = flags & 4;
          std::vector<uint8_t> expected(before), got(before);
          plain.predictBlock(ref.data(), pitch, expected.data() + pitch + 3, pitch, w, h, xh, yh, average);
          simd.predictBlock(ref.data(), pitch, got.data() + pitch + 3, pitch, w, h, xh, yh, average);
          ASSERT_EQ(got, expected) << w << "x" << h << " xh " << xh << " yh " << yh << " average " << average;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, KernelVariantTest, testing::ValuesIn(simdLevels()), levelName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(KernelVariantTest);

// The plain kernels on hand-computed cases, so that the reference itself is pinned down.
TEST(MotionKernels, ReferenceValuesOnSmallCases) {
  const dsp::MotionKernels& k = dsp::motionKernels(KernelLevel::Plain);
  const int32_t pitch = 32;
  // ref holds 4x + y, at most 143 on 20 lines of 32, and cur is 10 everywhere.
  std::vector<uint8_t> ref(static_cast<size_t>(pitch) * 20), cur(ref.size(), 10);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < pitch; ++x) ref[static_cast<size_t>(y) * pitch + x] = static_cast<uint8_t>(4 * x + y);
  // Whole sample at column 0: |4x + y - 10| summed over 16 x 16.
  int32_t whole = 0, half = 0, both = 0;
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 16; ++x) {
      // For example x = 2, y = 2 gives 4 * 2 + 2 - 10 = 0.
      whole += std::abs(4 * x + y - 10);
      // The average of each sample and its right neighbour, rounded up.
      half += std::abs(((4 * x + y) + (4 * x + 4 + y) + 1) / 2 - 10);
      // The rounded average of the four samples at (x, y), (x + 1, y), (x, y + 1) and (x + 1, y +
      // 1).
      both += std::abs(((4 * x + y) * 2 + 4 + (4 * x + y + 1) * 2 + 4 + 2) / 4 - 10);
    }
  }
  EXPECT_EQ(k.sadBlock(ref.data(), cur.data(), pitch, 0, 0, 16, 65536), whole);
  EXPECT_EQ(k.sadBlock(ref.data(), cur.data(), pitch, 1, 0, 16, 65536), half);
  EXPECT_EQ(k.sadBlock(ref.data(), cur.data(), pitch, 1, 1, 16, 65536), both);
  EXPECT_GE(k.sadBlock(ref.data(), cur.data(), pitch, 0, 0, 16, 100), 100);
  // A limit of 100 stops the sum above 100 but before the full sum.
  EXPECT_LT(k.sadBlock(ref.data(), cur.data(), pitch, 0, 0, 16, 100), whole);  // stopped early
  // The half-sample neighbours of the block at (1, 1): rows top to bottom, left to right.
  int32_t nearby[9];
  k.sadHalfNeighbours(ref.data() + pitch + 1, cur.data(), pitch, 16, nearby);
  // Entry 0 is the position half a sample up and left of (1, 1), the same as both half flags at
  // (0, 0).
  EXPECT_EQ(nearby[0], both);
  EXPECT_EQ(nearby[3], k.sadBlock(ref.data() + pitch, cur.data(), pitch, 1, 0, 16, 65536));
  EXPECT_EQ(nearby[4], k.sadBlock(ref.data() + pitch + 1, cur.data(), pitch, 0, 0, 16, 65536));
  EXPECT_EQ(nearby[7], k.sadBlock(ref.data() + pitch + 1, cur.data(), pitch, 0, 1, 16, 65536));
  EXPECT_EQ(nearby[8], k.sadBlock(ref.data() + pitch + 1, cur.data(), pitch, 1, 1, 16, 65536));

  std::vector<uint8_t> checker(static_cast<size_t>(16) * 16);
  for (size_t i = 0; i < checker.size(); ++i) checker[i] = ((i + i / 16) % 2) ? 255 : 0;
  // 128 samples of 255 give 255² · 128 - (255 · 128)² / 256 = 65025 · 64 = 4161600.
  EXPECT_EQ(k.blockVariance(checker.data(), 16), 255 * 255 * 128 - (255 * 128) * (255 * 128) / 256);
  std::vector<uint8_t> white(static_cast<size_t>(16) * 16, 255);
  EXPECT_EQ(k.blockVariance(white.data(), 16), 0);
  // Interpolated prediction of 0 and 255 is 128: one away from 127 everywhere.
  std::vector<uint8_t> zero(static_cast<size_t>(16) * 17, 0), full(zero.size(), 255), mid(zero.size(), 127);
  // (0 + 255 + 1) / 2 = 128 is one away from 127 in each of the 256 samples.
  EXPECT_EQ(k.sadBidirectional(zero.data(), 0, 0, full.data(), 0, 0, mid.data(), 16, 16), 256);
  // Eight lines of 16 give 128 squared differences of 1.
  EXPECT_EQ(k.sseBidirectional(zero.data(), 0, 0, full.data(), 0, 0, mid.data(), 16, 8), 128);
}

}  // namespace
}  // namespace quorlane
