#pragma once
// Sequential decoding of a media file's primary video stream with each picture's time and the
// stream's pixel shape, for callers that place the pictures on a timeline of their own and scale
// them into a part of a larger picture.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/mediastream/media_source_info.h"
#include "platform/yuv_scaler.h"

namespace quorlane::platform::mediastream {

// The shape of a pixel, width to height; num 0 when the file does not say.
struct PixelAspect {
  int32_t num = 0;
  int32_t den = 1;
};

class TimedFrameReader {
 public:
  // nullptr when the file has no video stream that can be decoded, its size is unknown, or it
  // holds no picture at all. The first picture is decoded and current after opening.
  static std::unique_ptr<TimedFrameReader> open(const std::string& path);
  ~TimedFrameReader();
  TimedFrameReader(const TimedFrameReader&) = delete;
  TimedFrameReader& operator=(const TimedFrameReader&) = delete;

  int32_t width() const;
  int32_t height() const;
  // The file's streams as describeMediaFile tells them, from the open file.
  std::optional<MediaSourceInfo> describe(const std::string& path) const;
  // The shape of a pixel: the container's (AVI 'vprp', MP4/MKV) or else the coded stream's.
  PixelAspect pixelAspect() const;
  double framesPerSecond() const;  // 0 when unknown
  // When the stream's first picture is shown, from the start of the file (100-ns units).
  int64_t startTime() const;
  // The stream's running time (100-ns units), when the file tells it.
  std::optional<int64_t> duration() const;

  // Time of the current picture, from the stream's first picture (100-ns units).
  int64_t currentTime() const;
  // Time of the picture after it; nothing at the end of the stream.
  std::optional<int64_t> nextTime() const;
  // Makes the next picture current; false at the end of the stream.
  bool advance();

  // Scales the current picture (bicubic) to width x height pixels of 4 bytes (blue, green, red,
  // 0) at `origin`, rows rowStep bytes apart (negative: each row above the previous one). Without
  // clearFourthBytes the fourth bytes are left as the scaler wrote them.
  bool draw(uint8_t* origin, ptrdiff_t rowStep, int32_t width, int32_t height, bool clearFourthBytes = true);
  // Sets the fourth byte of width x height such pixels to 0.
  static void clearFourthBytes(uint8_t* origin, ptrdiff_t rowStep, int32_t width, int32_t height);
  // True when the current picture is of YUV or grey samples.
  bool holdsYuv() const;
  // Scales the current picture (bicubic) to width x height into 4:2:0 planes in the video range,
  // chroma on the left one of two luma columns or midway (YuvScaler); false for a picture that
  // does not hold YUV.
  bool drawYuv(const YuvPlanes& planes, int32_t width, int32_t height, bool chromaLeft);

 private:
  struct State;
  explicit TimedFrameReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace quorlane::platform::mediastream
