#pragma once
// Every header of the video elementary stream that is not macroblock data, and the pass that
// writes the measured peak bit rate into the sequence headers of a variable-rate MPEG-2 stream.
#include <cstdint>
#include <string>

#include "engine/job/bit_writer.h"
#include "engine/job/encode_settings.h"
#include "engine/job/job_context.h"
#include "engine/video/picture.h"
#include "engine/video/quantise.h"
#include "engine/video/statistics.h"

namespace quorlane {

inline constexpr uint32_t kPictureStartCode = 0x100;
inline constexpr uint32_t kSliceStartCodeBase = 0x101;
inline constexpr uint32_t kUserDataStartCode = 0x1B2;
inline constexpr uint32_t kSequenceHeaderCode = 0x1B3;
inline constexpr uint32_t kExtensionStartCode = 0x1B5;
inline constexpr uint32_t kSequenceEndCode = 0x1B7;
inline constexpr uint32_t kGroupStartCode = 0x1B8;
// Byte offset of bit_rate_value within a sequence header.
inline constexpr uint32_t kBitRateFieldOffset = 8;

// A bit rate in the 400 bit/s units of the syntax: ceil(rate x 0.0025).
uint32_t bitRateValue(double bitRate);

// time_code of a group whose first displayed picture is n frames into the stream.
uint32_t groupTimeCode(int32_t n, const VideoSettings& video);

// frame_rate_code written in the sequence header (pulldown turns it into 29.97 or 30).
int32_t codedFrameRateCode(const VideoSettings& video);

class HeaderWriter {
 public:
  HeaderWriter(BitWriter& out, const VideoSettings& video, const FrameGeometry& geometry,
               const QuantMatrices& matrices, EncodeStatistics& statistics)
      : out_(out), video_(video), geometry_(geometry), matrices_(matrices), statistics_(statistics) {}

  // Sequence header, and for MPEG-2 syntax the sequence extension and, when enabled, the
  // sequence display extension. Written at byte boundaries only.
  void sequenceHeaders();
  void groupHeader(int32_t firstDisplayNumber, bool closed);
  // The picture start code; the caller runs the VBV step before the rest of the header.
  void pictureStartCode();
  void pictureHeaderFields(const PictureCoding& picture, int32_t vbvDelay);
  // The picture's extensions (MPEG-2) and, on I pictures when enabled, the SuperVCD user data.
  void pictureExtensions(const PictureCoding& picture);
  void sequenceEnd();

  void sequenceHeader();
  void sequenceExtension();
  void sequenceDisplayExtension();
  void pictureCodingExtension(const PictureCoding& picture);
  void pictureDisplayExtension(const PictureCoding& picture);
  void svcdUserData();

 private:
  bool mpeg2() const { return usesMpeg2Syntax(video_.target); }
  // Pads to a byte boundary and writes a 32-bit start code, counting from before the padding.
  void startCode(uint32_t code);
  void countFrom(double bitCount) { statistics_.headerBits += out_.bitCount() - bitCount; }
  void writeMatrix(const std::array<uint8_t, 64>& matrix);

  BitWriter& out_;
  const VideoSettings& video_;
  const FrameGeometry& geometry_;
  const QuantMatrices& matrices_;
  EncodeStatistics& statistics_;
  double headerStart_ = 0;
};

// Writes bit_rate_value = ceil(peakBits x 0.0025) into every sequence header listed in the
// offsets file (4-byte little-endian byte positions). Reports progress through the job.
bool embedPeakBitRate(const std::string& videoPath, const std::string& offsetsPath, uint32_t peakBits,
                      int32_t vbvBufferSize, JobContext& job);

}  // namespace quorlane
