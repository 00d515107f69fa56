#pragma once
// An independent reading of the headers of a video elementary stream, for the tests.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorlane::test {

struct ParsedSequenceHeader {
  size_t offset = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t frameRateCode = 0;
  uint32_t bitRateValue = 0;
  uint32_t vbvBufferSize = 0;
  bool constrained = false;
  bool loadIntra = false;
  bool loadNonIntra = false;
  std::array<uint8_t, 64> nonIntraMatrix{};  // as transmitted (zigzag order), when loaded
};

struct ParsedGroupHeader {
  size_t offset = 0;
  uint32_t timeCode = 0;  // 25 bits: drop, hours, minutes, marker, seconds, pictures
  bool closed = false;
  int32_t hours() const { return (timeCode >> 19) & 31; }
  int32_t minutes() const { return (timeCode >> 13) & 63; }
  int32_t seconds() const { return (timeCode >> 6) & 63; }
  int32_t pictures() const { return timeCode & 63; }
};

struct ParsedPicture {
  size_t offset = 0;
  int32_t temporalReference = 0;
  int32_t type = 0;
  int32_t vbvDelay = 0;
  // From the picture coding extension (MPEG-2); frame-picture defaults otherwise.
  int32_t fCode[2][2] = {{15, 15}, {15, 15}};
  int32_t structure = 3;
  int32_t topFieldFirst = 0;
  int32_t repeatFirstField = 0;
  int32_t progressiveFrame = 1;
  int32_t alternateScan = 0;
  bool userData = false;  // a user data block follows the picture's headers
  std::vector<int32_t> sliceQuantisers;  // quantiser_scale_code of each slice (pictures up to 2800 lines)
};

struct ParsedStream {
  std::vector<ParsedSequenceHeader> sequences;
  std::vector<ParsedGroupHeader> groups;
  std::vector<ParsedPicture> pictures;
  bool endsWithSequenceEnd = false;
};

ParsedStream parseVideoStream(const std::vector<uint8_t>& bytes);

// Where the buffer that a constant-rate stream's vbv_delay values describe fails: a picture is
// decoded vbv_delay ticks after the end of its start code arrives; by then all of it must have
// arrived (else an underflow) and no more than bufferBits may wait (else an overflow). One text
// per fault; none for a sound stream.
std::vector<std::string> constantRateBufferFaults(const std::vector<uint8_t>& bytes, double bitRate,
                                                  double bufferBits);

}  // namespace quorlane::test
