/*
 * Turns a decoded frame into a planar 4:2:0 video-range picture. scale reads the source's format,
 * range and chroma siting into a Shape, and prepare either reuses the cached swscale context when
 * that Shape is unchanged or configures a new one through swscale's AVOptions. scaler_ and shape_
 * are the only state kept between calls, and a failed prepare leaves scaler_ empty so the next
 * call builds again.
 */
#include "platform/yuv_scaler.h"

#include <memory>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "platform/bgr_scaler.h"

namespace quorlane::platform {
namespace {

constexpr int kSwscaleDefault = -513;
constexpr int kMidway = 128;  // 1/256 of a luma sample

// The position of the source's chroma on one axis, when it is halved on that axis; swscale's own
// choice for full or quarter resolution.
int sourcePosition(int log2Subsampling, int marked, int unmarked) {
  if (log2Subsampling != 1) return kSwscaleDefault;
  return marked >= 0 ? marked : unmarked;
}

}  // namespace

bool holdsYuv(const AVFrame& frame) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
  // A format without a descriptor counts as not YUV, as do RGB, paletted, Bayer and
  // hardware-surface formats.
  return d != nullptr && (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BAYER)) == 0 &&
         (d->flags & AV_PIX_FMT_FLAG_HWACCEL) == 0;
}

bool YuvScaler::scale(const AVFrame& frame, const YuvPlanes& planes, int width, int height, bool chromaLeft) {
  if (!holdsYuv(frame)) return false;
  Shape shape;
  shape.sourceWidth = frame.width;
  shape.sourceHeight = frame.height;
  shape.sourceFormat = sampleFormatOf(frame, shape.fullRange);
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(shape.sourceFormat));
  int markedX = -1, markedY = -1;
  // An unspecified or unknown chroma_location fails the conversion, and both positions then count
  // as unmarked (-1).
  if (avcodec_enum_to_chroma_pos(&markedX, &markedY, frame.chroma_location) < 0) markedX = markedY = -1;
  const bool jpegFormat = shape.sourceFormat != frame.format;
  // For an unmarked 4:2:0 source the horizontal position is kMidway for a J format and 0
  // otherwise, while the vertical one is always kMidway; a 4:4:4 source keeps swscale's default on
  // both axes.
  shape.sourceX = sourcePosition(d->log2_chroma_w, markedX, jpegFormat ? kMidway : 0);
  shape.sourceY = sourcePosition(d->log2_chroma_h, markedY, kMidway);
  shape.width = width;
  shape.height = height;
  shape.chromaLeft = chromaLeft;
  if (!prepare(shape)) return false;
  // The destination has three planes only, so the fourth pointer is null and its stride 0.
  uint8_t* data[4] = {planes.data[0], planes.data[1], planes.data[2], nullptr};
  const int strides[4] = {static_cast<int>(planes.pitch[0]), static_cast<int>(planes.pitch[1]),
                          static_cast<int>(planes.pitch[2]), 0};
  // Succeeds only when swscale reports every one of the height output rows.
  return sws_scale(scaler_.get(), frame.data, frame.linesize, 0, frame.height, data, strides) == height;
}

bool YuvScaler::prepare(const Shape& shape) {
  // The defaulted == compares every field, so any change of size, format, range, siting or
  // chromaLeft rebuilds the context.
  if (scaler_ && shape == shape_) return true;
  shape_ = shape;
  scaler_.reset(sws_alloc_context());
  SwsContext* s = scaler_.get();
  if (s == nullptr) return false;
  const struct {
    const char* name;
    int64_t value;
  } options[] = {
      {"srcw", shape.sourceWidth},
      {"srch", shape.sourceHeight},
      {"src_format", shape.sourceFormat},
      {"src_range", shape.fullRange ? 1 : 0},
      {"src_h_chr_pos", shape.sourceX},
      {"src_v_chr_pos", shape.sourceY},
      {"dstw", shape.width},
      {"dsth", shape.height},
      {"dst_format", AV_PIX_FMT_YUV420P},
      {"dst_range", 0},
      {"dst_h_chr_pos", shape.chromaLeft ? 0 : kMidway},
      {"dst_v_chr_pos", kMidway},
      {"sws_flags", SWS_BICUBIC | SWS_ACCURATE_RND},
  };
  for (const auto& option : options) {
    // If any option is rejected, the half-configured context is dropped so that it is never
    // reused.
    if (av_opt_set_int(s, option.name, option.value, 0) < 0) {
      scaler_.reset();
      return false;
    }
  }
  // swscale copies a picture of the same size and format without looking at the chroma positions; a
  // neutral three-tap chroma filter makes it resample chroma sited elsewhere.
  const bool resited = shape.sourceX != (shape.chromaLeft ? 0 : kMidway) || shape.sourceY != kMidway;
  // Example: a 720x576 YUV420P source marked with left-sited chroma (sourceX 0), scaled to 720x576
  // with chromaLeft false, is both copied and resited, so it gets the neutral filter.
  const bool copied = shape.sourceWidth == shape.width && shape.sourceHeight == shape.height &&
                      shape.sourceFormat == AV_PIX_FMT_YUV420P;
  std::unique_ptr<SwsVector, decltype(&sws_freeVec)> neutral(copied && resited ? sws_allocVec(3) : nullptr,
                                                               &sws_freeVec);
  SwsFilter filter{nullptr, nullptr, neutral.get(), nullptr};
  if (neutral) {
    // The coefficients 0, 1, 0 leave chroma values unchanged but force swscale onto its filtering
    // path.
    neutral->coeff[0] = neutral->coeff[2] = 0.0;
    neutral->coeff[1] = 1.0;
  }
  // The vector goes only in the source filter's horizontal chroma slot.
  if (sws_init_context(s, neutral ? &filter : nullptr, nullptr) < 0) scaler_.reset();
  return scaler_ != nullptr;
}

}  // namespace quorlane::platform
