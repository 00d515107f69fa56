#include "platform/avifile/reader_avi_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/source/AVILib/AVIReadHandler.h"
#include "platform/avifile/codec_frame_decoder.h"
#include "platform/avifile/dib_frame_decoder.h"

namespace quorlane::platform {
namespace {

using avilib::AVIReadHandler;
using avilib::AviReaderPtr;
using avilib::AviTrackReader;

constexpr uint32_t kFileCapsCanRead = 0x0001;

// The picture size of a video stream's format; false without a bitmap header.
bool bitmapFormat(const std::vector<uint8_t>& format, BitmapInfoHeader& out) {
  if (format.size() < sizeof(BitmapInfoHeader)) return false;
  std::memcpy(&out, format.data(), sizeof out);
  return true;
}

// Frames of the stream in the decoder's own format when nothing is requested: uncompressed streams
// in their own depth, compressed ones in 32 bits. A request must ask for uncompressed frames of the
// stream's size: in the stream's own depth, or for compressed streams in 24 or 32 bits.
bool acceptsRequest(const BitmapInfoHeader& format, const BitmapInfoHeader& requested, bool uncompressed) {
  if (requested.compression != 0) return false;
  if (requested.width != 0 && requested.width != format.width) return false;
  const int64_t rows = std::abs(static_cast<int64_t>(format.height));
  if (requested.height != 0 && requested.height != rows && requested.height != format.height) return false;
  if (uncompressed) return requested.bitCount == format.bitCount;
  return requested.bitCount == 24 || requested.bitCount == 32;
}

class ReaderAviStream : public AviStream {
 public:
  // The track reader holds a reference on the reader: the stream may outlive its file object.
  ReaderAviStream(AVIReadHandler& reader, std::unique_ptr<AviTrackReader> track)
      : reader_(reader), track_(std::move(track)) {}

  int32_t info(AviStreamInfo& out) override {
    track_->info(&out, sizeof out);
    out.start = static_cast<uint32_t>(start());
    out.length = static_cast<uint32_t>(length());
    const std::string& name = track_->name();
    std::memset(out.name, 0, sizeof out.name);
    std::memcpy(out.name, name.data(), std::min(name.size(), sizeof out.name - 1));
    return kAviOk;
  }

  // Samples are numbered from the stream header's start on; start + length stays a 32-bit number.
  int32_t start() override {
    return static_cast<int32_t>(std::min<int64_t>(track_->header().start, int64_t{0x7FFFFFFF} - length()));
  }
  int32_t length() override { return track_->end(); }

  int32_t formatSize(int32_t position, int32_t& size) override { return track_->formatSize(position, &size); }

  // Copies up to size bytes; size becomes the format's length.
  int32_t readFormat(int32_t position, void* destination, int32_t& size) override {
    int32_t copied = std::max(size, 0);
    track_->readFormat(position, destination, &copied);
    return track_->formatSize(position, &size);
  }

  int32_t read(int32_t first, int32_t count, void* destination, int32_t destinationSize, int32_t* bytesRead,
               int32_t* samplesRead) override {
    const int64_t sample = static_cast<int64_t>(first) - start();
    if (sample < 0 || sample > 0x7FFFFFFF) {
      if (bytesRead) *bytesRead = 0;
      if (samplesRead) *samplesRead = 0;
      return kAviOk;
    }
    return track_->read(static_cast<int32_t>(sample), count, destination, destinationSize, bytesRead, samplesRead);
  }

  std::unique_ptr<AviFrameDecoder> openFrameDecoder(const BitmapInfoHeader* requested) override;

