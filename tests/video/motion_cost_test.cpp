// Bit costs of motion vectors and the vector choice by SAD + lambda * bits of the high-quality
// mode: on a noisy pan the chosen vectors cost fewer bits and follow the pan.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "engine/video/dsp/kernel_level.h"
#include "engine/video/motion_cost.h"
#include "engine/video/motion_estimation.h"
#include "platform/cpu_features.h"
#include "tests/video/synthetic_pictures.h"

namespace quorlane {
namespace {

TEST(MotionCost, ComponentBitsPerFCode) {
  struct Case {
    int32_t delta, fCode, bits;
  } cases[] = {
      {0, 1, 1},    // "1"
      {1, 1, 3},    // "01" and the sign
      {-2, 1, 4},   // "001" and the sign
      {15, 1, 11},  // motion_code 15: 10 bits and the sign
      {16, 1, 11},  // wraps to -16: motion_code 16
      {-17, 1, 11}, // wraps to 15
      {1, 2, 4},    // motion_code 1, sign, one residual bit
      {2, 2, 4},
      {3, 2, 5},    // motion_code 2
      {-64, 3, 13}, // motion_code 16 with two residual bits
  };
  for (const Case& c : cases)
    EXPECT_EQ(motionComponentBits(c.delta, c.fCode), c.bits) << c.delta << " with f_code " << c.fCode;
}

TEST(MotionCost, PredictedVectorFollowsTheCodersResets) {
  std::vector<MacroblockInfo> row(5);
  row[0].mb_type = kMbForward | kMbBackward;
  row[0].MV[0][0][0] = 6;
  row[0].MV[0][0][1] = -4;
  row[0].MV[0][1][0] = 3;
  row[1].mb_type = kMbBackward;
  row[1].motion_type = kMotionField;
  row[1].MV[0][1][0] = -2;
  row[1].MV[0][1][1] = 5;  // field vector: 10 in frame units
  row[2].mb_type = kMbIntra;
  row[3].mb_type = 0;  // P macroblock without motion compensation
  using Vector = std::array<int32_t, 2>;
  EXPECT_EQ(predictedVector(row.data(), 0, 0, kPictureB), (Vector{0, 0}));  // row start
  EXPECT_EQ(predictedVector(row.data(), 2, 0, kPictureB), (Vector{6, -4}));  // past a backward-only one
  EXPECT_EQ(predictedVector(row.data(), 2, 1, kPictureB), (Vector{-2, 10}));
  EXPECT_EQ(predictedVector(row.data(), 3, 0, kPictureB), (Vector{0, 0}));  // after intra
  EXPECT_EQ(predictedVector(row.data(), 2, 0, kPictureP), (Vector{0, 0}));  // P: no forward vector
  EXPECT_EQ(predictedVector(row.data(), 4, 0, kPictureB), (Vector{0, 0}));  // intra further left
}

TEST(MotionCost, LambdaGrowsWithTheQuantiser) {
  EXPECT_GT(motionLambda(2), 0.0);
  EXPECT_NEAR(motionLambda(16) / motionLambda(8), 2.0, 1e-9);
}

// A pan of (3, 2) samples per frame under strong independent noise: the search's vectors fit the
// noise; priced by their bits at a coarse quantiser, they cost far fewer and stay near the pan.
TEST(MotionCost, PricedVectorsOfANoisyPanCostFewerBits) {
  const FrameGeometry g = test::makeGeometry(176, 144);
  test::Random random(7);
  std::vector<test::OwnedPicture> frames;
  for (int32_t k = 0; k < 2; ++k) {
    frames.emplace_back(g, 128);
    test::fillLuma(frames.back().y, g.width, g.height, [&](int32_t x, int32_t y) {
      const int32_t v = test::texture(x + 3.0 * k, y + 2.0 * k) / 4 + 96 + random.below(41) - 20;
      return static_cast<uint8_t>(std::clamp(v, 0, 255));
    });
  }
  struct Outcome {
    int64_t bits = 0;
    int32_t offPan = 0;  // forward vectors more than a half sample away from the pan
  };
  auto estimate = [&](double lambda) {
    JobContext job;
    job.params.video.motionSearchEffort = 58;
    job.params.video.anchorDistance = 1;
    job.params.video.target = 2;
    job.options.qualityMode = 1;
    WorkerPool pool;
    MotionEstimator estimator;
    EXPECT_TRUE(estimator.setup(job, g, dsp::selectKernelLevel(platform::detectCpuFeatures(), false), pool));
    estimator.setMotionLambda(lambda);
    PictureCoding p;
    p.pict_type = kPictureP;
    p.frame_pred_frame_dct = 1;
    p.f_code[0][0] = p.f_code[0][1] = 2;
    std::vector<MacroblockInfo> info(static_cast<size_t>(g.mb_width) * g.mb_height);
    const MotionPictures pictures{frames[0].planes(), frames[0].planes(), frames[0].planes(), frames[0].planes(),
                                  frames[1].planes()};
    EXPECT_TRUE(estimator.estimateMotion(pictures, p, {15, 15, 15, 15}, false, info.data()));
    Outcome outcome;
    for (int32_t row = 0; row < g.mb_height; ++row) {
      const MacroblockInfo* mbs = info.data() + static_cast<size_t>(row) * g.mb_width;
      for (int32_t col = 0; col < g.mb_width; ++col) {
        if (!(mbs[col].mb_type & kMbForward)) continue;
        const std::array<int32_t, 2> predicted = predictedVector(mbs, col, 0, kPictureP);
        outcome.bits += motionComponentBits(mbs[col].MV[0][0][0] - predicted[0], 2) +
                        motionComponentBits(mbs[col].MV[0][0][1] - predicted[1], 2);
        if (std::abs(mbs[col].MV[0][0][0] - 6) > 1 || std::abs(mbs[col].MV[0][0][1] - 4) > 1) ++outcome.offPan;
      }
    }
    return outcome;
  };
  const Outcome plain = estimate(0.0);
  const Outcome priced = estimate(motionLambda(62));  // the coarsest quantiser: vector bits weigh most
  EXPECT_GT(plain.bits, 0);
  EXPECT_LT(priced.bits, plain.bits * 3 / 4);
  EXPECT_LE(priced.offPan, plain.offPan);
}

}  // namespace
}  // namespace quorlane
