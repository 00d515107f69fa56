#pragma once
// Sequential decoding of a media file's primary video stream to 32-bit RGB pictures.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quorlane::platform::mediastream {

class VideoFrameReader {
 public:
  // nullptr when the file has no video stream that can be decoded, or its size is unknown.
  static std::unique_ptr<VideoFrameReader> open(const std::string& path);
  ~VideoFrameReader();
  VideoFrameReader(const VideoFrameReader&) = delete;
  VideoFrameReader& operator=(const VideoFrameReader&) = delete;

  int32_t width() const;
  int32_t height() const;
  int64_t timePerFrame() const;  // 100-ns units, 0 when unknown
  // When the stream's first picture is shown, from the start of the file (100-ns units).
  int64_t startTime() const;

  // Decodes the next picture into width x height pixels of 4 bytes (blue, green, red, 0). rowStep
  // is the distance in bytes from one picture row to the next one below it: negative to write the
  // picture bottom row first from the last row of the buffer up. False at the end of the stream or
  // when decoding fails. Pictures of another size are scaled to the first picture's size.
  bool readNextFrame(uint8_t* topRow, ptrdiff_t rowStep);

  // True when readNextFrame last answered false because decoding failed, not at the stream's end.
  bool failed() const;

  // When the picture readNextFrame delivered last is shown: 100-ns units from the start of the
  // stream. A picture without a time stamp follows the one before it by the frame period.
  int64_t presentationTime() const;

  // Moves to the picture shown at the given time (100-ns units) so that readNextFrame delivers it.
  bool seekTo(int64_t time);

 private:
  struct State;
  explicit VideoFrameReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace quorlane::platform::mediastream
