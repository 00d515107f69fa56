#include "engine/source/AVILib/AVIReadHandler.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "platform/little_endian.h"

namespace quorlane::avilib {
namespace {

using platform::readLe16;
using platform::readLe32;
using platform::readLe64;

constexpr uint32_t kRiff = fourCC('R', 'I', 'F', 'F');
constexpr uint32_t kList = fourCC('L', 'I', 'S', 'T');
constexpr uint32_t kAvi = fourCC('A', 'V', 'I', ' ');
constexpr uint32_t kAvix = fourCC('A', 'V', 'I', 'X');
constexpr uint32_t kHdrl = fourCC('h', 'd', 'r', 'l');
constexpr uint32_t kStrl = fourCC('s', 't', 'r', 'l');
constexpr uint32_t kMovi = fourCC('m', 'o', 'v', 'i');
constexpr uint32_t kRec = fourCC('r', 'e', 'c', ' ');
constexpr uint32_t kAvih = fourCC('a', 'v', 'i', 'h');
constexpr uint32_t kStrh = fourCC('s', 't', 'r', 'h');
constexpr uint32_t kStrf = fourCC('s', 't', 'r', 'f');
constexpr uint32_t kStrn = fourCC('s', 't', 'r', 'n');
constexpr uint32_t kIndx = fourCC('i', 'n', 'd', 'x');
constexpr uint32_t kIdx1 = fourCC('i', 'd', 'x', '1');
constexpr uint32_t kSegm = fourCC('s', 'e', 'g', 'm');

constexpr uint8_t kIndexOfIndexes = 0;
constexpr uint8_t kIndexOfChunks = 1;
constexpr int kSuperIndexBatch = 64;
constexpr int kLegacyIndexBatch = 32;
constexpr uint32_t kUnboundedMovie = 0xFFFFFFF0u;
constexpr uint16_t kFormatTagLayer3 = 0x55;

// Video formats whose every frame stands alone.
constexpr uint32_t kIntraOnlyCompressions[] = {
    0,
    fourCC('D', 'I', 'B', ' '),
    fourCC('R', 'A', 'W', ' '),
    fourCC('I', '4', '2', '0'),
    fourCC('b', 't', '2', '0'),
    fourCC('d', 'm', 'b', '1'),
    fourCC('Y', 'V', '1', '2'),
    fourCC('Y', 'U', 'Y', '2'),
    fourCC('M', 'J', 'P', 'G'),
    fourCC('Y', '4', '1', 'P'),
    fourCC('H', 'F', 'Y', 'U'),
    fourCC('Y', 'V', 'Y', 'U'),
    fourCC('V', 'Y', 'U', 'Y'),
    fourCC('U', 'Y', 'V', 'Y'),
    fourCC('m', 'j', 'p', 'g'),
    fourCC('c', 'y', 'u', 'v'),
};

bool isPrintable(uint8_t c) { return c >= 0x20 && c <= 0x7E; }

bool isPrintableId(uint32_t id) {
  for (int i = 0; i < 4; ++i) {
    if (!isPrintable(static_cast<uint8_t>(id >> (8 * i)))) return false;
  }
  return true;
}

bool isHexDigit(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Stream number of a chunk id like "01wb": a character below 'A' counts as its code minus 48,
// any other as its code minus 55 (so "0a" is 42 and "0A" is 10).
uint32_t streamNumberOf(uint32_t chunkId) {
  auto digit = [](uint8_t c) { return c < 'A' ? static_cast<int>(c) - 48 : static_cast<int>(c) - 55; };
  const int number = 16 * digit(static_cast<uint8_t>(chunkId)) + digit(static_cast<uint8_t>(chunkId >> 8));
  return static_cast<uint32_t>(number) & 0xFFFFu;
}

// A chunk's data with its pad byte; 4 GiB for a size of 0xFFFFFFFF.
int64_t paddedSize(uint32_t size) { return int64_t{size} + (size & 1); }

// A floating-point figure stored into a 32-bit header field: rounded, and held to the field's range.
uint32_t toHeaderField(double value) {
  if (!(value >= 0)) return 0;
  if (value >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(value);
}

}  // namespace

struct AVIReadHandler::ParseState {
  bool someStreamHasOpenDmlIndex = false;
  bool everyStreamHasOpenDmlIndex = true;
  bool legacyIndexFound = false;
  bool damageMet = false;
  bool scanRequired = false;
  int64_t moviePosition = 0;
  uint32_t remainingMovieLength = 0;
};

uint16_t AviTrack::blockAlign() const {
  if (format.size() < 14) return 0;
  return readLe16(format.data() + 12);
}

AVIReadHandler* AVIReadHandler::open(const std::string& path) {
  AVIReadHandler* reader = nullptr;
  try {
    reader = new AVIReadHandler();
    reader->openFile(path);
  } catch (const std::bad_alloc&) {
    delete reader;
    throw MyMemoryError();
  } catch (...) {
    delete reader;
    throw;
  }
  return reader;
}

AVIReadHandler::~AVIReadHandler() = default;

void AVIReadHandler::release() {
  if (--references_ == 0) delete this;
}

void AVIReadHandler::openFile(const std::string& path) {
  openingHandle_ = FileHandle::openForReading(path);
  if (!openingHandle_.isOpen()) throw MyWin32Error("Couldn't open %s: %%s", errno, path.c_str());
  file_.setHandle(openingHandle_.get());
  // Every chunk occupies at least its 8-byte header, so no genuine index lists more chunks than this.
  currentSize_ = file_.size();
  openDmlRecordBudget_ = currentSize_ / 8 + 1;

  ParseState state;
  parseFile(state);
  if (state.scanRequired) rebuildByScanning(state);
  if (state.damageMet) damaged_ = true;
  finishTracks();

  currentSize_ = file_.size();
  currentSegment_ = 0;
  segments_.push_back(AviSegmentFile{std::move(openingHandle_), currentSize_});
}

std::vector<uint8_t> AVIReadHandler::readWholeChunk(uint32_t size) {
  // Data that would reach past the end of the file cannot be read whole: fail before allocating.
  if (static_cast<int64_t>(size) > currentSize_ - file_.position()) {
    throw MyError("Failure reading file: Unexpected end of file");
  }
  std::vector<uint8_t> data;
  try {
    data.resize(size);
  } catch (const std::bad_alloc&) {
    throw MyMemoryError();
  }
  file_.readExact(data.data(), size);
  return data;
}

void AVIReadHandler::parseFile(ParseState& state) {
  uint32_t id = 0;
  uint32_t size = 0;
  if (!file_.readChunkHeader(id, size)) throw MyError("Invalid AVI file: File is less than 8 bytes");
  if (id != kRiff) throw MyError("Invalid AVI file: Not a RIFF file");
  uint32_t formType = 0;
  file_.readExact(&formType, 4);
  if (formType != kAvi) throw MyError("Invalid AVI file: RIFF type is not 'AVI'");

  bool done = false;
  while (!done && file_.readChunkHeader(id, size)) {
    if (!isPrintableId(id)) {
      state.damageMet = true;
      break;
    }
    switch (id) {
      case kIdx1:
        if (!state.someStreamHasOpenDmlIndex) {
          state.legacyIndexFound = parseLegacyIndex(size / 16, state.moviePosition);
          file_.skipNT(size % 16);
        } else {
          file_.skipNT(paddedSize(size));
        }
        done = true;
        break;
      case kSegm:
        segmentHint_ = readWholeChunk(size);
        segmentHint_.push_back(0);  // the text is read as a zero-terminated string
        hasSegmentHint_ = true;
        if (size & 1) done = !file_.skipNT(1);
        break;
      case kAvih: {
        const int64_t dataPosition = file_.position();
        const uint32_t wanted = std::min<uint32_t>(size, sizeof mainHeader_);
        AviMainHeader header{};
        if (file_.read(&header, wanted) == static_cast<int64_t>(wanted)) mainHeader_ = header;
        done = !file_.seekNT(dataPosition + paddedSize(size));
        break;
      }
      case kList:
        done = parseList(state, size);
        break;
      default:
        done = !file_.skipNT(paddedSize(size));
        break;
    }
  }

  if (state.moviePosition == 0) throw MyError("This AVI file doesn't have a movie data block (movi)!");
  if (!state.someStreamHasOpenDmlIndex && !state.legacyIndexFound) state.scanRequired = true;
}

// A list met at the top level: the header lists are entered, stream lists parsed, the movie list
// noted (and skipped unless every stream has an OpenDML index), others skipped. True when the
// walk ends here.
bool AVIReadHandler::parseList(ParseState& state, uint32_t size) {
  uint32_t listType = 0;
  file_.readExact(&listType, 4);
  if (size == 0 && listType == kMovi) {
    state.moviePosition = file_.position();
    state.remainingMovieLength = kUnboundedMovie;
    return true;
  }
  if (size < 4) {
    if (listType != kHdrl) throw MyError("Invalid AVI file: LIST chunk <4 bytes");
    return false;
  }
  size -= 4;
  if (listType == kHdrl || listType == kRec) return false;  // descend: the list's chunks follow
  if (listType == kStrl) {
    if (parseStreamList(state, size)) {
      state.someStreamHasOpenDmlIndex = true;
    } else {
      state.everyStreamHasOpenDmlIndex = false;
    }
    return false;
  }
  if (listType == kMovi) {
    state.moviePosition = file_.position();
    state.remainingMovieLength = size >= 8 ? size : kUnboundedMovie;
    if (state.everyStreamHasOpenDmlIndex) return true;
  }
  return !file_.skipNT(paddedSize(size));
}

bool AVIReadHandler::parseStreamList(ParseState& state, int64_t remaining) {
  auto track = std::make_unique<AviTrack>();
  bool indexMet = false;
  uint32_t id = 0;
  uint32_t size = 0;
  while (remaining >= 8) {
    if (!file_.readChunkHeader(id, size)) break;
    if (size > remaining - 8) throw MyError("Invalid AVI file: chunk size extends outside of parent");
    remaining -= 8 + paddedSize(size);
    switch (id) {
      case kStrh: {
        const uint32_t wanted = std::min<uint32_t>(size, sizeof(AviStreamHeader));
        track->header = AviStreamHeader{};
        file_.readExact(&track->header, wanted);
        file_.skip(paddedSize(size) - wanted);
        track->allChunksKey = false;
        break;
      }
      case kStrf: {
        track->format = readWholeChunk(size);
        track->hasFormat = true;
        if (track->header.fccType == platform::kStreamTypeVideo && track->format.size() >= 20) {
          const uint32_t compression = readLe32(track->format.data() + 16);
          if (std::find(std::begin(kIntraOnlyCompressions), std::end(kIntraOnlyCompressions), compression) !=
              std::end(kIntraOnlyCompressions)) {
            track->allChunksKey = true;
          }
        }
        file_.skip(size & 1);
        break;
      }
      case kIndx: {
        const int64_t indexPosition = file_.position();
        try {
          parseOpenDmlIndex(*track, nullptr, 0);
        } catch (const MyError&) {
          state.scanRequired = true;
        }
        file_.seek(indexPosition);
        file_.skip(paddedSize(size));
        indexMet = true;
        break;
      }
      case kStrn: {
        const int64_t dataPosition = file_.position();
        char name[64] = {};
        const uint32_t wanted = std::min<uint32_t>(size, sizeof name - 1);
        if (file_.read(name, wanted) == static_cast<int64_t>(wanted)) track->name = name;
        file_.seek(dataPosition + paddedSize(size));
        break;
      }
      default:
        file_.skip(paddedSize(size));
        break;
    }
  }
  if (remaining > 0) file_.skip(remaining);
  tracks_.push_back(std::move(track));
  ++streamCount_;
  return indexMet;
}

void AVIReadHandler::parseOpenDmlIndex(AviTrack& track, const int64_t* position, int depth) {
  const int64_t returnPosition = file_.position();
  if (position) file_.seek(*position);

  uint8_t header[24];
  file_.readExact(header, sizeof header);
  const int longsPerEntry = readLe16(header);
  const uint8_t indexType = header[3];
  uint32_t entries = readLe32(header + 4);
  const uint32_t chunkId = readLe32(header + 8);
  const uint64_t baseOffset = readLe64(header + 12);

  if (indexType == kIndexOfIndexes) {
    // A super index points at standard indexes; one pointing at another super index is not an
    // index this reader follows (it could point at itself).
    if (longsPerEntry != 4 || depth > 0) throw MyError("Invalid superindex block in stream");
    uint8_t batch[kSuperIndexBatch * 16];
    while (entries > 0) {
      const uint32_t count = std::min<uint32_t>(entries, kSuperIndexBatch);
      file_.readExact(batch, count * 16);
      for (uint32_t i = 0; i < count; ++i) {
        const int64_t indexData = static_cast<int64_t>(readLe64(batch + 16 * i) + 8);
        parseOpenDmlIndex(track, &indexData, depth + 1);
      }
      entries -= count;
    }
  } else if (indexType == kIndexOfChunks) {
    if (longsPerEntry != 2 && longsPerEntry != 3 && longsPerEntry != 6) {
      throw MyError("Invalid OpenDML index block in stream (wLongsPerEntry=%d)", longsPerEntry);
    }
    const uint32_t perBatch = 256 / longsPerEntry;
    uint8_t batch[256 * 4];
    while (entries > 0) {
      const uint32_t count = std::min(entries, perBatch);
      file_.readExact(batch, static_cast<int64_t>(count) * longsPerEntry * 4);
      for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = batch + static_cast<size_t>(i) * longsPerEntry * 4;
        const int64_t chunkPosition = static_cast<int64_t>(baseOffset + readLe32(entry) - 8);
        uint32_t size = 0;
        bool keyFrame = true;
        if (longsPerEntry < 6) {
          const uint32_t word = readLe32(entry + 4);
          size = word & AviIndexRecord::kSizeMask;
          keyFrame = (word & AviIndexRecord::kNotKeyFrame) == 0;
        } else {
          size = readLe32(entry + 8) & AviIndexRecord::kSizeMask;
        }
        if (--openDmlRecordBudget_ < 0) throw MyError("OpenDML index lists more chunks than the file holds");
        track.index.append(chunkId, chunkPosition, size, keyFrame);
        track.totalBytes += size;
      }
      entries -= count;
    }
  } else {
    throw MyError("Unknown hyperindex type");
  }
  file_.seek(returnPosition);
}

bool AVIReadHandler::parseLegacyIndex(uint32_t entries, int64_t moviePosition) {
  bool absolute = true;
  uint8_t batch[kLegacyIndexBatch * 16];
  while (entries > 0) {
    const uint32_t count = std::min<uint32_t>(entries, kLegacyIndexBatch);
    if (file_.read(batch, count * 16) != static_cast<int64_t>(count) * 16) {
      clearIndexes();
      return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* entry = batch + 16 * i;
      const uint32_t chunkId = readLe32(entry);
      const uint32_t flags = readLe32(entry + 4);
      const uint32_t offset = readLe32(entry + 8);
      const uint32_t size = readLe32(entry + 12) & AviIndexRecord::kSizeMask;
      const uint32_t stream = streamNumberOf(chunkId);
      if (absolute && static_cast<int64_t>(offset) < moviePosition) absolute = false;
      if (stream >= tracks_.size()) continue;
      const int64_t position = absolute ? static_cast<int64_t>(offset) : moviePosition - 4 + offset;
      AviTrack& track = *tracks_[stream];
      track.index.appendLegacy(chunkId, flags, position, size);
      track.totalBytes += size;
    }
    entries -= count;
  }
  return true;
}

void AVIReadHandler::clearIndexes() {
  for (auto& track : tracks_) {
    track->index.clear();
    track->totalBytes = 0;
  }
}

void AVIReadHandler::rebuildByScanning(ParseState& state) {
  clearIndexes();
  const int64_t fileSize = file_.size();
  indexRebuilt_ = true;
  file_.seek(state.moviePosition);
  uint32_t remaining = state.remainingMovieLength;
  bool unbounded = !state.someStreamHasOpenDmlIndex && !state.damageMet;

  uint32_t id = 0;
  uint32_t size = 0;
  for (;;) {
    if (!unbounded && remaining < 8) break;
    if (!file_.readChunkHeader(id, size)) break;
    const int64_t dataPosition = file_.position();
    const ScannedHeader header = checkScannedHeader(id, size, fileSize, state.damageMet);
    if (header == ScannedHeader::Unreadable) break;
    if (header == ScannedHeader::Invalid) {
      if (!state.damageMet) {
        state.damageMet = true;
        unbounded = false;
      }
      file_.seek(dataPosition - 7);  // on to the next byte after the header's first
      continue;
    }

    remaining -= static_cast<uint32_t>(8 + paddedSize(size));  // the movie list's own 32-bit count
    if (!stepOverScannedChunk(id, size)) break;
    // A last chunk whose pad byte is missing is still whole.
    if (file_.position() - (size & 1) > fileSize) break;
    indexScannedChunk(id, size);
  }
}

// A header read while scanning is valid when its id is printable and its data lies within the
// file; once damage has been met, only when the header behind it is plausible too.
AVIReadHandler::ScannedHeader AVIReadHandler::checkScannedHeader(uint32_t id, uint32_t size, int64_t fileSize,
                                                                 bool damageMet) {
  const int64_t dataEnd = file_.position() + size;
  if (dataEnd > fileSize) return ScannedHeader::Invalid;
  bool valid = isPrintableId(id);
  const int64_t next = dataEnd + (size & 1);
  if (damageMet && next <= fileSize - 8) {
    uint32_t nextId = 0;
    uint32_t nextSize = 0;
    if (!file_.peekChunkHeader(next, nextId, nextSize)) return ScannedHeader::Unreadable;
    valid = valid && isPrintableId(nextId) && next + 8 + static_cast<int64_t>(nextSize) <= fileSize;
  }
  return valid ? ScannedHeader::Valid : ScannedHeader::Invalid;
}

// Moves behind a scanned chunk, into "movi" and "AVIX" lists; false when the file ends first.
bool AVIReadHandler::stepOverScannedChunk(uint32_t id, uint32_t size) {
  if (size == 0) return true;
  if (id != kRiff && id != kList) return file_.skipNT(paddedSize(size));
  uint32_t listType = 0;
  if (file_.read(&listType, 4) != 4) return false;
  return listType == kAvix || listType == kMovi || file_.skipNT(static_cast<int64_t>(size) - 4 + (size & 1));
}

// Adds a scanned data chunk ("##dc", "##wb", ...) to its stream's index. Without an index, only
// the first chunk of a stream with data is known to be a key frame, unless all of its are.
void AVIReadHandler::indexScannedChunk(uint32_t id, uint32_t size) {
  if (!isHexDigit(static_cast<uint8_t>(id)) || !isHexDigit(static_cast<uint8_t>(id >> 8))) return;
  const uint32_t stream = streamNumberOf(id);
  if (stream >= tracks_.size()) return;
  AviTrack& track = *tracks_[stream];
  const bool keyFrame = size > 0 && (track.totalBytes == 0 || track.allChunksKey);
  track.index.append(id, file_.position() - 8 - paddedSize(size), size, keyFrame);
  track.totalBytes += size;
}

void AVIReadHandler::finishTracks() {
  for (auto& trackPointer : tracks_) {
    AviTrack& track = *trackPointer;
    if (!track.index.makeIndex()) throw MyMemoryError();
    track.chunkCount = track.index.count();
    if (track.header.fccType == platform::kStreamTypeVideo) {
      track.header.sampleSize = 0;
    } else if (track.header.fccType == platform::kStreamTypeAudio) {
      track.header.sampleSize = track.blockAlign();
      const uint32_t blockAlign = track.header.sampleSize;
      for (int64_t i = 0; i < track.chunkCount; ++i) {
        const uint32_t size = track.index[i].size();
        if (size != 0 && size < blockAlign) {
          applyVariableRateFix(track);
          break;
        }
      }
    }
    const uint32_t sampleSize = track.header.sampleSize;
    track.length = sampleSize != 0 ? static_cast<int64_t>((track.totalBytes & 0xFFFFFFFFu) / sampleSize)
                                   : track.chunkCount;
  }
}

// Audio whose chunks are each smaller than one block (one Layer-3 frame per chunk, typically)
// becomes a constant-rate byte stream at its mean rate.
void AVIReadHandler::applyVariableRateFix(AviTrack& track) {
  const uint16_t formatTag = readLe16(track.format.data());
  if (formatTag == kFormatTagLayer3) {
    track.format[12] = 1;
    track.format[13] = 0;
  }
  track.variableRate = true;

  const int64_t n = track.chunkCount;
  const uint64_t totalBytes = track.totalBytes;
  unsigned __int128 before = 0;
  uint64_t largestDeviation = 0;
  double sumOfSquares = 0;
  for (int64_t i = 0; i < n; ++i) {
    const uint64_t size = track.index[i].size();
    const auto expected = static_cast<unsigned __int128>(2 * i + 1) * totalBytes / (2 * static_cast<uint64_t>(n));
    const unsigned __int128 actual = before + size / 2;
    const unsigned __int128 deviation = expected > actual ? expected - actual : actual - expected;
    largestDeviation = std::max<uint64_t>(largestDeviation, static_cast<uint64_t>(deviation));
    sumOfSquares += static_cast<double>(size) * static_cast<double>(size);
    before += size;
  }

  const double samplesPerSecond =
      track.header.scale != 0 ? static_cast<double>(track.header.rate) / track.header.scale : 0.0;
  const double count = static_cast<double>(n);
  const double bits = 8.0 * static_cast<double>(totalBytes);
  track.meanBitRate = samplesPerSecond * bits / count;
  track.bitRateDeviation = samplesPerSecond * std::sqrt(std::max(0.0, 64.0 * sumOfSquares * count - bits * bits)) / count;
  track.largestTimingDeviation = 8.0 * static_cast<double>(largestDeviation) / track.meanBitRate;

  track.header.rate = toHeaderField(track.meanBitRate / 8.0 + 0.5);
  track.header.scale = track.blockAlign();
  track.header.sampleSize = track.blockAlign();
}

std::unique_ptr<AviTrackReader> AVIReadHandler::getStream(uint32_t fccType, int32_t n) {
  if (n < 0) return nullptr;
  int32_t seen = 0;
  for (size_t i = 0; i < tracks_.size(); ++i) {
    if (tracks_[i]->header.fccType != fccType) continue;
    if (seen++ == n) {
      return std::unique_ptr<AviTrackReader>(new AviTrackReader(*this, *tracks_[i], static_cast<int32_t>(i)));
    }
  }
  return nullptr;
}

std::unique_ptr<AviTrackReader> AVIReadHandler::getStreamByNumber(int32_t number) {
  if (number < 0 || static_cast<size_t>(number) >= tracks_.size()) return nullptr;
  return std::unique_ptr<AviTrackReader>(new AviTrackReader(*this, *tracks_[number], number));
}

bool AVIReadHandler::segmentHint(const char** text) const {
  if (!hasSegmentHint_) {
    if (text) *text = nullptr;
    return false;
  }
  // The stored hint ends with an added zero byte.
  if (text) *text = segmentHint_.size() > 1 ? reinterpret_cast<const char*>(segmentHint_.data() + 1) : "";
  return segmentHint_.size() > 1 && segmentHint_[0] != 0;
}

bool AVIReadHandler::selectSegment(uint32_t segment) {
  if (segment == currentSegment_ && file_.handle() >= 0) return true;
  if (segment >= segments_.size()) return false;
  file_.setHandle(segments_[segment].handle.get());
  currentSize_ = segments_[segment].size;
  currentSegment_ = segment;
  return true;
}

int64_t AVIReadHandler::readChunkData(int64_t chunkPosition, int64_t offset, void* destination, int64_t length) {
  const AviIndexRecord record{chunkPosition, 0, 0};
  if (!selectSegment(record.segment())) return -1;
  if (!file_.seekNT(record.offset() + 8 + offset)) return -1;
  return file_.read(destination, length);
}

}  // namespace quorlane::avilib
