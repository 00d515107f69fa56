/*
 * Converts each decoded picture into a newly allocated frame of the fixed target size and pixel
 * format, reusing one scaler that prepareScaler keeps fitted to the incoming picture.
 */
#include "platform/mediagraph/colour_converter.h"

#include "platform/bgr_scaler.h"

namespace quorlane::platform::mediagraph {

FramePtr ColourConverter::convert(const AVFrame& frame) {
  FramePtr converted(av_frame_alloc());
  if (!converted) return nullptr;
  converted->width = width_;
  converted->height = height_;
  converted->format = format_;
  if (av_frame_get_buffer(converted.get(), 0) < 0) return nullptr;
  SwsContext* scaler = prepareScaler(scaler_, frame, width_, height_, format_);
  if (scaler == nullptr) return nullptr;
  // Fewer output rows than the target height count as a failure.
  if (sws_scale(scaler, frame.data, frame.linesize, 0, frame.height, converted->data, converted->linesize) != height_)
    return nullptr;
  return converted;
}

}  // namespace quorlane::platform::mediagraph
