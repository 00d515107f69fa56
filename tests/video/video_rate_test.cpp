// Constant-bit-rate coding at the VideoCD preset: the stream holds its rate, the picture
// headers' vbv_delay values describe a buffer that neither overflows nor underflows, and the
// quality stays within 1 dB of ffmpeg's own VideoCD encoder on the same input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/job/job_driver.h"
#include "engine/job/presets.h"
#include "engine/video/ratecontrol.h"
#include "tests/support/test_support.h"
#include "tests/video/stage_runner.h"
#include "tests/video/stream_parse.h"
#include "tests/video/video_test_support.h"

namespace quorlane {
namespace {

// What a picture header says, read from the bytes alone.
struct PictureHeader {
  size_t offset = 0;  // of the picture start code
  int32_t type = 0;
  int32_t vbvDelay = 0;
};

std::vector<PictureHeader> readPictureHeaders(const std::vector<uint8_t>& bytes) {
  std::vector<PictureHeader> headers;
  for (size_t offset : test::findStartCodes(bytes, 0x00)) {
    if (offset + 8 > bytes.size()) break;
    // temporal_reference (10), picture_coding_type (3), vbv_delay (16)
    const uint32_t bits = (bytes[offset + 4] << 24) | (bytes[offset + 5] << 16) | (bytes[offset + 6] << 8) | bytes[offset + 7];
    headers.push_back({offset, static_cast<int32_t>((bits >> 19) & 7), static_cast<int32_t>((bits >> 3) & 0xFFFF)});
  }
  return headers;
}

class VideoCdRateTest : public ::testing::Test {
 protected:
  static constexpr int32_t kWidth = 352;
  static constexpr int32_t kHeight = 288;
  static constexpr int32_t kFrames = 73;  // 2.92 seconds: groups of 13, 15, 15, 15 and 15 pictures
  static constexpr double kBitRate = 1150000.0;
  static constexpr double kBufferBits = 20 * 16384.0;

  static void SetUpTestSuite() {
    clip_ = new test::RgbClip(test::makeRgbClip(kLavfi, kWidth, kHeight, kFrames));
    source_ = new test::YuvFrames(test::makeYuvClip(kLavfi, kWidth, kHeight, kFrames));
  }
  static void TearDownTestSuite() {
    delete clip_;
    delete source_;
  }

  // A zoom into testsrc2 with film-grain-like noise.
  static constexpr const char* kLavfi =
      "testsrc2=size=704x576:rate=25,zoompan=z='1+0.004*on':d=1:s=352x288:fps=25,noise=alls=16:allf=t,format=bgr0";
  static test::RgbClip* clip_;
  static test::YuvFrames* source_;
  test::TempDir dir_;
};
test::RgbClip* VideoCdRateTest::clip_ = nullptr;
test::YuvFrames* VideoCdRateTest::source_ = nullptr;

double meanLumaPsnr(const test::YuvFrames& decoded, const test::YuvFrames& source) {
  double sum = 0;
  for (size_t f = 0; f < source.frames.size(); ++f) sum += test::lumaPsnr(decoded, f, source, f);
  return sum / static_cast<double>(source.frames.size());
}

struct RateCase {
  const char* name;
  TargetFormat target;
  int32_t fieldPictures;
  int32_t qualityMode = 0;
};

class ConstantRateTest : public VideoCdRateTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(ConstantRateTest, HoldsItsRateWithConsistentVbvDelays) {
  const RateCase& c = GetParam();
  test::JobOptions options;
  options.qualityMode = c.qualityMode;
  options.adjust = [&](EncodeSettings& s) {
    // The VideoCD rate and buffer for any target.
    VideoSettings& v = s.video;
    v.constantBitRate = 1;
    v.bitRate = kBitRate;
    v.vbv_buffer_size = 20;
    v.fixedVbvDelay = 0;
    v.fieldPictures = c.fieldPictures;
  };
  const test::StageRun run = test::runVideoJob(dir_, *clip_, c.target, true, options);
  ASSERT_EQ(run.result, kJobSucceeded);
  const test::YuvFrames decoded = test::decodeCleanly(run.path, kWidth, kHeight);
  ASSERT_EQ(decoded.frames.size(), static_cast<size_t>(kFrames));
  EXPECT_FALSE(run.said("VBV delay overflows"));
  EXPECT_FALSE(run.said("VBV delay underflows"));

  const std::vector<uint8_t> bytes = test::readFileBytes(run.path);
  // The high-quality mode spends a share of the buffer's start-up fill as well.
  const double expectedBits = kBitRate * kFrames / 25.0 + (c.qualityMode ? kStartUpFillSpent * kBufferBits : 0.0);
  EXPECT_NEAR(bytes.size() * 8.0, expectedBits, 0.01 * expectedBits);

