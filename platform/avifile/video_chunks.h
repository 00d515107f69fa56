#pragma once
// The chunks of one video stream as frame decoders need them: data by frame number, the frame an
// empty chunk repeats, and the key frame to start decoding from.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/source/AVILib/AVIReadHandler.h"

namespace quorlane::platform {

class VideoChunks {
 public:
  explicit VideoChunks(std::unique_ptr<avilib::AviTrackReader> track);

  int32_t count() const { return static_cast<int32_t>(lastWithData_.size()); }
  const std::vector<uint8_t>& format() const { return track_->format(); }
  const avilib::AviStreamHeader& header() const { return track_->header(); }

  // The chunk whose picture frame n shows: n itself, or for an empty chunk (a repeated frame)
  // the latest earlier chunk with data; -1 when there is none.
  int32_t shownChunk(int32_t n) const { return lastWithData_[n]; }
  // The key frame from which decoding reaches chunk n: n itself or the latest earlier one (0 when none).
  int32_t decodeStart(int32_t n) const { return keyAtOrBefore_[n]; }
  int64_t size(int32_t n) const { return track_->chunkSize(n); }

  // Chunks with data in file order ("pictures"): how many, the chunk of the r-th, the rank of one.
  int32_t pictureCount() const { return static_cast<int32_t>(pictures_.size()); }
  int32_t pictureChunk(int32_t rank) const { return pictures_[rank]; }
  int32_t pictureRank(int32_t chunk) const;

  // Reads chunk n into data, followed by `padding` zero bytes. False when it cannot be read;
  // a chunk that claims more than the file holds is refused before anything is allocated.
  bool read(int32_t n, std::vector<uint8_t>& data, size_t padding = 0);
  // Reads chunk n into a buffer of at least size(n) bytes.
  bool readInto(int32_t n, uint8_t* destination, int64_t destinationSize);
  int64_t fileSize() const { return track_->fileSize(); }

 private:
  std::unique_ptr<avilib::AviTrackReader> track_;
  std::vector<int32_t> lastWithData_;
  std::vector<int32_t> keyAtOrBefore_;
  std::vector<int32_t> pictures_;
};

}  // namespace quorlane::platform
