// Fitting a source to a disc target: where the picture goes in the standard frame, which picture
// rate codes it, and the sound rate.
#include <gtest/gtest.h>

#include <vector>

#include "engine/source/fit_plan.h"

namespace quorlane {
namespace {

// One placement: source size, pixel shape, target and PAL flag go in; the coded frame, the
// picture's offset and size, and the wide flag are expected.
struct PlacementCase {
  const char* name;
  FrameSize source;
  PixelShape shape;
  TargetFormat target;
  bool pal;
  FrameSize coded;
  int32_t x, y;
  FrameSize picture;
  bool wide;
};

// Worked examples: 640x360 to PAL VCD fills 352 wide and 216 high, so y = (288 - 216) / 2 = 36. A
// 2.35:1 source to PAL DVD is 436 high with y = 70 and is flagged wide. An unknown shape ({})
// places like a 1:1 shape.
TEST(FitPlan, PicturePlacementKeepsTheDisplayAspect) {
  const std::vector<PlacementCase> cases = {
      {"square 720x528 to DVD", {720, 528}, {1, 1}, kTargetDvd, true, {720, 576}, 0, 6, {720, 564}, false},
      {"unknown shape 720x528", {720, 528}, {}, kTargetDvd, true, {720, 576}, 0, 6, {720, 564}, false},
      {"16:9 square to VCD", {640, 360}, {}, kTargetVideoCd, true, {352, 288}, 0, 36, {352, 216}, false},
      {"16:9 square to DVD", {640, 360}, {}, kTargetDvd, false, {720, 480}, 0, 0, {720, 480}, true},
      {"anamorphic AVI to DVD", {720, 576}, {64, 45}, kTargetDvd, true, {720, 576}, 0, 0, {720, 576}, true},
      {"anamorphic AVI to SVCD", {720, 576}, {64, 45}, kTargetSuperVcd, true, {480, 576}, 0, 72, {480, 432}, false},
      {"4:3 square to SVCD", {768, 576}, {}, kTargetSuperVcd, true, {480, 576}, 0, 0, {480, 576}, false},
      {"standard size tagged square", {720, 576}, {1, 1}, kTargetDvd, true, {720, 576}, 0, 0, {720, 576}, false},
      {"standard NTSC size", {352, 240}, {}, kTargetVideoCd, false, {352, 240}, 0, 0, {352, 240}, false},
      {"portrait to DVD", {480, 640}, {}, kTargetDvd, true, {720, 576}, 156, 0, {406, 576}, false},
      {"4:3 into a 16:9 frame stays 4:3", {640, 480}, {}, kTargetDvd, true, {720, 576}, 0, 0, {720, 576}, false},
      {"2.35:1 to DVD", {940, 400}, {}, kTargetDvd, true, {720, 576}, 0, 70, {720, 436}, true},
      {"generic MPEG-2 keeps the size", {321, 241}, {}, kTargetMpeg2, true, {321, 241}, 0, 0, {321, 241}, false},
      {"generic MPEG-1 keeps the size", {720, 528}, {1, 1}, kTargetMpeg1, false, {720, 528}, 0, 0, {720, 528}, false},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The PAL flag picks the frame height on disc targets (720x576 or 720x480 for DVD); generic
    // MPEG-1 and MPEG-2 keep the source size whatever the flag.
    const PicturePlacement placement = placePicture(c.source, c.shape, c.target, c.pal);
    EXPECT_EQ(placement.coded.width, c.coded.width);
    EXPECT_EQ(placement.coded.height, c.coded.height);
    EXPECT_EQ(placement.x, c.x);
    EXPECT_EQ(placement.y, c.y);
    EXPECT_EQ(placement.picture.width, c.picture.width);
    EXPECT_EQ(placement.picture.height, c.picture.height);
    EXPECT_EQ(placement.wide, c.wide);
    // The bars are even and the picture centred within one pair of lines.
    EXPECT_EQ(placement.x % 2, 0);
    EXPECT_EQ(placement.y % 2, 0);
    // Worked example, portrait to DVD: half of 720 - 406 is 157, rounded down to the even 156, so
    // 2*156 + 406 - 720 = -2, still within the allowed 2.
    EXPECT_LE(std::abs(2 * placement.x + placement.picture.width - placement.coded.width), 2);
    EXPECT_LE(std::abs(2 * placement.y + placement.picture.height - placement.coded.height), 2);
  }
}

TEST(FitPlan, FrameRateOfEachTarget) {
  struct Case {
    double fps;
    TargetFormat target;
    bool pal;
    int32_t code;
    int32_t pulldown;
  };
  // Codes and pulldown values are compared as plain numbers; among these cases only 23.976 fps on
  // NTSC DVD and SVCD expects a nonzero pulldown.
  const std::vector<Case> cases = {
      {23.976, kTargetDvd, true, 3, 0},      {23.976, kTargetDvd, false, 1, 2},
      {23.976, kTargetSuperVcd, false, 1, 2}, {23.976, kTargetVideoCd, false, 4, 0},
      {24.0, kTargetDvd, false, 4, 0},        {50.0, kTargetDvd, true, 3, 0},
      {59.94, kTargetSuperVcd, false, 4, 0},  {12.0, kTargetVideoCd, true, 3, 0},
      {0.0, kTargetDvd, false, 4, 0},         {10.0, kTargetMpeg1, true, 5, 0},
      {29.97, kTargetMpeg2, true, 4, 0},      {50.0, kTargetMpeg2, true, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fps << " fps, target " << c.target << (c.pal ? " PAL" : " NTSC"));
    // The last argument is the preset's code, 3 for PAL and 4 for NTSC; the 0.0 fps NTSC DVD case
    // expects 4, the same value as the preset code it was given.
    const RatePlan plan = planFrameRate(c.fps, c.target, c.pal, c.pal ? 3 : 4);
    EXPECT_EQ(plan.frameRateCode, c.code);
    EXPECT_EQ(plan.pulldown, c.pulldown);
  }
}

// Disc targets fix the sound rate whatever the input: VCD and SVCD get 44100, DVD 48000. Generic
// MPEG-1 keeps 32000 but lifts 22050 to 44100, and generic MPEG-2 brings 96000 down to 48000.
TEST(FitPlan, SoundRateAndTexts) {
  EXPECT_EQ(soundRateFor(kTargetVideoCd, 48000), 44100);
  EXPECT_EQ(soundRateFor(kTargetSuperVcd, 8000), 44100);
  EXPECT_EQ(soundRateFor(kTargetDvd, 44100), 48000);
  EXPECT_EQ(soundRateFor(kTargetMpeg1, 32000), 32000);
  EXPECT_EQ(soundRateFor(kTargetMpeg1, 22050), 44100);
  EXPECT_EQ(soundRateFor(kTargetMpeg2, 96000), 48000);
  // Whole rates print with no decimals, and the 1001-denominator rates print rounded as 29.97 and
  // 23.976.
  EXPECT_EQ(rateText(25.0), "25");
  EXPECT_EQ(rateText(30000.0 / 1001.0), "29.97");
  EXPECT_EQ(rateText(24000.0 / 1001.0), "23.976");
  EXPECT_EQ(rateText(12.5), "12.5");
  // MPEG-2 is a generic target and not a disc one, while SVCD counts as a disc target.
  EXPECT_FALSE(isDiscTarget(kTargetMpeg2));
  EXPECT_TRUE(isDiscTarget(kTargetSuperVcd));
}

}  // namespace
}  // namespace quorlane