  // Decoding time of each picture from its header: arrival of the end of its start code plus
  // vbv_delay. Pictures are decoded one frame (or field) period apart; by then all of a picture
  // has arrived and the buffer never holds more than its size.
  const std::vector<PictureHeader> pictures = readPictureHeaders(bytes);
  const int32_t perFrame = c.fieldPictures ? 2 : 1;
  ASSERT_EQ(pictures.size(), static_cast<size_t>(perFrame * kFrames));
  std::vector<double> decodingTime;
  for (const PictureHeader& p : pictures)
    decodingTime.push_back(8.0 * static_cast<double>(p.offset + 4) / kBitRate + p.vbvDelay / 90000.0);
  for (size_t n = 0; n < pictures.size(); ++n) {
    EXPECT_NE(pictures[n].vbvDelay, 0xFFFF);
    if (n > 0) {
      EXPECT_NEAR(decodingTime[n] - decodingTime[n - 1], 1.0 / (25.0 * perFrame), 2.0 / 90000.0) << "picture " << n;
    }
    const size_t end = n + 1 < pictures.size() ? pictures[n + 1].offset : bytes.size();
    const double arrived = kBitRate * decodingTime[n];
    EXPECT_GE(arrived, 8.0 * static_cast<double>(end)) << "underflow at picture " << n;
    EXPECT_LE(arrived - 8.0 * static_cast<double>(pictures[n].offset), kBufferBits) << "overflow at picture " << n;
  }
  std::printf("%s: %zu bytes for %d frames = %.0f bit/s\n", c.name, bytes.size(), kFrames,
              bytes.size() * 8.0 * 25.0 / kFrames);
}

INSTANTIATE_TEST_SUITE_P(Streams, ConstantRateTest,
                         ::testing::Values(RateCase{"VideoCd", kTargetVideoCd, 0},
                                           RateCase{"Mpeg2FieldPictures", kTargetMpeg2, 1},
                                           RateCase{"VideoCdHighQuality", kTargetVideoCd, 0, 1},
                                           RateCase{"Mpeg2FieldPicturesHighQuality", kTargetMpeg2, 1, 1}),
                         [](const ::testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

TEST_F(VideoCdRateTest, QualityWithinOneDecibelOfFfmpegVideoCd) {
  const test::StageRun run = test::runVideoJob(dir_, *clip_, kTargetVideoCd, true);
  ASSERT_EQ(run.result, kJobSucceeded);
  const test::YuvFrames ours = test::decodeCleanly(run.path, kWidth, kHeight);
  ASSERT_EQ(ours.frames.size(), static_cast<size_t>(kFrames));
  test::JobOptions high;
  high.qualityMode = 1;
  const test::StageRun highRun = test::runVideoJob(dir_, *clip_, kTargetVideoCd, true, high);
  ASSERT_EQ(highRun.result, kJobSucceeded);
  const test::YuvFrames highDecoded = test::decodeCleanly(highRun.path, kWidth, kHeight);
  ASSERT_EQ(highDecoded.frames.size(), static_cast<size_t>(kFrames));

  const std::string input = dir_.file("input.yuv");
  std::vector<uint8_t> raw;
  for (const auto& frame : source_->frames) raw.insert(raw.end(), frame.begin(), frame.end());
  test::writeFileBytes(input, raw);
  const std::string theirs = dir_.file("ffmpeg.mpg");
  const test::CommandResult made = test::runFfmpeg("-f rawvideo -pix_fmt yuv420p -s 352x288 -r 25 -i " +
                                                   test::shellQuote(input) + " -target pal-vcd -an " + test::shellQuote(theirs));
  ASSERT_EQ(made.exitCode, 0) << made.output;
  const test::DecodeResult reference = test::decodeWithFfmpeg(theirs, kWidth, kHeight);
  ASSERT_EQ(reference.video.frames.size(), static_cast<size_t>(kFrames));

  const double ourPsnr = meanLumaPsnr(ours, *source_);
  const double theirPsnr = meanLumaPsnr(reference.video, *source_);
  const double highPsnr = meanLumaPsnr(highDecoded, *source_);
  std::printf("VideoCD luma PSNR: Quorlane %.2f dB, high quality %.2f dB, ffmpeg -target pal-vcd %.2f dB\n", ourPsnr,
              highPsnr, theirPsnr);
  // The high-quality mode's gain on this clip is about 0.5 dB at the same rate.
  EXPECT_GE(highPsnr, ourPsnr + 0.3);
  // The same rate; the high-quality mode may spend its share of the buffer's start-up fill.
  const double standardBytes = static_cast<double>(test::readFileBytes(run.path).size());
  const double highBytes = static_cast<double>(test::readFileBytes(highRun.path).size());
  EXPECT_GE(highBytes, 0.99 * standardBytes);
  EXPECT_LE(highBytes, 1.01 * standardBytes + kStartUpFillSpent * kBufferBits / 8.0);
  RecordProperty("quorlane_psnr", std::to_string(ourPsnr));
  RecordProperty("ffmpeg_psnr", std::to_string(theirPsnr));
  EXPECT_GE(ourPsnr, theirPsnr - 1.0);
}

// One B picture between anchors codes about as well as none or two at the same rate: its
// coding order, temporal references and vector ranges serve the distance of 1 both ways.
TEST_F(VideoCdRateTest, AnchorDistanceTwoCodesAsWellAsOneAndThree) {
  double psnr[4] = {};
  for (int32_t m = 1; m <= 3; ++m) {
    test::JobOptions options;
    options.adjust = [m](EncodeSettings& s) {
      s.video.anchorDistance = m;
      s.video.gopSize = 15 / m * m;
      deriveMotionRows(s.video);
    };
    const test::StageRun run = test::runVideoJob(dir_, *clip_, kTargetVideoCd, true, options);
    ASSERT_EQ(run.result, kJobSucceeded) << "M=" << m;
    EXPECT_FALSE(run.said("VBV delay overflows"));
    EXPECT_FALSE(run.said("VBV delay underflows"));
    const test::YuvFrames decoded = test::decodeCleanly(run.path, kWidth, kHeight);
    ASSERT_EQ(decoded.frames.size(), static_cast<size_t>(kFrames)) << "M=" << m;
    psnr[m] = meanLumaPsnr(decoded, *source_);
  }
  std::printf("VideoCD luma PSNR by anchor distance: M=1 %.2f dB, M=2 %.2f dB, M=3 %.2f dB\n", psnr[1], psnr[2],
              psnr[3]);
  EXPECT_GE(psnr[2], std::min(psnr[1], psnr[3]) - 0.5);
}

// The DVD preset codes at a fixed quantiser; the high-quality mode aims the average at the
// preset's 6,000,000 bit/s instead, within the peak rate's group limit, with quantisers between the
// legal values (rows of the two codes around them), and codes this progressive clip in zigzag order.
TEST(DvdRateTargetTest, HighQualityModeLandsNearThePresetsRate) {
  constexpr int32_t kWidth = 720, kHeight = 576, kFrames = 34;  // groups of 10, 12 and 12 pictures
  const test::RgbClip clip = test::makeRgbClip(
      "testsrc2=size=720x576:rate=25,noise=alls=24:allf=t,format=bgr0", kWidth, kHeight, kFrames);
  test::TempDir dir;
  double rate[2] = {};
  int32_t mixedPictures[2] = {};
  for (int32_t mode = 0; mode < 2; ++mode) {
    test::JobOptions options;
    options.qualityMode = mode;
    const test::StageRun run = test::runVideoJob(dir, clip, kTargetDvd, true, options);
    ASSERT_EQ(run.result, kJobSucceeded) << "mode " << mode;
    const test::YuvFrames decoded = test::decodeCleanly(run.path, kWidth, kHeight);
    ASSERT_EQ(decoded.frames.size(), static_cast<size_t>(kFrames)) << "mode " << mode;
    const std::vector<uint8_t> bytes = test::readFileBytes(run.path);
    rate[mode] = bytes.size() * 8.0 * 25.0 / kFrames;
    const test::ParsedStream stream = test::parseVideoStream(bytes);
    ASSERT_EQ(stream.pictures.size(), static_cast<size_t>(kFrames)) << "mode " << mode;
    for (const test::ParsedPicture& p : stream.pictures) {
      SCOPED_TRACE("mode " + std::to_string(mode) + ", picture at " + std::to_string(p.offset));
      EXPECT_EQ(p.alternateScan, mode == 0 ? 1 : 0);
      ASSERT_EQ(p.sliceQuantisers.size(), static_cast<size_t>(kHeight / 16));
      const auto [least, most] = std::minmax_element(p.sliceQuantisers.begin(), p.sliceQuantisers.end());
      EXPECT_LE(*most - *least, 1);  // neighbouring codes only
      if (*most != *least) ++mixedPictures[mode];
    }
  }
  std::printf("DVD rate: standard %.0f bit/s, high quality %.0f bit/s; pictures of two quantisers: %d\n", rate[0],
              rate[1], mixedPictures[1]);
  // The preset's quantiser alone, held only by the peak rate, misses the average widely on this clip.
  EXPECT_GT(std::abs(rate[0] - 6.0e6), 0.2 * 6.0e6);
  EXPECT_GT(rate[1], 0.75 * 6.0e6);
  EXPECT_LT(rate[1], 1.1 * 6.0e6);
  EXPECT_EQ(mixedPictures[0], 0);
  EXPECT_GT(mixedPictures[1], 0);
}

}  // namespace
}  // namespace quorlane
