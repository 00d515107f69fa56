// The video stage driven through the job driver: every preset and the frame structures decode
// without a warning in ffmpeg and mpeg2dec, and the pictures follow the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/job/job_driver.h"
#include "engine/job/presets.h"
#include "engine/video/video_stage.h"
#include "engine/video/vlc_tables.h"
#include "engine/video/worker_pool.h"
#include "tests/support/test_support.h"
#include "tests/video/stage_runner.h"
#include "tests/video/stream_parse.h"
#include "tests/video/video_test_support.h"

namespace quorlane {
namespace {

using test::decodeCleanly;
using test::runVideoJob;
using test::StageRun;

// One preset run: the target and TV system passed to runVideoJob, a picture size that may be odd,
// and the anchor distance, field-picture and pulldown settings that the adjust callback writes
// into the video settings.
struct PresetCase {
  const char* name;
  TargetFormat target;
  bool pal;
  int32_t width;
  int32_t height;
  int32_t anchorDistance;
  int32_t fieldPictures;
  int32_t pulldown;
};

class VideoStagePresetTest : public ::testing::TestWithParam<PresetCase> {};

// Encodes 18 frames of a noisy test pattern, decodes them at the even-rounded size and requires
// every frame to stay above 28 dB luma PSNR against a source cut the same way. No progress report
// may reach 100.
TEST_P(VideoStagePresetTest, StreamDecodesCleanlyAndFollowsTheSource) {
  const PresetCase& c = GetParam();
  const int32_t frames = 18;
  // testsrc2 makes even sizes only: odd sizes are cut from a larger picture.
  const std::string lavfi = "testsrc2=size=" + std::to_string((c.width + 1) & ~1) + "x" +
                            std::to_string((c.height + 1) & ~1) + ":rate=25,noise=alls=12:allf=t,format=bgr0,crop=" +
                            std::to_string(c.width) + ":" + std::to_string(c.height) + ":0:0";
  const test::RgbClip clip = test::makeRgbClip(lavfi, c.width, c.height, frames);
  ASSERT_EQ(clip.frames.size(), static_cast<size_t>(frames));
  test::TempDir dir;
  test::JobOptions options;
  // Field pictures clear both progressive flags, and pulldown then sets progressive_frame back to
  // 1, so a case with both would end with a progressive frame. deriveMotionRows runs last so it
  // sees the final anchor distance and structure.
  options.adjust = [&](EncodeSettings& s) {
    VideoSettings& v = s.video;
    v.anchorDistance = c.anchorDistance;
    if (c.fieldPictures) {
      v.fieldPictures = 1;
      v.progressive_sequence = 0;
      v.progressive_frame = 0;
    }
    if (c.pulldown) {
      v.pulldown = c.pulldown;
      v.progressive_frame = 1;
    }
    deriveMotionRows(v);
  };
  const StageRun run = runVideoJob(dir, clip, c.target, c.pal, options);
  // On failure, the last message the job logged is printed with the assertion.
  ASSERT_EQ(run.result, kJobSucceeded) << (run.messages.empty() ? "" : run.messages.back());
  // Clearing the low bit rounds odd sizes down: 171x117 is decoded as 170x116, while 176x144 stays
  // as it is.
  const int32_t codedWidth = c.width & ~1;
  const int32_t codedHeight = c.height & ~1;
  const test::YuvFrames decoded = decodeCleanly(run.path, codedWidth, codedHeight);
  ASSERT_EQ(decoded.frames.size(), static_cast<size_t>(frames));
  // The reference is cut from the already cropped clip. For odd heights it starts one row down (y
  // = c.height & 1), so 171x117 becomes crop=170:116:0:1 and 144 rows keep y = 0.
  const test::YuvFrames source = test::makeYuvClip(lavfi + ",crop=" + std::to_string(codedWidth) + ":" +
                                                       std::to_string(codedHeight) + ":0:" + std::to_string(c.height & 1),
                                                   codedWidth, codedHeight, frames);
  for (int32_t f = 0; f < frames; ++f)
    EXPECT_GT(test::lumaPsnr(decoded, f, source, f), 28.0) << "frame " << f;
  // Percentages are whole-number progress reports; as ProgressTextsAndEndStatistics shows, the
  // 100% state appears only as text and never as a report.
  for (int32_t percent : run.progress) EXPECT_LT(percent, 100);
}

// Odd sizes 171x117 exercise the crop path for frame and field coding. The NTSC cases use 120
// lines, and a few cases use anchor distance 1 to leave out B pictures.
INSTANTIATE_TEST_SUITE_P(
    Presets, VideoStagePresetTest,
    ::testing::Values(PresetCase{"Mpeg1Pal", kTargetMpeg1, true, 176, 144, 3, 0, 0},
                      PresetCase{"Mpeg1Ntsc", kTargetMpeg1, false, 176, 120, 3, 0, 0},
                      PresetCase{"VideoCdPal", kTargetVideoCd, true, 176, 144, 3, 0, 0},
                      PresetCase{"VideoCdNtsc", kTargetVideoCd, false, 176, 120, 1, 0, 0},
                      PresetCase{"Mpeg2Pal", kTargetMpeg2, true, 176, 144, 3, 0, 0},
                      PresetCase{"Mpeg2Ntsc", kTargetMpeg2, false, 176, 120, 1, 0, 0},
                      PresetCase{"SuperVcdPal", kTargetSuperVcd, true, 176, 144, 3, 0, 0},
                      PresetCase{"SuperVcdNtsc", kTargetSuperVcd, false, 176, 120, 3, 1, 0},
                      PresetCase{"DvdPal", kTargetDvd, true, 176, 144, 3, 1, 0},
                      PresetCase{"DvdNtsc", kTargetDvd, false, 176, 120, 3, 0, 0},
                      PresetCase{"FieldPicturesNoB", kTargetMpeg2, true, 176, 144, 1, 1, 0},
                      PresetCase{"PulldownOne", kTargetDvd, false, 176, 120, 3, 0, 1},
                      PresetCase{"PulldownTwo", kTargetMpeg2, false, 176, 120, 3, 0, 2},
                      PresetCase{"OddSizedMpeg1", kTargetMpeg1, true, 171, 117, 3, 0, 0},
                      PresetCase{"OddSizedMpeg2Fields", kTargetDvd, true, 171, 117, 3, 1, 0}),
    [](const ::testing::TestParamInfo<PresetCase>& info) { return std::string(info.param.name); });


// Small clips for the structural tests: quick to make and to encode.
const test::RgbClip& smallClip() {
  // A function-local static, so the 64x48, 30-frame clip is made once on first use and then shared
  // by every structural test in this file.
  static const test::RgbClip clip =
      test::makeRgbClip("testsrc2=size=64x48:rate=25,noise=alls=10:allf=t,format=bgr0", 64, 48, 30);
  return clip;
}

// Turns a parsed stream into coding-order text such as "I0 P3 B1". The picture type indexes
// "?IPB", so 1 is I, 2 is P and 3 is B, and each letter is followed by the temporal_reference.
std::string pictureSequence(const test::ParsedStream& stream) {
  std::string text;
  for (const test::ParsedPicture& p : stream.pictures) {
    if (!text.empty()) text += ' ';
    text += "?IPB"[p.type];
    text += std::to_string(p.temporalReference);
  }
  return text;
}

// One group-structure case. The pictures text is compared with pictureSequence, and closedGroups
// gives the closed_gop flag of each group header in stream order, which also fixes how many groups
// are expected.
struct GroupCase {
  const char* name;
  int32_t gopSize;
  int32_t anchorDistance;
  int32_t frames;
  const char* pictures;  // coding order: type and temporal_reference
  std::vector<bool> closedGroups;
};

class VideoStageGroupTest : public ::testing::TestWithParam<GroupCase> {};

// Runs MPEG-2 PAL on the small clip with the case's group size, anchor distance and frame count.
// It checks the coding order, each group's closed flag, one sequence header per group, the final
// sequence end code and the decoded frame count.
TEST_P(VideoStageGroupTest, CodingOrderTemporalReferencesAndGroups) {
  const GroupCase& c = GetParam();
  test::TempDir dir;
  test::JobOptions options;
  options.frames = c.frames;
  options.adjust = [&](EncodeSettings& s) {
    s.video.gopSize = c.gopSize;
    s.video.anchorDistance = c.anchorDistance;
    deriveMotionRows(s.video);
  };
  const StageRun run = runVideoJob(dir, smallClip(), kTargetMpeg2, true, options);
  ASSERT_EQ(run.result, kJobSucceeded);
  const test::ParsedStream stream = test::parseVideoStream(test::readFileBytes(run.path));
  EXPECT_EQ(pictureSequence(stream), c.pictures);
  ASSERT_EQ(stream.groups.size(), c.closedGroups.size());
  for (size_t g = 0; g < stream.groups.size(); ++g) EXPECT_EQ(stream.groups[g].closed, c.closedGroups[g]) << g;
  // Equal counts mean every group header in these streams comes with its own sequence header.
  EXPECT_EQ(stream.sequences.size(), stream.groups.size());
  EXPECT_TRUE(stream.endsWithSequenceEnd);
  EXPECT_EQ(decodeCleanly(run.path, 64, 48).frames.size(), static_cast<size_t>(c.frames));
}

INSTANTIATE_TEST_SUITE_P(
    Groups, VideoStageGroupTest,
    ::testing::Values(
        // Groups start at coding indexes 0, 13 and 28; only the first is closed.
        GroupCase{"FifteenByThree", 15, 3, 30,
                  "I0 P3 B1 B2 P6 B4 B5 P9 B7 B8 P12 B10 B11 I2 B0 B1 P5 B3 B4 P8 B6 B7 P11 B9 B10 P14 B12 B13 I1 B0",
                  {true, false, false}},
        GroupCase{"NoBPictures", 15, 1, 18, "I0 P1 P2 P3 P4 P5 P6 P7 P8 P9 P10 P11 P12 P13 P14 I0 P1 P2", {true, false}},
        GroupCase{"FiveFrames", 15, 3, 5, "I0 P3 B1 B2 P4", {true}}),
    [](const ::testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.name); });

TEST(VideoStageStructureTest, GroupTimeCodesCountFromTheGroupsFirstPicture) {
  test::TempDir dir;
  test::JobOptions options;
  options.adjust = [](EncodeSettings& s) { s.video.timeCodeStart = 1510; };
  const StageRun run = runVideoJob(dir, smallClip(), kTargetMpeg1, true, options);
  ASSERT_EQ(run.result, kJobSucceeded);
  const test::ParsedStream stream = test::parseVideoStream(test::readFileBytes(run.path));
  // Thirty MPEG-1 frames give three groups, as in FifteenByThree, so the second group's first
  // displayed picture is source frame 13.
  ASSERT_EQ(stream.groups.size(), 3u);
  // 1510 + 13 = 1523 frames at 25 frames/s: 00:01:00, picture 23.
  const test::ParsedGroupHeader& second = stream.groups[1];
  // 1523 / 25 = 60 seconds with 23 pictures left over, and 60 seconds is one minute with zero
  // seconds.
  EXPECT_EQ(second.hours(), 0);
  EXPECT_EQ(second.minutes(), 1);
  EXPECT_EQ(second.seconds(), 0);
  EXPECT_EQ(second.pictures(), 23);
}

TEST(VideoStageStructureTest, FieldPicturesCodeEachFrameAsTwoFields) {
  test::TempDir dir;
  test::JobOptions options;
  options.frames = 6;
  options.adjust = [](EncodeSettings& s) { s.video.fieldPictures = 1; };
  const StageRun run = runVideoJob(dir, smallClip(), kTargetDvd, true, options);
  ASSERT_EQ(run.result, kJobSucceeded);
  const test::ParsedStream stream = test::parseVideoStream(test::readFileBytes(run.path));
  EXPECT_EQ(pictureSequence(stream), "I0 P0 P3 P3 B1 B1 B2 B2 P5 P5 B4 B4");
  for (size_t k = 0; k < stream.pictures.size(); ++k) {
    // top_field_first 1: top field (1) first, then bottom (2)
    EXPECT_EQ(stream.pictures[k].structure, k % 2 == 0 ? 1 : 2) << k;
    EXPECT_EQ(stream.pictures[k].repeatFirstField, 0);
  }
  EXPECT_EQ(decodeCleanly(run.path, 64, 48).frames.size(), 6u);
}

// One pulldown cadence case: the pulldown mode, the first source frame, and the expected flag
// pairs, two digits per picture with a trailing space each.
struct PulldownCase {
  const char* name;
  int32_t pulldown;
  int32_t firstFrame;
  const char* flags;  // (top_field_first, repeat_first_field) of the pictures in display order
};

class VideoStagePulldownTest : public ::testing::TestWithParam<PulldownCase> {};

// Codes eight pictures, frames firstFrame through firstFrame + 7, at the film rate in NTSC MPEG-2.
// It records each picture's top_field_first and repeat_first_field as two digits and requires
// progressive_frame 1 on all of them.
TEST_P(VideoStagePulldownTest, CadenceFollowsTheSourceFrameNumber) {
  const PulldownCase& c = GetParam();
  test::TempDir dir;
  test::JobOptions options;
  options.firstFrame = c.firstFrame;
  options.frames = c.firstFrame + 8;
  options.adjust = [&](EncodeSettings& s) {
    s.video.pulldown = c.pulldown;
    s.video.anchorDistance = 1;  // coding order = display order
    s.video.frame_rate_code = 1;
    s.video.frameRate = 24000.0 / 1001.0;
    deriveMotionRows(s.video);
  };
  const StageRun run = runVideoJob(dir, smallClip(), kTargetMpeg2, false, options);
  ASSERT_EQ(run.result, kJobSucceeded);
  const test::ParsedStream stream = test::parseVideoStream(test::readFileBytes(run.path));
  std::string flags;
  for (const test::ParsedPicture& p : stream.pictures) {
    flags += std::to_string(p.topFieldFirst) + std::to_string(p.repeatFirstField) + ' ';
    EXPECT_EQ(p.progressiveFrame, 1);
  }
  EXPECT_EQ(flags, c.flags);
  ASSERT_FALSE(stream.sequences.empty());
  EXPECT_EQ(stream.sequences[0].frameRateCode, 4);  // film rate code 1 is signalled as 29.97
  // Called for the checks it makes while decoding; the frames it returns are not compared.
  decodeCleanly(run.path, 64, 48);
}

// In contrast with the MPEG-2 cadence test, MPEG-1 given the same pulldown 2 and film rate keeps
// frame_rate_code 1 in its sequence header.
TEST(VideoStageStructureTest, Mpeg1CodesFilmFramesWithoutPulldown) {
  test::TempDir dir;
  test::JobOptions options;
  options.frames = 8;
  options.adjust = [](EncodeSettings& s) {
    s.video.pulldown = 2;
    s.video.frame_rate_code = 1;
    s.video.frameRate = 24000.0 / 1001.0;
  };
  const StageRun run = runVideoJob(dir, smallClip(), kTargetMpeg1, false, options);
  ASSERT_EQ(run.result, kJobSucceeded);
  const test::ParsedStream stream = test::parseVideoStream(test::readFileBytes(run.path));
  ASSERT_FALSE(stream.sequences.empty());
  EXPECT_EQ(stream.sequences[0].frameRateCode, 1);
}

// The cadence repeats every four frames. Starting at frame 2 shifts "Two" by two places ("01 10 11
// 00"), so the flags depend on the source frame number, not on the coded picture index. "One" is a
// different phase of the same four pairs.
INSTANTIATE_TEST_SUITE_P(Cadences, VideoStagePulldownTest,
                         ::testing::Values(PulldownCase{"Two", 2, 0, "11 00 01 10 11 00 01 10 "},
                                           PulldownCase{"TwoFromFrameTwo", 2, 2, "01 10 11 00 01 10 11 00 "},
                                           PulldownCase{"One", 1, 0, "10 11 00 01 10 11 00 01 "}),
                         [](const ::testing::TestParamInfo<PulldownCase>& info) { return std::string(info.param.name); });


// How a scripted source ends, and what the job should then report: its result, how many frames
// decode (if any), and a text that must appear among its messages.
struct SourceEndCase {
  const char* name;
  int32_t failAt;     // frame number at which the source stops answering
  int32_t failCode;   // 2/3: no more frames; 4: error
  int32_t result;
  int32_t decodedFrames;  // -1: no stream expected
  const char* message;
};

class VideoStageSourceTest : public ::testing::TestWithParam<SourceEndCase> {};

// With one thread and with more threads than cores, where the frame of the picture after a B
// picture is fetched while the B picture is coded: the same end, texts and bytes.
TEST_P(VideoStageSourceTest, SourceEndAndErrors) {
  const SourceEndCase& c = GetParam();
  std::vector<uint8_t> firstBytes;
  // Run once on one thread and once on more threads than there are cores, so the worker pool
  // really overlaps fetching and coding.
  for (const int32_t threads : {1, WorkerPool::coreCount() + 1}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    test::TempDir dir;
    // Serves smallClip frames until frame failAt, where it answers with failCode instead of a
    // frame.
    test::ClipFrameSource source(smallClip(), c.failAt, c.failCode);
    test::JobOptions options;
    options.source = &source;
    options.encoder.threads = threads;
    const StageRun run = runVideoJob(dir, smallClip(), kTargetMpeg2, true, options);
    EXPECT_EQ(run.result, c.result);
    EXPECT_TRUE(run.said(c.message)) << c.message;
    if (c.decodedFrames >= 0) {
      const std::vector<uint8_t> bytes = test::readFileBytes(run.path);
      const test::ParsedStream stream = test::parseVideoStream(bytes);
      EXPECT_TRUE(stream.endsWithSequenceEnd);
      EXPECT_EQ(decodeCleanly(run.path, 64, 48).frames.size(), static_cast<size_t>(c.decodedFrames));
      // The first run that yields a stream stores its bytes, and every later run must match them
      // exactly, so the thread count cannot change the output.
      if (firstBytes.empty()) firstBytes = bytes;
      EXPECT_TRUE(bytes == firstBytes);
    }
    // A source error must show up as a progress report of -1 somewhere among the reports.
    if (c.failCode == kSourceFailed) {
      EXPECT_NE(std::find(run.progress.begin(), run.progress.end(), -1), run.progress.end());
    }
    // A failed job must leave the output directory without any file.
    if (c.result == kJobFailed) {
      EXPECT_TRUE(test::fileNamesIn(dir.path().string()).empty());
    }
  }
}

// A source that gives nothing at all (failAt 0) fails the job, and the finish text names frame -1.
// Codes 2 and 3 both end the video normally with the same text.
INSTANTIATE_TEST_SUITE_P(
    Ends, VideoStageSourceTest,
    ::testing::Values(
        // The anchor at display 21 finds the end at 20: pictures up to display 18 are complete.
        SourceEndCase{"EndsEarly", 20, kSourceNoMoreVideo, kJobSucceeded, 19, "   Video Encoding finished at frame # 19."},
        SourceEndCase{"EndsEarlyCodeThree", 20, kSourceNoMoreVideoAlt, kJobSucceeded, 19,
                      "   Video Encoding finished at frame # 19."},
        SourceEndCase{"NothingAtAll", 0, kSourceNoMoreVideo, kJobFailed, -1, "   Video Encoding finished at frame # -1."},
        // An error is a failure even after the first frame; the failed job leaves no stream.
        SourceEndCase{"ErrorLater", 20, kSourceFailed, kJobFailed, -1, "  Could not get frame # 20, error code 4."}),
    [](const ::testing::TestParamInfo<SourceEndCase>& info) { return std::string(info.param.name); });

// Two separate runs in different directories must give identical bytes, so the encoding has no
// run-to-run variation.
TEST(VideoStageRunTest, TwoRunsGiveIdenticalBytes) {
  test::TempDir first, second;
  const StageRun a = runVideoJob(first, smallClip(), kTargetDvd, true);
  const StageRun b = runVideoJob(second, smallClip(), kTargetDvd, true);
  ASSERT_EQ(a.result, kJobSucceeded);
  ASSERT_EQ(b.result, kJobSucceeded);
  EXPECT_EQ(test::readFileBytes(a.path), test::readFileBytes(b.path));
}

// With stopAtReport 3, exactly four progress reports are recorded and the job ends as failed
// instead of finishing.
TEST(VideoStageRunTest, HostStopEndsTheStageAtTheNextPicture) {
  test::TempDir dir;
  test::JobOptions options;
  options.stopAtReport = 3;
  const StageRun run = runVideoJob(dir, smallClip(), kTargetMpeg1, true, options);
  EXPECT_EQ(run.result, kJobFailed);
  EXPECT_EQ(run.progress.size(), 4u);
}

// For 30 frames, report i is i * 100 / 30 in integer arithmetic: i = 29 gives 2900 / 30 = 96,
// which matches the "96% - frame 29 of 30" text.
TEST(VideoStageRunTest, ProgressTextsAndEndStatistics) {
  test::TempDir dir;
  const StageRun run = runVideoJob(dir, smallClip(), kTargetVideoCd, true);
  ASSERT_EQ(run.result, kJobSucceeded);
  EXPECT_TRUE(run.said("Video: 0% - frame 0 of 30,"));
  EXPECT_TRUE(run.said("Video: 96% - frame 29 of 30,"));
  EXPECT_TRUE(run.said("Video: 100% - frame 30 of 30."));
  EXPECT_TRUE(run.said("   Max bitrate over any one second = "));
  EXPECT_TRUE(run.said("   Avg mquant = "));
  ASSERT_EQ(run.progress.size(), 30u);  // one report per picture, none of 100
  for (size_t i = 0; i < run.progress.size(); ++i) EXPECT_EQ(run.progress[i], static_cast<int32_t>(i * 100 / 30));
}

// Variable-rate MPEG-2 without a maximum: the measured peak goes into every sequence header, and
// the temporary offsets file is gone afterwards.
TEST(VideoStageRunTest, PeakBitRateIsEmbeddedInEverySequenceHeader) {
  // The second directory becomes TMPDIR for the run, so any temporary file the stage makes lands
  // there and can be checked empty afterwards.
  test::TempDir dir;
  test::TempDir temporaryFolder;
  const char* previous = std::getenv("TMPDIR");
  const std::string saved = previous ? previous : "";
  ::setenv("TMPDIR", temporaryFolder.path().c_str(), 1);
  const StageRun run = runVideoJob(dir, smallClip(), kTargetMpeg2, true);
  // TMPDIR is restored or unset before any assertion, so a failing ASSERT cannot leave later tests
  // with the changed environment.
  if (previous) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  ASSERT_EQ(run.result, kJobSucceeded);
  EXPECT_TRUE(std::filesystem::is_empty(temporaryFolder.path()));
  uint32_t peak = 0;
  // Only a message that matches the format sets peak, and the last match wins. If none matches,
  // peak stays 0 and the next assertion fails.
  for (const std::string& m : run.messages) std::sscanf(m.c_str(), "   Max bitrate over any one second = %u bps", &peak);
  ASSERT_GT(peak, 0u);
  const test::ParsedStream stream = test::parseVideoStream(test::readFileBytes(run.path));
  // Thirty frames in three groups, each group with its own sequence header.
  ASSERT_EQ(stream.sequences.size(), 3u);
  for (const test::ParsedSequenceHeader& h : stream.sequences) {
    // Rounding up peak / 400 (peak * 0.0025): a peak of 1,000,100 bit/s gives 2500.25, which
    // becomes 2501.
    EXPECT_EQ(h.bitRateValue, static_cast<uint32_t>(std::ceil(peak * 0.0025)));
    EXPECT_EQ(h.vbvBufferSize, 112u);
  }
  EXPECT_TRUE(run.said("Embedding max bitrate value in sequence headers ..."));
  decodeCleanly(run.path, 64, 48);
}

// One redo case: the maximum, minimum and average rates written into the video settings, plus the
// verbose text expected when a group is coded again.
struct RedoCase {
  const char* name;
  double maxBitRate;
  double minBitRate;
  double avgBitRate;
  const char* message;  // verbose text of a redo
};

class VideoStageRedoTest : public ::testing::TestWithParam<RedoCase> {};

// With verbose output and a fixed quantiser of 8 on PAL DVD, each case's bounds force at least one
// group outside its limits. The test expects the per-group rate line, the redo text and all 30
// frames decoded.
TEST_P(VideoStageRedoTest, GroupsOutsideTheBoundsAreEncodedAgain) {
  const RedoCase& c = GetParam();
  test::TempDir dir;
  test::JobOptions options;
  options.adjust = [&](EncodeSettings& s) {
    s.verbose = 1;
    s.video.maxBitRate = c.maxBitRate;
    s.video.minBitRate = c.minBitRate;
    s.video.avgBitRate = c.avgBitRate;
    s.video.fixedQuantiser = 8;
  };
  const StageRun run = runVideoJob(dir, smallClip(), kTargetDvd, true, options);
  ASSERT_EQ(run.result, kJobSucceeded);
  EXPECT_TRUE(run.said("  GOP #    1, bitrate = "));
  EXPECT_TRUE(run.said(c.message)) << c.message;
  EXPECT_EQ(decodeCleanly(run.path, 64, 48).frames.size(), 30u);
  // The redone stream is what a single pass at the final quantisers gives: the same bytes again.
  const StageRun again = runVideoJob(dir, smallClip(), kTargetDvd, true, options);
  EXPECT_EQ(test::readFileBytes(again.path), test::readFileBytes(run.path));
}

// Each case sets one bound far enough from what quantiser 8 gives on the small clip that a redo is
// required: 60,000 bit/s as a maximum and 20,000,000 bit/s as a minimum.
INSTANTIATE_TEST_SUITE_P(Bounds, VideoStageRedoTest,
                         ::testing::Values(RedoCase{"OverMaximum", 60000, 0, 0, "new mquant = "},
                                           RedoCase{"UnderMinimum", 0, 20000000, 0, "new mquant = "}),
                         [](const ::testing::TestParamInfo<RedoCase>& info) { return std::string(info.param.name); });

// The last group is held to its share of the peak rate too (PAL DVD groups: 10 pictures, then
// 12): a clip of one group, a last group of ten, and a source that ends at frame 27, before the
// anchor at display 27, which leaves a last group of three pictures.
TEST(VideoStageRedoLastGroupTest, LastGroupStaysWithinItsShareOfThePeakRate) {
  // Frames requested, the frame at which the source stops (-1 means never), then the pictures
  // actually coded and the size of the last group.
  struct Case {
    int32_t frames;
    int32_t sourceEndsAt;  // -1: the source holds every frame
    int32_t coded;
    int32_t lastGroupPictures;
  };
  constexpr double kPeakRate = 60000;
  constexpr double kHeaderBits = 1000;  // sequence, group and picture headers outside the bounds
  // The groups come to 10, then 10 + 10, then 10 + 12 + 3 = 25 coded pictures, because the source
  // ends at frame 27.
  for (const Case& c : {Case{10, -1, 10, 10}, Case{20, -1, 20, 10}, Case{30, 27, 25, 3}}) {
    SCOPED_TRACE(std::to_string(c.frames) + " frames, source ends at " + std::to_string(c.sourceEndsAt));
    test::TempDir dir;
    test::ClipFrameSource source(smallClip(), c.sourceEndsAt, kSourceNoMoreVideo);
    test::JobOptions options;
    options.frames = c.frames;
    options.source = &source;
    options.adjust = [&](EncodeSettings& s) {
      s.verbose = 1;
      s.video.maxBitRate = kPeakRate;
      s.video.fixedQuantiser = 8;
    };
    const StageRun run = runVideoJob(dir, smallClip(), kTargetDvd, true, options);
    ASSERT_EQ(run.result, kJobSucceeded);
    EXPECT_TRUE(run.said("new mquant = "));
    const std::vector<uint8_t> bytes = test::readFileBytes(run.path);
    // The whole stream must fit the peak rate over its coded duration: for 25 pictures that is
    // 60000 * 25 / 25 = 60,000 bits, plus 1,000 for headers.
    EXPECT_LE(bytes.size() * 8.0, kPeakRate * c.coded / 25 + kHeaderBits);
    // Group headers start with start code 0xB8. The last group runs from the last of them to the
    // end of the file.
    const std::vector<size_t> groups = test::findStartCodes(bytes, 0xB8);
    ASSERT_FALSE(groups.empty());
    // For the three-picture last group the limit is 60000 * 3 / 25 = 7,200 bits plus 1,000, so the
    // short group cannot borrow from earlier ones.
    EXPECT_LE((bytes.size() - groups.back()) * 8.0, kPeakRate * c.lastGroupPictures / 25 + kHeaderBits);
    EXPECT_EQ(decodeCleanly(run.path, 64, 48).frames.size(), static_cast<size_t>(c.coded));
  }
}

// A settings case: adjust gets the temporary directory so it can write files the settings name,
// and check receives the parsed stream and the decoded frames.
struct SettingsCase {
  const char* name;
  TargetFormat target;
  std::function<void(EncodeSettings&, const test::TempDir&)> adjust;
  std::function<void(const test::ParsedStream&, const test::YuvFrames&)> check;
};

class VideoStageSettingsTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(VideoStageSettingsTest, StreamReflectsTheSetting) {
  const SettingsCase& c = GetParam();
  test::TempDir dir;
  test::JobOptions options;
  options.frames = 16;
  // Both dir and c are captured by reference; the callback runs inside runVideoJob while both are
  // still alive.
  options.adjust = [&](EncodeSettings& s) { c.adjust(s, dir); };
  const StageRun run = runVideoJob(dir, smallClip(), c.target, true, options);
  ASSERT_EQ(run.result, kJobSucceeded);
  const test::YuvFrames decoded = decodeCleanly(run.path, 64, 48);
  ASSERT_EQ(decoded.frames.size(), 16u);
  c.check(test::parseVideoStream(test::readFileBytes(run.path)), decoded);
}

// Writes the string's characters as raw bytes, with no terminator added.
void writeText(const std::string& path, const std::string& text) { test::writeFileBytes(path, {text.begin(), text.end()}); }

INSTANTIATE_TEST_SUITE_P(
    Settings, VideoStageSettingsTest,
    ::testing::Values(
        SettingsCase{"SuperVcdUserDataOnMpeg1",
                     kTargetMpeg1,
                     [](EncodeSettings& s, const test::TempDir&) { s.video.svcdUserData = 1; },
                     [](const test::ParsedStream& stream, const test::YuvFrames&) {
                       for (const test::ParsedPicture& p : stream.pictures) EXPECT_EQ(p.userData, p.type == 1);
                     }},
        SettingsCase{"LuminanceOnly",
                     kTargetMpeg2,
                     [](EncodeSettings& s, const test::TempDir&) { s.luminanceOnly = 1; },
                     [](const test::ParsedStream&, const test::YuvFrames& decoded) {
                       // The chroma planes follow the luma plane, starting at lumaSize(). 128 is
                       // the neutral chroma value, so every chroma byte must be exactly that.
                       for (const auto& frame : decoded.frames)
                         for (size_t i = decoded.lumaSize(); i < frame.size(); ++i) ASSERT_EQ(frame[i], 128) << i;
                     }},
        SettingsCase{"FlatNonIntraMatrixNotTransmitted",
                     kTargetMpeg1,
                     [](EncodeSettings& s, const test::TempDir&) { s.nonIntraMatrixFile = "mpeg default"; },
                     [](const test::ParsedStream& stream, const test::YuvFrames&) {
                       // Naming the MPEG default matrix means neither matrix is sent in the
                       // sequence header.
                       EXPECT_FALSE(stream.sequences.at(0).loadIntra);
                       EXPECT_FALSE(stream.sequences.at(0).loadNonIntra);
                     }},
        SettingsCase{"BuiltInNonIntraMatrixTransmitted",
                     kTargetMpeg1,
                     [](EncodeSettings&, const test::TempDir&) {},
                     [](const test::ParsedStream& stream, const test::YuvFrames&) {
                       // With no matrix named, only the non-intra matrix is sent: the built-in one
                       // that NonIntraMatrixOfEachMode checks entry by entry.
                       EXPECT_FALSE(stream.sequences.at(0).loadIntra);
                       EXPECT_TRUE(stream.sequences.at(0).loadNonIntra);
                     }},
        SettingsCase{"IntraMatrixFileOf63Numbers",
                     kTargetMpeg2,
                     [](EncodeSettings& s, const test::TempDir& dir) {
                       std::string numbers;
                       // Writes the values 8 to 70, eight per line, so seven full lines and a last
                       // line of seven. The stage still loads this 63-number file as an intra
                       // matrix.
                       for (int i = 0; i < 63; ++i) numbers += std::to_string(8 + i) + (i % 8 == 7 ? "\n" : " ");
                       writeText(dir.file("intra.txt"), numbers);
                       s.intraMatrixFile = dir.file("intra.txt");
                     },
                     [](const test::ParsedStream& stream, const test::YuvFrames&) {
                       EXPECT_TRUE(stream.sequences.at(0).loadIntra);
                     }}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

// The high-quality mode transmits its own non-intra matrix in place of the built-in one; a matrix
// the settings name stays.
TEST(VideoStageRunTest, NonIntraMatrixOfEachMode) {
  // One mode and matrix-file pairing, with the 64 entries expected in the sequence header, or null
  // when no non-intra matrix should be sent.
  struct Case {
    int32_t qualityMode;
    const char* file;
    const std::array<uint8_t, 64>* transmitted;  // raster order; null: none
  };
  // Mode 0 sends the built-in matrix and mode 1 its gentler one, but naming the MPEG default in
  // mode 1 wins, and no matrix is sent.
  const Case cases[] = {
      {0, "", &kBuiltInNonIntraMatrix},
      {1, "", &kGentleNonIntraMatrix},
      {1, "mpeg default", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.qualityMode) + " '" + c.file + "'");
    test::TempDir dir;
    test::JobOptions options;
    options.frames = 8;
    options.qualityMode = c.qualityMode;
    options.adjust = [&](EncodeSettings& s) { s.nonIntraMatrixFile = c.file; };
    const StageRun run = runVideoJob(dir, smallClip(), kTargetDvd, true, options);
    ASSERT_EQ(run.result, kJobSucceeded);
    EXPECT_EQ(decodeCleanly(run.path, 64, 48).frames.size(), 8u);
    const test::ParsedStream stream = test::parseVideoStream(test::readFileBytes(run.path));
    ASSERT_FALSE(stream.sequences.empty());
    for (const test::ParsedSequenceHeader& h : stream.sequences) {
      ASSERT_EQ(h.loadNonIntra, c.transmitted != nullptr);
      if (c.transmitted == nullptr) continue;
      // The header holds the matrix in zigzag order, so header entry i is compared with the raster
      // entry at kZigZagScan[i].
      for (size_t i = 0; i < 64; ++i) EXPECT_EQ(h.nonIntraMatrix[i], (*c.transmitted)[kZigZagScan[i]]) << i;
    }
  }
}

// A file with three numbers, one of them 300, and a file that does not exist must each fail the
// job with a message that names the file.
TEST(VideoStageRunTest, BadMatrixFileFailsTheStage) {
  test::TempDir dir;
  writeText(dir.file("bad.txt"), "16 16 300");
  for (const std::string& name : {dir.file("bad.txt"), dir.file("missing.txt")}) {
    test::JobOptions options;
    options.adjust = [&](EncodeSettings& s) { s.nonIntraMatrixFile = name; };
    const StageRun run = runVideoJob(dir, smallClip(), kTargetMpeg2, true, options);
    EXPECT_EQ(run.result, kJobFailed);
    EXPECT_TRUE(run.said("quant matrix file " + name)) << name;
  }
}


// High profile 4:2:2: eight blocks per macroblock, the 4:2:2 coded block pattern and chroma lines.
TEST(VideoStageRunTest, Chroma422InHighProfile) {
  test::TempDir dir;
  test::JobOptions options;
  options.frames = 20;
  options.adjust = [](EncodeSettings& s) {
    s.video.profile = 1;
    s.video.chroma_format = 2;
  };
  const StageRun run = runVideoJob(dir, smallClip(), kTargetDvd, true, options);
  ASSERT_EQ(run.result, kJobSucceeded);
  // The 4:2:2 stream is decoded as yuv422p. A zero exit code and an empty log mean ffmpeg reported
  // nothing about it.
  const test::DecodeResult decoded = test::decodeWithFfmpeg(run.path, 64, 48, "yuv422p");
  EXPECT_EQ(decoded.exitCode, 0);
  EXPECT_EQ(decoded.log, "");
  ASSERT_EQ(decoded.video.frames.size(), 20u);
  // Uses the same filter as smallClip, converted to yuv422p, for the first 20 frames.
  const test::YuvFrames source =
      test::makeYuvClip("testsrc2=size=64x48:rate=25,noise=alls=10:allf=t,format=bgr0", 64, 48, 20, "yuv422p");
  for (size_t f = 0; f < 20; ++f) {
    const auto& a = decoded.video.frames[f];
    // PSNR over the whole frame buffer, chroma planes included, must stay above 30 dB for every
    // frame.
    EXPECT_GT(test::psnr(a.data(), source.frames[f].data(), a.size()), 30.0) << f;
  }
}

}  // namespace
}  // namespace quorlane
