#pragma once
// The AVI file service: what the engine asks of a system AVI file API — files, streams, formats,
// sample reads and frame decompression to device-independent bitmaps.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorlane::platform {

constexpr uint32_t fourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}
inline constexpr uint32_t kStreamTypeVideo = fourCC('v', 'i', 'd', 's');
inline constexpr uint32_t kStreamTypeAudio = fourCC('a', 'u', 'd', 's');

// Result codes of the service, with the values of the system AVI API.
inline constexpr int32_t kAviOk = 0;
inline constexpr int32_t kAviErrBadParam = static_cast<int32_t>(0x8004406Au);
inline constexpr int32_t kAviErrFileRead = static_cast<int32_t>(0x8004406Du);
inline constexpr int32_t kAviErrFileOpen = static_cast<int32_t>(0x8004406Fu);
inline constexpr int32_t kAviErrNoData = static_cast<int32_t>(0x80044073u);
inline constexpr int32_t kAviErrBufferTooSmall = static_cast<int32_t>(0x80044074u);
// Special count for AviStream::read: as many samples as fit conveniently.
inline constexpr int32_t kAviStreamReadConvenient = -1;

#pragma pack(push, 1)
// File information, 108 bytes in the layout of the system API.
struct AviFileInfo {
  uint32_t maxBytesPerSec;
  uint32_t flags;
  uint32_t caps;
  uint32_t streams;
  uint32_t suggestedBufferSize;
  uint32_t width;
  uint32_t height;
  uint32_t scale;
  uint32_t rate;
  uint32_t length;
  uint32_t editCount;
  char fileType[64];
};
static_assert(sizeof(AviFileInfo) == 108);

// Stream information, 140 bytes in the layout of the system API.
struct AviStreamInfo {
  uint32_t fccType;
  uint32_t fccHandler;
  uint32_t flags;
  uint32_t caps;
  uint16_t priority;
  uint16_t language;
  uint32_t scale;
  uint32_t rate;
  uint32_t start;
  uint32_t length;
  uint32_t initialFrames;
  uint32_t suggestedBufferSize;
  uint32_t quality;
  uint32_t sampleSize;
  int32_t frameLeft;
  int32_t frameTop;
  int32_t frameRight;
  int32_t frameBottom;
  uint32_t editCount;
  uint32_t formatChangeCount;
  char name[64];
};
static_assert(sizeof(AviStreamInfo) == 140);

// BITMAPINFOHEADER: a device-independent bitmap starts with it, then the colour table, then the
// pixels, bottom row first, rows padded to 4 bytes.
struct BitmapInfoHeader {
  uint32_t size;
  int32_t width;
  int32_t height;
  uint16_t planes;
  uint16_t bitCount;
  uint32_t compression;
  uint32_t sizeImage;
  int32_t xPelsPerMeter;
  int32_t yPelsPerMeter;
  uint32_t colorsUsed;
  uint32_t colorsImportant;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

// WAVEFORMATEX (the first 18 bytes of an audio stream's format).
struct WaveFormatEx {
  uint16_t formatTag;
  uint16_t channels;
  uint32_t samplesPerSec;
  uint32_t avgBytesPerSec;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
  uint16_t extraSize;
};
static_assert(sizeof(WaveFormatEx) == 18);
#pragma pack(pop)

// Bytes of one bitmap row: width x bits rounded up to whole 32-bit words.
inline int64_t bitmapStride(int64_t width, int bitCount) { return (width * bitCount + 31) / 32 * 4; }

struct YuvPlanes;

// Decodes frames of one video stream to device-independent bitmaps.
class AviFrameDecoder {
 public:
  virtual ~AviFrameDecoder() = default;
  // Frame n as a packed bitmap (header, colour table, pixels), valid until the next call;
  // nullptr when the frame cannot be decoded.
  virtual const BitmapInfoHeader* getFrame(int32_t n) = 0;
  // Frame n into 4:2:0 planes of the stream's size in the video range, chroma on the left one of
  // two luma columns or midway (YuvScaler); false when the frame cannot be decoded or is not YUV.
  virtual bool drawPlanes(int32_t /*n*/, const YuvPlanes& /*planes*/, bool /*chromaLeft*/) { return false; }
};

class AviStream {
 public:
  virtual ~AviStream() = default;
  virtual int32_t info(AviStreamInfo& out) = 0;
  virtual int32_t start() = 0;
  virtual int32_t length() = 0;
  virtual int32_t formatSize(int32_t position, int32_t& size) = 0;
  // Copies up to size bytes of the format; size becomes the format's length.
  virtual int32_t readFormat(int32_t position, void* destination, int32_t& size) = 0;
  // Reads samples (count may be kAviStreamReadConvenient); destination nullptr asks for sizes only.
  virtual int32_t read(int32_t first, int32_t count, void* destination, int32_t destinationSize,
                       int32_t* bytesRead, int32_t* samplesRead) = 0;
  // requested nullptr: frames in the decoder's own format; otherwise the format asked for.
  // nullptr when no decoder accepts the stream or that format.
  virtual std::unique_ptr<AviFrameDecoder> openFrameDecoder(const BitmapInfoHeader* requested) = 0;
};

// The stream's format at its start (size first, then the bytes); nothing when the service cannot
// give it.
std::optional<std::vector<uint8_t>> readStreamFormat(AviStream& stream);

class AviFile {
 public:
  virtual ~AviFile() = default;
  // Opens an AVI file, or a WAVE file as a file with one audio stream; nullptr when it cannot.
  static std::unique_ptr<AviFile> open(const std::string& path);
  virtual int32_t info(AviFileInfo& out) = 0;
  // The (n+1)-th stream of the given type, or nullptr.
  virtual std::unique_ptr<AviStream> getStream(uint32_t type, int32_t n) = 0;
};

}  // namespace quorlane::platform
