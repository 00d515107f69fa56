#pragma once
// The engine's own AVI reader: parses a RIFF "AVI " file (with the OpenDML extensions) once,
// builds one sample index per stream, and hands out stream readers that deliver the stream
// information, the format and the samples. Damaged files are indexed by scanning the movie data.
// Opening throws MyError (see MyError.h); reading reports through result codes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/source/AVILib/AviSampleIndex.h"
#include "engine/source/AVILib/File64.h"
#include "engine/source/AVILib/MyError.h"
#include "platform/avifile/avi_file.h"

namespace quorlane::avilib {

// Result codes of AviTrackReader::read, those of the system AVI service.
inline constexpr int32_t AVIERR_BUFFERTOOSMALL = platform::kAviErrBufferTooSmall;
inline constexpr int32_t AVIERR_FILEREAD = platform::kAviErrFileRead;
inline constexpr int32_t AVISTREAMREAD_CONVENIENT = platform::kAviStreamReadConvenient;
inline constexpr uint32_t AVIIF_KEYFRAME = 0x10;

using platform::fourCC;

#pragma pack(push, 1)
// The first 56 bytes of a "strh" chunk.
struct AviStreamHeader {
  uint32_t fccType;
  uint32_t fccHandler;
  uint32_t flags;
  uint16_t priority;
  uint16_t language;
  uint32_t initialFrames;
  uint32_t scale;
  uint32_t rate;
  uint32_t start;
  uint32_t length;
  uint32_t suggestedBufferSize;
  uint32_t quality;
  uint32_t sampleSize;
  int16_t frameLeft;
  int16_t frameTop;
  int16_t frameRight;
  int16_t frameBottom;
};
static_assert(sizeof(AviStreamHeader) == 56);

// The "avih" chunk of the header list.
struct AviMainHeader {
  uint32_t microSecPerFrame;
  uint32_t maxBytesPerSec;
  uint32_t paddingGranularity;
  uint32_t flags;
  uint32_t totalFrames;
  uint32_t initialFrames;
  uint32_t streams;
  uint32_t suggestedBufferSize;
  uint32_t width;
  uint32_t height;
  uint32_t reserved[4];
};
static_assert(sizeof(AviMainHeader) == 56);
#pragma pack(pop)

class AviTrackReader;

// One stream of the file, in the order of the "strl" lists.
struct AviTrack {
  AviStreamHeader header{};
  std::vector<uint8_t> format;
  bool hasFormat = false;
  std::string name;  // text of a "strn" chunk
  AviSampleIndex index;
  uint64_t totalBytes = 0;
  int64_t chunkCount = 0;
  int64_t length = 0;
  bool allChunksKey = false;
  bool variableRate = false;
  double meanBitRate = 0;          // bits per second
  double bitRateDeviation = 0;     // bits per second
  double largestTimingDeviation = 0;  // seconds

  // The 16-bit block alignment at byte 12 of an audio format; 0 without one.
  uint16_t blockAlign() const;
};

// One open file of the reader and its size.
struct AviSegmentFile {
  FileHandle handle;
  int64_t size = 0;
};

class AVIReadHandler {
 public:
  // Parses the file; the new reader has reference count 1. Throws MyError on failure.
  static AVIReadHandler* open(const std::string& path);

  void addRef() { ++references_; }
  // Destroys the reader when the last reference goes.
  void release();

  // A new reader on the (n+1)-th stream of the given type, or nullptr.
  std::unique_ptr<AviTrackReader> getStream(uint32_t fccType, int32_t n);
  bool indexWasRebuilt() const { return indexRebuilt_; }
  // With a hint chunk: text = its data from the second byte on, result = its first byte != 0.
  bool segmentHint(const char** text) const;

  // Beyond the stream interface: what the AVI file service reports about the whole file.
  bool structureDamaged() const { return damaged_; }
  // A new reader on the stream at that position among all streams of the file, or nullptr.
  std::unique_ptr<AviTrackReader> getStreamByNumber(int32_t number);
  int32_t streamCount() const { return streamCount_; }
  const AviMainHeader& mainHeader() const { return mainHeader_; }
  int64_t fileSize() const { return currentSize_; }

  AVIReadHandler(const AVIReadHandler&) = delete;
  AVIReadHandler& operator=(const AVIReadHandler&) = delete;

 private:
  friend class AviTrackReader;
  struct ParseState;

  AVIReadHandler() = default;
  ~AVIReadHandler();

