#pragma once
// How a source is fitted to a disc target: the standard picture size with the source's display
// aspect kept (black bars where it does not fill), the target's picture rate, and the sound rate.
#include <cstdint>
#include <string>

#include "engine/job/target_format.h"

namespace quorlane {

// VideoCD, SuperVCD and DVD.
bool isDiscTarget(TargetFormat target);

struct FrameSize {
  int32_t width = 0;
  int32_t height = 0;
};

// The picture size of a disc target (VideoCD 352 x 288/240, SuperVCD 480 x 576/480, DVD 720 x 576/480).
FrameSize standardSize(TargetFormat target, bool pal);

// The shape of a source pixel; num 0 when the source does not say.
struct PixelShape {
  int32_t num = 0;
  int32_t den = 1;
};

// Where the source picture goes in the frames handed to the encoder; the rest is black.
struct PicturePlacement {
  FrameSize coded;
  int32_t x = 0;
  int32_t y = 0;
  FrameSize picture;
  bool wide = false;  // coded with the 16:9 aspect code (DVD)

  bool letterboxed() const { return picture.height < coded.height; }
  bool pillarboxed() const { return picture.width < coded.width; }
};

// Disc targets: the standard size keeping the source's display aspect; a DVD source of 16:9 or
// wider is coded 16:9, everything else 4:3. A source of a standard size whose pixel shape is not
// known, or tagged square, is taken as 4:3. Other targets keep the source size.
PicturePlacement placePicture(FrameSize source, PixelShape shape, TargetFormat target, bool pal);

struct RatePlan {
  int32_t frameRateCode = 0;
  int32_t pulldown = 0;  // 2: film coded at 23.976 with the 3:2 cadence shown at 29.97
};

// PAL disc targets 25, NTSC disc targets 29.97, with 23.976 film kept under pulldown where the
// syntax carries it (MPEG-2); other targets the code the frame-rate table gives. fps 0 (not
// known) counts as the target's own rate.
RatePlan planFrameRate(double fps, TargetFormat target, bool pal, int32_t presetCode);

// VideoCD and SuperVCD 44.1 kHz, DVD 48 kHz; other targets keep 32, 44.1 or 48 kHz and take
// 48 kHz (MPEG-2) or 44.1 kHz (MPEG-1) otherwise.
int32_t soundRateFor(TargetFormat target, int32_t sourceRate);

// "25", "29.97", "23.976".
std::string rateText(double fps);

}  // namespace quorlane
