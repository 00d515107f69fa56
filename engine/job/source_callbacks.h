#pragma once
#include <cstdint>

namespace quorlane {

// Result codes of the two pull sources.
inline constexpr int32_t kSourceOk = 0;
inline constexpr int32_t kSourceNoMoreVideo = 2;      // 2 and 3 both mean: no such frame
inline constexpr int32_t kSourceNoMoreVideoAlt = 3;
inline constexpr int32_t kSourceFailed = 4;
inline constexpr int32_t kSourceNoMoreAudio = 50;

// A picture of 32-bit pixels (blue, green, red, 0), bottom row first, valid until the next call.
struct SourceFrame {
  const uint8_t* pixels = nullptr;
  int32_t pitch = 0;        // bytes per row
  int32_t repeatCount = 0;  // further output frames that show the same picture
};

// Where 4:2:0 chroma samples sit across the luma columns: midway between two (MPEG-1) or on the
// left one (MPEG-2); vertically midway between two luma rows either way.
enum class ChromaSiting { Centred, Left };

// A 4:2:0 picture in the video range (Y 16..235, Cb and Cr 16..240), top row first, valid until
// the next call: Y width x height, Cb and Cr (width + 1) / 2 x (height + 1) / 2.
struct SourcePlanes {
  const uint8_t* data[3] = {};  // Y, Cb, Cr
  int32_t pitch[3] = {};        // bytes per row
  int32_t repeatCount = 0;      // further output frames that show the same picture
};

// A block of signed 16-bit PCM (interleaved when stereo), valid until the next call.
struct SampleBlock {
  const uint8_t* data = nullptr;
  int32_t byteCount = 0;
  int32_t framesCovered = 0;  // output frames this block stands for
};

// Video frames by output frame number.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual int32_t fetchFrame(int32_t outputFrame, SourceFrame& frame) = 0;
  // Asked at most once per job, before its first frame: true when the source serves every frame of
  // the job as 4:2:0 planes with chroma at siting through fetchPlanes instead of fetchFrame.
  virtual bool offerPlanes(ChromaSiting /*siting*/) { return false; }
  virtual int32_t fetchPlanes(int32_t /*outputFrame*/, SourcePlanes& /*planes*/) { return kSourceFailed; }
};

// Audio blocks in sequence; the frame number is the first output frame the block belongs to.
class SampleSource {
 public:
  virtual ~SampleSource() = default;
  virtual int32_t fetchSamples(int32_t outputFrame, SampleBlock& block) = 0;
  // True when the blocks are decoded from a compressed stream (Layer-3 audio): such a source
  // is read until it reports kSourceNoMoreAudio, not only over the job's frame range.
  virtual bool deliversDecodedStream() const { return false; }
};

struct SourceCallbacks {
  FrameSource* frames = nullptr;
  SampleSource* samples = nullptr;
};

}  // namespace quorlane
