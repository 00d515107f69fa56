#include "platform/bgr_scaler.h"

namespace quorlane::platform {
namespace {

// The full-range ("J") YUV formats are the plain ones with full-range samples.
AVPixelFormat plainFormat(AVPixelFormat format, bool& fullRange) {
  fullRange = true;
  switch (format) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
    default: fullRange = false; return format;
  }
}

// Tells the scaler whether its source samples are full range.
void setSourceRange(SwsContext* scaler, bool fullRange) {
  int* inverse = nullptr;
  int* table = nullptr;
  int sourceRange = 0;
  int targetRange = 0;
  int brightness = 0;
  int contrast = 0;
  int saturation = 0;
  if (sws_getColorspaceDetails(scaler, &inverse, &sourceRange, &table, &targetRange, &brightness, &contrast,
                               &saturation) >= 0 &&
      sourceRange != static_cast<int>(fullRange)) {
    sws_setColorspaceDetails(scaler, inverse, fullRange ? 1 : 0, table, targetRange, brightness, contrast, saturation);
  }
}

}  // namespace

AVPixelFormat sampleFormatOf(const AVFrame& frame, bool& fullRange) {
  const AVPixelFormat format = plainFormat(static_cast<AVPixelFormat>(frame.format), fullRange);
  fullRange = fullRange || frame.color_range == AVCOL_RANGE_JPEG;
  return format;
}

SwsContext* prepareScaler(ScalerPtr& scaler, const AVFrame& frame, int width, int height, AVPixelFormat target) {
  bool fullRange = false;
  const AVPixelFormat source = sampleFormatOf(frame, fullRange);
  scaler.reset(sws_getCachedContext(scaler.release(), frame.width, frame.height, source, width, height, target,
                                    SWS_BICUBIC, nullptr, nullptr, nullptr));
  if (scaler) setSourceRange(scaler.get(), fullRange);
  return scaler.get();
}

int BgrScaler::scale(const AVFrame& frame, int width, int height, AVPixelFormat target, uint8_t* destination,
                     int stride) {
  if (prepareScaler(scaler_, frame, width, height, target) == nullptr) return 0;
  uint8_t* planes[4] = {destination, nullptr, nullptr, nullptr};
  const int strides[4] = {stride, 0, 0, 0};
  return sws_scale(scaler_.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
}

}  // namespace quorlane::platform
