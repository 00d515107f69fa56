#pragma once
// Frames of an uncompressed DIB stream (1, 4, 8, 16, 24 or 32 bits, with colour table), delivered
// in the stream's own depth as bottom-up bitmaps.
#include <memory>

#include "platform/avifile/avi_file.h"
#include "platform/avifile/video_chunks.h"

namespace quorlane::platform {

// True when a stream format describes uncompressed DIB frames this decoder serves.
bool isUncompressedDib(const BitmapInfoHeader& format);

// nullptr when the stream's format is not such a stream or its frames could not fit in the file.
std::unique_ptr<AviFrameDecoder> openDibFrameDecoder(std::unique_ptr<VideoChunks> chunks, const BitmapInfoHeader& format);

}  // namespace quorlane::platform
