// The encoder's threads, kernel variants and reuse of search results change its speed, never
// its output: the same clip gives the same bytes with one thread or more threads than cores, with
// the plain kernels or the best ones the processor runs, with groups encoded again searching anew or
// not. Also the worker pool that shares the rows.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "engine/job/job_driver.h"
#include "engine/video/worker_pool.h"
#include "platform/cpu_features.h"
#include "tests/video/stage_runner.h"

namespace quorlane {
namespace {

// A panning, zooming picture with noise: vectors in every direction, intra and skipped macroblocks.
const test::RgbClip& movingClip() {
  static const test::RgbClip clip = test::makeRgbClip(
      "testsrc2=size=256x192:rate=25,zoompan=z='1+0.01*on':x='iw/2-(iw/zoom/2)+on*5':d=1:s=128x96:fps=25,"
      "noise=alls=8:allf=t,format=bgr0",
      128, 96, 16);
  return clip;
}

struct IdentityCase {
  const char* name;
  TargetFormat target;
  std::function<void(EncodeSettings&)> adjust;
  const char* expectedText = nullptr;  // a text the runs must have handed to the sink
  int32_t qualityMode = 0;
};

void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.name; }

class StreamIdentityTest : public testing::TestWithParam<IdentityCase> {};

TEST_P(StreamIdentityTest, ThreadsKernelLevelsAndReuseGiveTheSameBytes) {
  const IdentityCase& c = GetParam();
  const dsp::KernelLevel best = dsp::selectKernelLevel(platform::detectCpuFeatures(), false);
  struct Run {
    int32_t threads;
    dsp::KernelLevel level;
    bool reuse;
  };
  const int32_t many = WorkerPool::coreCount() + 1;
  const Run runs[] = {{1, dsp::KernelLevel::Plain, false},
                      {1, best, true},
                      {many, best, true},
                      {many, dsp::KernelLevel::Plain, true}};
  std::vector<uint8_t> reference;
  for (const Run& r : runs) {
    test::TempDir dir;
    test::JobOptions options;
    options.adjust = c.adjust;
    options.qualityMode = c.qualityMode;
    options.encoder.threads = r.threads;
    options.encoder.kernelLevel = r.level;
    options.encoder.reuseSearchResults = r.reuse;
    const test::StageRun run = test::runVideoJob(dir, movingClip(), c.target, true, options);
    ASSERT_EQ(run.result, kJobSucceeded) << r.threads << " threads, " << dsp::kernelLevelName(r.level);
    const std::vector<uint8_t> bytes = test::readFileBytes(run.path);
    ASSERT_GT(bytes.size(), 4000u);
    if (c.expectedText != nullptr) {
      EXPECT_TRUE(run.said(c.expectedText)) << c.expectedText;
    }
    if (reference.empty()) {
      reference = bytes;
    } else {
      EXPECT_TRUE(bytes == reference) << r.threads << " threads, " << dsp::kernelLevelName(r.level);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, StreamIdentityTest,
    testing::Values(
        IdentityCase{"Mpeg1", kTargetMpeg1, nullptr},
        IdentityCase{"VideoCdConstantRate", kTargetVideoCd, nullptr},
        IdentityCase{"VideoCdHighQuality", kTargetVideoCd, nullptr, nullptr, 1},
        IdentityCase{"DvdHighQualityGroupRedo", kTargetDvd,
                     [](EncodeSettings& s) {
                       s.video.maxBitRate = 300000;
                       s.verbose = 1;
                     },
                     "new mquant", 1},
        IdentityCase{"SuperVcd", kTargetSuperVcd, nullptr},
        // Groups encoded again reuse their search results.
        IdentityCase{"DvdGroupRedo", kTargetDvd,
                     [](EncodeSettings& s) {
                       s.video.maxBitRate = 300000;
                       s.verbose = 1;
                     },
                     "new mquant"},
        IdentityCase{"Mpeg2FieldPicturesGroupRedo", kTargetMpeg2,
                     [](EncodeSettings& s) {
                       s.video.fieldPictures = 1;
                       s.video.minBitRate = 50000000;
                       s.verbose = 1;
                     },
                     "new mquant"},
        IdentityCase{"Mpeg2FieldPictures", kTargetMpeg2, [](EncodeSettings& s) { s.video.fieldPictures = 1; }},
        IdentityCase{"Mpeg2FieldPicturesDualPrime", kTargetMpeg2,
                     [](EncodeSettings& s) {
                       s.video.fieldPictures = 1;
                       s.video.anchorDistance = 1;
                     }},
        IdentityCase{"Mpeg2FieldMotionAndDct", kTargetMpeg2,
                     [](EncodeSettings& s) { s.video.frame_pred_frame_dct = {0, 0, 0}; }},
        IdentityCase{"Mpeg2DualPrimeInFrames", kTargetMpeg2,
                     [](EncodeSettings& s) {
                       s.video.frame_pred_frame_dct = {0, 0, 0};
                       s.video.anchorDistance = 1;
                     }},
        IdentityCase{"Mpeg2FixedSearch", kTargetMpeg2, [](EncodeSettings& s) { s.video.motionSearchEffort = 5; }},
        IdentityCase{"Mpeg2FixedSearchGroupRedo", kTargetMpeg2,
                     [](EncodeSettings& s) {
                       s.video.motionSearchEffort = 5;
                       s.video.maxBitRate = 300000;
                       s.verbose = 1;
                     },
                     "new mquant"},
        IdentityCase{"Mpeg2Chroma422Progressive", kTargetMpeg2,
                     [](EncodeSettings& s) {
                       s.video.chroma_format = 2;
                       s.video.profile = 1;
                       s.video.progressive_frame = 1;
                     }},
        IdentityCase{"Mpeg2FinestQuantiser", kTargetMpeg2, [](EncodeSettings& s) { s.video.fixedQuantiser = 1; }},
        IdentityCase{"ReferenceKernels", kTargetDvd, [](EncodeSettings& s) { s.referenceKernels = 1; }}),
    [](const testing::TestParamInfo<IdentityCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the pool

TEST(WorkerPoolTest, EveryTaskRunsOnceOnAParticipant) {
  for (int32_t threads : {1, 2, 5}) {
    WorkerPool pool(threads);
    ASSERT_EQ(pool.size(), threads);
    for (int32_t count : {0, 1, 7, 200}) {
      std::vector<std::atomic<int32_t>> runs(static_cast<size_t>(count));
      std::atomic<bool> participantsInRange{true};
      pool.run(count, [&](int32_t index, int32_t participant) {
        runs[static_cast<size_t>(index)].fetch_add(1);
        if (participant < 0 || participant >= threads) participantsInRange = false;
      });
      for (const auto& r : runs) EXPECT_EQ(r.load(), 1) << threads << " threads, " << count << " tasks";
      EXPECT_TRUE(participantsInRange);
    }
  }
}

// Tasks wait for rows that others finish in any order; a row is done once every row above it is
// finished too. Abandoning releases the waits for rows not done.
TEST(WorkerPoolTest, TasksWaitForRowsOrAreReleased) {
  const int32_t rows = 10;
  for (int32_t threads : {1, 3}) {
    for (bool abandon : {false, true}) {
      WorkerPool pool(threads);
      RowProgress progress(rows);
      std::vector<int32_t> seen(rows, -1);
      // Task 0 finishes the rows from the bottom up (row 4 last when abandoning: rows 5.. never count
      // as done); tasks 1.. wait for one row each.
      pool.run(rows + 1, [&](int32_t task, int32_t) {
        if (task == 0) {
          for (int32_t row = rows - 1; row >= 0; --row) {
            if (abandon && row == 4) {
              progress.abandon();
              return;
            }
            seen[static_cast<size_t>(row)] = 0;
            progress.finish(row);
          }
          return;
        }
        const int32_t row = task - 1;
        if (progress.await(row)) seen[static_cast<size_t>(row)] += 1;
      });
      for (int32_t row = 0; row < rows; ++row) {
        const int32_t expected = abandon ? (row > 4 ? 0 : -1) : 1;
        EXPECT_EQ(seen[static_cast<size_t>(row)], expected) << threads << " threads, row " << row;
      }
    }
  }
}

}  // namespace
}  // namespace quorlane