 private:
  AVIReadHandler& reader_;
  std::unique_ptr<AviTrackReader> track_;
};

// Frame numbers of the service count from the stream's start; the decoders count chunks from 0.
class StartOffsetDecoder : public AviFrameDecoder {
 public:
  StartOffsetDecoder(std::unique_ptr<AviFrameDecoder> decoder, int32_t start)
      : decoder_(std::move(decoder)), start_(start) {}
  const BitmapInfoHeader* getFrame(int32_t n) override {
    const int64_t chunk = static_cast<int64_t>(n) - start_;
    if (chunk < 0 || chunk > 0x7FFFFFFF) return nullptr;
    return decoder_->getFrame(static_cast<int32_t>(chunk));
  }
  bool drawPlanes(int32_t n, const YuvPlanes& planes, bool chromaLeft) override {
    const int64_t chunk = static_cast<int64_t>(n) - start_;
    return chunk >= 0 && chunk <= 0x7FFFFFFF && decoder_->drawPlanes(static_cast<int32_t>(chunk), planes, chromaLeft);
  }

 private:
  std::unique_ptr<AviFrameDecoder> decoder_;
  int32_t start_;
};

std::unique_ptr<AviFrameDecoder> ReaderAviStream::openFrameDecoder(const BitmapInfoHeader* requested) {
  if (track_->header().fccType != kStreamTypeVideo) return nullptr;
  BitmapInfoHeader format{};
  if (!bitmapFormat(track_->format(), format)) return nullptr;
  const bool uncompressed = isUncompressedDib(format);
  if (requested && !acceptsRequest(format, *requested, uncompressed)) return nullptr;

  // The decoder reads through a stream reader of its own, so it may outlive this stream object.
  auto own = reader_.getStreamByNumber(track_->streamNumber());
  if (!own) return nullptr;
  auto chunks = std::make_unique<VideoChunks>(std::move(own));
  std::unique_ptr<AviFrameDecoder> decoder;
  if (uncompressed) {
    decoder = openDibFrameDecoder(std::move(chunks), format);
  } else {
    decoder = openCodecFrameDecoder(std::move(chunks), format, requested ? requested->bitCount : 32);
  }
  if (!decoder) return nullptr;
  if (start() == 0) return decoder;
  return std::make_unique<StartOffsetDecoder>(std::move(decoder), start());
}

class ReaderAviFile : public AviFile {
 public:
  explicit ReaderAviFile(AviReaderPtr reader) : reader_(std::move(reader)) {}

  int32_t info(AviFileInfo& out) override {
    const avilib::AviMainHeader& main = reader_->mainHeader();
    out = AviFileInfo{};
    out.maxBytesPerSec = main.maxBytesPerSec;
    out.flags = main.flags;
    out.caps = kFileCapsCanRead;
    out.streams = static_cast<uint32_t>(reader_->streamCount());
    out.suggestedBufferSize = main.suggestedBufferSize;
    out.width = main.width;
    out.height = main.height;
    std::strncpy(out.fileType, "AVI", sizeof out.fileType - 1);

    // Timing and size of the first video stream, else of the first stream.
    auto stream = reader_->getStream(kStreamTypeVideo, 0);
    if (stream) {
      BitmapInfoHeader format{};
      if (bitmapFormat(stream->format(), format) && format.width > 0) {
        out.width = static_cast<uint32_t>(format.width);
        out.height = static_cast<uint32_t>(std::abs(static_cast<int64_t>(format.height)));
      }
    } else {
      stream = reader_->getStreamByNumber(0);
    }
    if (stream) {
      out.scale = stream->header().scale;
      out.rate = stream->header().rate;
      out.length = static_cast<uint32_t>(stream->end());
    }
    return kAviOk;
  }

  std::unique_ptr<AviStream> getStream(uint32_t type, int32_t n) override {
    auto track = reader_->getStream(type, n);
    if (!track) return nullptr;
    return std::make_unique<ReaderAviStream>(*reader_, std::move(track));
  }

 private:
  AviReaderPtr reader_;
};

}  // namespace

std::unique_ptr<AviFile> openReaderAviFile(const std::string& path) {
  try {
    return std::make_unique<ReaderAviFile>(AviReaderPtr(AVIReadHandler::open(path)));
  } catch (const avilib::MyError&) {
    return nullptr;
  }
}

}  // namespace quorlane::platform
