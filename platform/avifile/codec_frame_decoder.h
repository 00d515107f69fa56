#pragma once
// Frames of a compressed video stream, decoded with libavcodec and delivered as uncompressed
// bottom-up bitmaps of the stream's size in 32 (or 24) bits per pixel.
#include <memory>

#include "platform/avifile/avi_file.h"
#include "platform/avifile/video_chunks.h"

namespace quorlane::platform {

// nullptr when libavcodec has no decoder for the stream's FourCC or cannot open one.
std::unique_ptr<AviFrameDecoder> openCodecFrameDecoder(std::unique_ptr<VideoChunks> chunks,
                                                       const BitmapInfoHeader& format, int outputBitCount);

}  // namespace quorlane::platform
