#include "engine/source/fit_plan.h"

#include <cmath>
#include <cstdio>

#include "engine/source/frame_rate_map.h"

namespace quorlane {
namespace {

constexpr double kNarrowAspect = 4.0 / 3.0;
constexpr double kWideAspect = 16.0 / 9.0;
// Sources at least this wide are coded 16:9 on DVD (between 4:3 and 16:9, nearer 16:9).
constexpr double kWideFrom = 1.6;
// A display aspect this close to the target's fills the frame without bars.
constexpr double kAspectTolerance = 0.01;

int32_t even(double value) { return 2 * static_cast<int32_t>(std::lround(value / 2)); }

bool isStandardSize(FrameSize size, TargetFormat target) {
  for (const bool pal : {true, false}) {
    const FrameSize standard = standardSize(target, pal);
    if (size.width == standard.width && size.height == standard.height) return true;
  }
  return false;
}

}  // namespace

bool isDiscTarget(TargetFormat target) {
  return target == kTargetVideoCd || target == kTargetSuperVcd || target == kTargetDvd;
}

FrameSize standardSize(TargetFormat target, bool pal) {
  const int32_t height = pal ? 576 : 480;
  switch (target) {
    case kTargetVideoCd: return {352, height / 2};
    case kTargetSuperVcd: return {480, height};
    case kTargetDvd: return {720, height};
    default: return {};
  }
}

PicturePlacement placePicture(FrameSize source, PixelShape shape, TargetFormat target, bool pal) {
  PicturePlacement placement;
  if (!isDiscTarget(target) || source.width <= 0 || source.height <= 0) {
    placement.coded = source;
    placement.picture = source;
    return placement;
  }
  placement.coded = standardSize(target, pal);
  // Writers often tag square pixels where nothing was known: on a standard size that tag means 4:3.
  const bool standard = isStandardSize(source, target);
  const bool shapeKnown = shape.num > 0 && shape.den > 0 && !(standard && shape.num == shape.den);
  const double sourceAspect =
      shapeKnown ? static_cast<double>(source.width) * shape.num / (static_cast<double>(source.height) * shape.den)
      : standard ? kNarrowAspect
                 : static_cast<double>(source.width) / source.height;
  placement.wide = target == kTargetDvd && sourceAspect >= kWideFrom;
  const double targetAspect = placement.wide ? kWideAspect : kNarrowAspect;
  const double ratio = sourceAspect / targetAspect;
  placement.picture = placement.coded;
  if (ratio > 1 + kAspectTolerance) {
    placement.picture.height = even(placement.coded.height / ratio);
  } else if (ratio < 1 - kAspectTolerance) {
    placement.picture.width = even(placement.coded.width * ratio);
  }
  placement.x = even((placement.coded.width - placement.picture.width) / 2.0 - 0.5);
  placement.y = even((placement.coded.height - placement.picture.height) / 2.0 - 0.5);
  return placement;
}

RatePlan planFrameRate(double fps, TargetFormat target, bool pal, int32_t presetCode) {
  if (!isDiscTarget(target)) {
    return {fps > 0 ? mapFrameRate(fps, presetCode).frameRateCode : presetCode, 0};
  }
  if (pal) return {3, 0};
  const bool film = fps >= 23.51 && fps < 24.0;
  if (film && usesMpeg2Syntax(target)) return {1, 2};
  return {4, 0};
}

int32_t soundRateFor(TargetFormat target, int32_t sourceRate) {
  if (target == kTargetVideoCd || target == kTargetSuperVcd) return 44100;
  if (target == kTargetDvd) return 48000;
  if (sourceRate == 32000 || sourceRate == 44100 || sourceRate == 48000) return sourceRate;
  return usesMpeg2Syntax(target) ? 48000 : 44100;
}

std::string rateText(double fps) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", fps);
  std::string result(text);
  while (!result.empty() && result.back() == '0') result.pop_back();
  if (!result.empty() && result.back() == '.') result.pop_back();
  return result;
}

}  // namespace quorlane