  void openFile(const std::string& path);
  void parseFile(ParseState& state);
  bool parseList(ParseState& state, uint32_t size);
  bool parseStreamList(ParseState& state, int64_t size);
  void parseOpenDmlIndex(AviTrack& track, const int64_t* position, int depth);
  bool parseLegacyIndex(uint32_t entries, int64_t moviePosition);
  void rebuildByScanning(ParseState& state);
  enum class ScannedHeader { Valid, Invalid, Unreadable };
  ScannedHeader checkScannedHeader(uint32_t id, uint32_t size, int64_t fileSize, bool damageMet);
  bool stepOverScannedChunk(uint32_t id, uint32_t size);
  void indexScannedChunk(uint32_t id, uint32_t size);
  void finishTracks();
  void applyVariableRateFix(AviTrack& track);
  std::vector<uint8_t> readWholeChunk(uint32_t size);
  void clearIndexes();

  // Reads from the data of the chunk at a stored position; -1 when positioning or reading fails.
  int64_t readChunkData(int64_t chunkPosition, int64_t offset, void* destination, int64_t length);
  bool selectSegment(uint32_t segment);

  int references_ = 1;
  File64 file_;
  int64_t currentSize_ = 0;
  uint32_t currentSegment_ = 0;
  std::vector<std::unique_ptr<AviTrack>> tracks_;
  int32_t streamCount_ = 0;
  std::vector<AviSegmentFile> segments_;
  FileHandle openingHandle_;  // the file while it is parsed, before it becomes segment 0
  std::vector<uint8_t> segmentHint_;
  bool hasSegmentHint_ = false;
  AviMainHeader mainHeader_{};
  bool indexRebuilt_ = false;
  bool damaged_ = false;
  int64_t openDmlRecordBudget_ = 0;
};

// Releases a reader reference when it goes out of scope.
struct AviReaderRelease {
  void operator()(AVIReadHandler* reader) const {
    if (reader) reader->release();
  }
};
using AviReaderPtr = std::unique_ptr<AVIReadHandler, AviReaderRelease>;

// One stream of an open reader. Holds a reference on the reader while it lives.
class AviTrackReader {
 public:
  ~AviTrackReader();
  AviTrackReader(const AviTrackReader&) = delete;
  AviTrackReader& operator=(const AviTrackReader&) = delete;

  // Fills a 140-byte stream-information record (platform::AviStreamInfo) from the stream header:
  // copies min(length, 140) bytes and zero-fills the rest of the destination. Returns 0.
  int32_t info(void* destination, int32_t length);
  int32_t formatSize(int32_t position, int32_t* size);
  int32_t readFormat(int32_t position, void* destination, int32_t* size);
  int32_t start() { return 0; }
  int32_t end();
  // Reads samples from first on; count may be AVISTREAMREAD_CONVENIENT. Without a destination
  // only the sizes are reported. Returns 0, AVIERR_BUFFERTOOSMALL or AVIERR_FILEREAD.
  int32_t read(int32_t first, int32_t count, void* destination, int32_t destinationSize, int32_t* bytesRead,
               int32_t* samplesRead);

  bool isKeyFrame(int32_t n);
  int32_t prevKeyFrame(int32_t n);
  int32_t nextKeyFrame(int32_t n);
  int32_t nearestKeyFrame(int32_t n);
  bool allChunksKey() { return track_.allChunksKey; }
  // True only for audio rebuilt as a variable-rate byte stream.
  bool vbrStatistics(double* meanBitRate, double* bitRateDeviation, double* largestTimingDeviation);

  // Beyond the stream interface, for the AVI file service.
  int32_t streamNumber() const { return streamNumber_; }
  const AviStreamHeader& header() const { return track_.header; }
  const std::vector<uint8_t>& format() const { return track_.format; }
  const std::string& name() const { return track_.name; }
  int32_t sampleSize() const { return sampleSize_; }
  // Data size of chunk n of a stream without a sample size; -1 outside the stream.
  int64_t chunkSize(int32_t n) const;
  int64_t fileSize() const { return owner_.fileSize(); }

 private:
  friend class AVIReadHandler;
  AviTrackReader(AVIReadHandler& owner, AviTrack& track, int32_t streamNumber);

  int32_t readBytes(int32_t first, int32_t count, void* destination, int32_t destinationSize, int32_t* bytesRead,
                    int32_t* samplesRead);
  int32_t readChunk(int32_t first, void* destination, int32_t destinationSize, int32_t* bytesRead,
                    int32_t* samplesRead);
  int32_t length() const;

  AVIReadHandler& owner_;
  AviTrack& track_;
  int32_t streamNumber_;
  int32_t sampleSize_;
  int64_t cursorBytes_ = 0;
  int64_t cursorRecord_ = 0;
};

}  // namespace quorlane::avilib
