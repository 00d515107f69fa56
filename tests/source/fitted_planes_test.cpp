// The fitted source's pictures as 4:2:0 planes: placement, black bars, the video range and the
// chroma siting asked for, against what ffmpeg decodes from the input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/source/fitted_source.h"
#include "tests/support/ffmpeg_inputs.h"
#include "tests/source/video_range.h"
#include "tests/support/test_support.h"

namespace quorlane {
namespace {

using test::TempDir;

// The served planes of one frame, copied.
struct Planes {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> plane[3];

  int32_t planeWidth(int c) const { return c == 0 ? width : (width + 1) / 2; }
  uint8_t at(int c, int32_t x, int32_t y) const { return plane[c][static_cast<size_t>(y) * planeWidth(c) + x]; }
};

// Frame 0 of the fitted input, offered with siting; empty when the source declines.
Planes servedPlanes(const std::string& path, TargetFormat target, ChromaSiting siting, PicturePlacement* placement) {
  Planes planes;
  auto source = FittedSource::open(path, {target, true, 3});
  EXPECT_NE(source, nullptr) << path;
  if (!source || !source->beginJob()) return planes;
  *placement = source->placement();
  if (!source->offerPlanes(siting)) return planes;
  SourcePlanes served;
  EXPECT_EQ(source->fetchPlanes(0, served), kSourceOk);
  planes.width = placement->coded.width;
  planes.height = placement->coded.height;
  for (int c = 0; c < 3; ++c) {
    const int32_t rows = c == 0 ? planes.height : (planes.height + 1) / 2;
    for (int32_t y = 0; y < rows; ++y) {
      const uint8_t* row = served.data[c] + static_cast<ptrdiff_t>(y) * served.pitch[c];
      planes.plane[c].insert(planes.plane[c].end(), row, row + planes.planeWidth(c));
    }
  }
  source->endJob();
  return planes;
}

// ffmpeg's first decoded picture of path in pixel format format (planar, 8 bits).
std::vector<uint8_t> decodedByFfmpeg(const TempDir& dir, const std::string& path, const std::string& format) {
  const std::string raw = dir.file("decoded.raw");
  const test::CommandResult result =
      test::runFfmpeg("-i " + test::shellQuote(path) + " -frames:v 1 -f rawvideo -pix_fmt " + format + " " +
                      test::shellQuote(raw));
  EXPECT_EQ(result.exitCode, 0) << result.output;
  return test::readFileBytes(raw);
}

// A flat picture lands at its place with its colour (brought to the video range when the input is
// full range: one of the two nearest steps), black bars around it: Y 16, Cb and Cr 128.
TEST(FittedPlanes, FlatPicturesAtTheirPlaceWithBlackBars) {
  QUORLANE_REQUIRE_TOOLS("ffmpeg");
  struct Case {
    const char* name;
    const char* size;
    const char* format;  // of the input
    const char* codec;
    TargetFormat target;
    int32_t x, y, width, height;  // the picture's place
  } cases[] = {
      {"full range, fills", "352x288", "yuvj420p", "mjpeg", kTargetVideoCd, 0, 0, 352, 288},
      {"video range, letterboxed", "640x360", "yuv420p", "ffv1", kTargetVideoCd, 0, 36, 352, 216},
      {"video range, pillarboxed", "480x480", "yuv420p", "ffv1", kTargetVideoCd, 44, 0, 264, 288},
      {"full range, letterboxed DVD", "1024x432", "yuvj420p", "mjpeg", kTargetDvd, 0, 72, 720, 432},
  };
  for (const Case& k : cases) {
    TempDir dir;
    const std::string input = test::makeWithFfmpeg(
        dir, "flat.mkv",
        std::string("-f lavfi -i color=c=0x5a3cc8:size=") + k.size + ":rate=25:duration=0.2 -sar 1 -pix_fmt " +
            k.format + " -c:v " + k.codec);
    const bool fullRange = std::string(k.format) == "yuvj420p";
    // The input's own sample values, from the middle of its first picture.
    const std::vector<uint8_t> decoded = decodedByFfmpeg(dir, input, k.format);
    const int32_t w = std::atoi(k.size), h = std::atoi(std::string(k.size).substr(std::string(k.size).find('x') + 1).c_str());
    ASSERT_EQ(decoded.size(), static_cast<size_t>(w) * h * 3 / 2) << k.name;
    const size_t chromaPlane = static_cast<size_t>(w) * h / 4;
    const int full[3] = {decoded[static_cast<size_t>(h / 2) * w + w / 2],
                         decoded[static_cast<size_t>(w) * h + static_cast<size_t>(h / 4) * (w / 2) + w / 4],
                         decoded[static_cast<size_t>(w) * h + chromaPlane + static_cast<size_t>(h / 4) * (w / 2) + w / 4]};
    const double colour[3] = {fullRange ? test::videoRangeLuma(full[0]) : full[0],
                              fullRange ? test::videoRangeChroma(full[1]) : full[1],
                              fullRange ? test::videoRangeChroma(full[2]) : full[2]};
    PicturePlacement placement;
    const Planes planes = servedPlanes(input, k.target, ChromaSiting::Left, &placement);
    ASSERT_FALSE(planes.plane[0].empty()) << k.name << ": planes not offered";
    EXPECT_EQ(placement.x, k.x) << k.name;
    EXPECT_EQ(placement.y, k.y) << k.name;
    EXPECT_EQ(placement.picture.width, k.width) << k.name;
    EXPECT_EQ(placement.picture.height, k.height) << k.name;
    for (int c = 0; c < 3; ++c) {
      const int32_t shift = c == 0 ? 0 : 1;
      for (int32_t y = 0; y < (planes.height + shift) >> shift; ++y) {
        for (int32_t x = 0; x < planes.planeWidth(c); ++x) {
          const bool inside = x >= k.x >> shift && x < (k.x + k.width) >> shift && y >= k.y >> shift &&
                              y < (k.y + k.height) >> shift;
          const int served = planes.at(c, x, y);
          ASSERT_TRUE(inside ? test::nearestSteps(served, colour[c]) : served == (c == 0 ? 16 : 128))
              << k.name << ", plane " << c << " at " << x << "," << y << ": " << served;
        }
      }
    }
  }
}

// A 4:2:0 input of the target's size, range and siting (unmarked: on the left column) passes
// through unchanged, sample for sample.
TEST(FittedPlanes, InputOfTheTargetsShapePassesUnchanged) {
  QUORLANE_REQUIRE_TOOLS("ffmpeg");
  TempDir dir;
  const std::string input =
      test::makeWithFfmpeg(dir, "card.mkv", "-f lavfi -i testsrc2=size=720x576:rate=25:duration=0.2 -pix_fmt yuv420p -c:v ffv1");
  PicturePlacement placement;
  const Planes planes = servedPlanes(input, kTargetDvd, ChromaSiting::Left, &placement);
  std::vector<uint8_t> served;
  for (const std::vector<uint8_t>& plane : planes.plane) served.insert(served.end(), plane.begin(), plane.end());
  const std::vector<uint8_t> decoded = decodedByFfmpeg(dir, input, "yuv420p");
  ASSERT_EQ(served.size(), decoded.size());
  EXPECT_TRUE(served == decoded);
}

// A step in Cb at luma column 175.5 of a 4:4:4 input: centred chroma samples (174.5, 176.5) lie
// symmetric about it, so the two around it sum to the step's two levels; samples on the left column
// (174, 176) lie half a sample further left, so their sum leans to the left level. A 4:2:0 input
// (unmarked: sited on the left column) with its step between chroma columns 87 and 88, at luma
// 175: taken on the left column it is copied; centred, the samples move right of the step.
TEST(FittedPlanes, ChromaSitingAskedFor) {
  QUORLANE_REQUIRE_TOOLS("ffmpeg");
  TempDir dir;
  const auto stepInput = [&](const char* name, const char* format, int column) {
    return test::makeWithFfmpeg(dir, name,
                                "-f lavfi -i " +
                                    test::shellQuote(std::string("color=size=352x288:rate=25:duration=0.2,format=") +
                                                     format + ",geq=lum=128:cr=128:cb=if(lt(X\\," +
                                                     std::to_string(column) + ")\\,64\\,192)") +
                                    " -c:v ffv1");
  };
  const std::string full = stepInput("full.mkv", "yuv444p", 176);
  const std::string halved = stepInput("halved.mkv", "yuv420p", 88);
  struct Case {
    const std::string& input;
    ChromaSiting siting;
    int minSum, maxSum;
  } cases[] = {{full, ChromaSiting::Centred, 255, 257},
               {full, ChromaSiting::Left, 128, 240},
               {halved, ChromaSiting::Left, 256, 256},
               {halved, ChromaSiting::Centred, 288, 384}};
  for (const Case& k : cases) {
    const std::string name = k.input + (k.siting == ChromaSiting::Left ? " on the left" : " centred");
    PicturePlacement placement;
    const Planes planes = servedPlanes(k.input, kTargetVideoCd, k.siting, &placement);
    ASSERT_FALSE(planes.plane[1].empty()) << name;
    const int sum = planes.at(1, 87, 100) + planes.at(1, 88, 100);
    EXPECT_GE(sum, k.minSum) << name;
    EXPECT_LE(sum, k.maxSum) << name;
    EXPECT_EQ(planes.at(1, 40, 100), 64) << name;
    EXPECT_EQ(planes.at(1, 140, 100), 192) << name;
    EXPECT_EQ(planes.at(0, 87, 100), 128) << name;
  }
}

// The 32-bit frames: the preview, once seen, gets fourth bytes of 0, also for a picture drawn while
// it was hidden; its colours are those the encoder gets either way.
TEST(FittedFrames, SeenPreviewGetsClearedFourthBytes) {
  QUORLANE_REQUIRE_TOOLS("ffmpeg");
  TempDir dir;
  const std::string input = test::makeWithFfmpeg(
      dir, "bars.mkv", "-f lavfi -i testsrc2=size=352x288:rate=25:duration=0.2 -pix_fmt yuv420p -c:v ffv1");
  struct Preview {
    bool visible = false;
    std::vector<uint8_t> shown;
  } preview;
  const QuorlanePreviewSink sink{
      reinterpret_cast<intptr_t>(&preview),
      [](intptr_t context) -> uint8_t { return reinterpret_cast<Preview*>(context)->visible ? 1 : 0; },
      [](intptr_t context, const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch, uint8_t) {
        reinterpret_cast<Preview*>(context)->shown.assign(pixels, pixels + static_cast<ptrdiff_t>(pitch) * height);
        (void)width;
      }};
  auto source = FittedSource::open(input, {kTargetVideoCd, true, 3});
  ASSERT_NE(source, nullptr);
  source->setPreview(&sink);
  ASSERT_TRUE(source->beginJob());
  const auto colours = [](const uint8_t* pixels, size_t size) {
    std::vector<uint8_t> bgr;
    for (size_t i = 0; i < size; i += 4) bgr.insert(bgr.end(), pixels + i, pixels + i + 3);
    return bgr;
  };
  const auto fourthBytesZero = [](const std::vector<uint8_t>& pixels) {
    for (size_t i = 3; i < pixels.size(); i += 4)
      if (pixels[i] != 0) return false;
    return true;
  };
  const size_t size = 352 * 288 * 4;
  for (const int32_t frame : {0, 1}) {
    SourceFrame hidden;
    preview.visible = false;
    ASSERT_EQ(source->fetchFrame(frame, hidden), kSourceOk);
    const std::vector<uint8_t> encoded = colours(hidden.pixels, size);
    EXPECT_TRUE(preview.shown.empty()) << frame;
    SourceFrame seen;
    preview.visible = true;
    ASSERT_EQ(source->fetchFrame(frame, seen), kSourceOk);
    ASSERT_EQ(preview.shown.size(), size) << frame;
    EXPECT_TRUE(fourthBytesZero(preview.shown)) << frame;
    EXPECT_EQ(colours(preview.shown.data(), size), encoded) << frame;
    preview.shown.clear();
  }
  source->endJob();
}

}  // namespace
}  // namespace quorlane
