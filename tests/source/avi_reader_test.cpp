// The AVI reader on crafted files: refusals with their texts, every kind of index, the rebuild by
// scanning, variable-rate audio, reads and key-frame queries.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "engine/source/AVILib/AVIReadHandler.h"
#include "engine/source/AVILib/AviAudioFallback.h"
#include "tests/fixtures/riff_writer.h"
#include "tests/support/test_support.h"

namespace quorlane::test {
namespace {

using avilib::AVIERR_BUFFERTOOSMALL;
using avilib::AVIERR_FILEREAD;
using avilib::AVIReadHandler;
using avilib::AviReaderPtr;
using avilib::AVISTREAMREAD_CONVENIENT;
using avilib::AviTrackReader;
using avilib::fourCC;

constexpr uint32_t kVids = fourCC('v', 'i', 'd', 's');
constexpr uint32_t kAuds = fourCC('a', 'u', 'd', 's');

std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(seed * 31 + i * 7);
  return data;
}

class AviReaderTest : public ::testing::Test {
 protected:
  std::string write(const std::vector<uint8_t>& bytes, const std::string& name = "input.avi") {
    const std::string path = dir_.file(name);
    writeFileBytes(path, bytes);
    return path;
  }

  AviReaderPtr open(const std::vector<uint8_t>& bytes) { return AviReaderPtr(AVIReadHandler::open(write(bytes))); }

  // The text of the MyError that opening throws; "" when it opens.
  std::string openError(const std::vector<uint8_t>& bytes) {
    try {
      AviReaderPtr reader(AVIReadHandler::open(write(bytes)));
    } catch (const avilib::MyError& error) {
      return error.gets();
    }
    return "";
  }

  TempDir dir_;
};

// A video stream of 24-bit 4x2 frames and a 16-bit stereo PCM stream, interleaved.
AviLayout videoAndAudio(AviIndexKind index) {
  AviLayout layout;
  AviStreamDescription video;
  video.format = bitmapFormat(4, 2, 24);
  AviStreamDescription audio;
  audio.type = "auds";
  audio.scale = 4;
  audio.rate = 44100 * 4;
  audio.sampleSize = 4;
  audio.format = waveFormat(1, 2, 44100, 176400, 4, 16);
  layout.streams = {video, audio};
  const bool keys[] = {true, false, false, true, false};
  for (int i = 0; i < 5; ++i) {
    layout.chunks.push_back({0, pattern(24, static_cast<uint8_t>(i)), keys[i]});
    layout.chunks.push_back({1, pattern(8 + 4 * i, static_cast<uint8_t>(100 + i)), true, "wb"});
  }
  layout.index = index;
  return layout;
}

std::vector<uint8_t> readSample(AviTrackReader& stream, int32_t n) {
  int32_t bytes = 0;
  int32_t samples = 0;
  EXPECT_EQ(stream.read(n, 1, nullptr, 0, &bytes, &samples), 0);
  std::vector<uint8_t> data(static_cast<size_t>(bytes));
  EXPECT_EQ(stream.read(n, 1, data.data(), bytes, &bytes, &samples), 0);
  return data;
}

std::vector<uint8_t> readAllAudio(AviTrackReader& stream) {
  std::vector<uint8_t> data(4096);
  int32_t bytes = 0;
  int32_t samples = 0;
  EXPECT_EQ(stream.read(0, stream.end(), data.data(), static_cast<int32_t>(data.size()), &bytes, &samples), 0);
  data.resize(static_cast<size_t>(bytes));
  return data;
}

std::vector<uint8_t> concatenatedAudio(const AviLayout& layout) {
  std::vector<uint8_t> all;
  for (const auto& chunk : layout.chunks) {
    if (chunk.stream == 1) all.insert(all.end(), chunk.data.begin(), chunk.data.end());
  }
  return all;
}

TEST_F(AviReaderTest, RefusesFilesThatAreNotAviWithTheExactTexts) {
  RiffWriter wave;
  wave.openList("RIFF", "WAVE");
  wave.chunk("fmt ", waveFormat(1, 1, 8000, 8000, 1, 8));
  wave.closeList();

  RiffWriter noMovie;
  noMovie.openList("RIFF", "AVI ");
  noMovie.openList("LIST", "hdrl");
  noMovie.closeList();
  noMovie.closeList();

  RiffWriter shortList;
  shortList.openList("RIFF", "AVI ");
  shortList.putId("LIST");
  shortList.put32(2);
  shortList.putId("INFO");
  shortList.closeList();

  RiffWriter overlong;
  overlong.openList("RIFF", "AVI ");
  overlong.openList("LIST", "hdrl");
  overlong.openList("LIST", "strl");
  overlong.chunkClaiming("strh", 200, std::vector<uint8_t>(56, 0));
  overlong.closeList();
  overlong.closeList();
  overlong.closeList();

  // A format claiming 4 GB fails like a short read, without an allocation of that size.
  RiffWriter hugeFormat;
  hugeFormat.openList("RIFF", "AVI ");
  hugeFormat.putId("LIST");
  hugeFormat.put32(0xFFFFFFF0u);
  hugeFormat.putId("strl");
  hugeFormat.chunk("strh", std::vector<uint8_t>(56, 0));
  hugeFormat.chunkClaiming("strf", 0xFFFFFF00u, std::vector<uint8_t>(40, 0));

  std::vector<uint8_t> riffx = buildAvi(videoAndAudio(AviIndexKind::Legacy)).bytes;
  riffx[3] = 'X';

  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* text;
  } cases[] = {
      {"five bytes", {'R', 'I', 'F', 'F', 0}, "Invalid AVI file: File is less than 8 bytes"},
      {"header only", {'R', 'I', 'F', 'F', 4, 0, 0, 0}, "Failure reading file: Unexpected end of file"},
      {"RIFX", riffx, "Invalid AVI file: Not a RIFF file"},
      {"WAVE", wave.bytes(), "Invalid AVI file: RIFF type is not 'AVI'"},
      {"no movi", noMovie.bytes(), "This AVI file doesn't have a movie data block (movi)!"},
      {"LIST of 2 bytes", shortList.bytes(), "Invalid AVI file: LIST chunk <4 bytes"},
      {"chunk outside its list", overlong.bytes(), "Invalid AVI file: chunk size extends outside of parent"},
      {"format claiming 4 GB", hugeFormat.bytes(), "Failure reading file: Unexpected end of file"},
  };
  for (const auto& c : cases) EXPECT_EQ(openError(c.bytes), c.text) << c.name;
}

TEST_F(AviReaderTest, MissingFileNamesTheFileAndTheSystemText) {
  for (const std::string name : {"missing.avi", "100%s%n%d.avi"}) {
    const std::string path = dir_.file(name);
    try {
      AviReaderPtr reader(AVIReadHandler::open(path));
      ADD_FAILURE() << "opened " << path;
    } catch (const avilib::MyWin32Error& error) {
      EXPECT_EQ(std::string(error.gets()), "Couldn't open " + path + ": No such file or directory");
    }
  }
}

// Every kind of index gives the same streams, data and key frames.
TEST_F(AviReaderTest, EveryIndexKindGivesTheSameStreams) {
  const struct {
    const char* name;
    AviIndexKind index;
    size_t chunksPerRiff;
    bool movieSizeZero;
    bool rebuilt;
  } cases[] = {
      {"absolute idx1", AviIndexKind::Legacy, 0, false, false},
      {"relative idx1", AviIndexKind::LegacyRelative, 0, false, false},
      {"OpenDML", AviIndexKind::OpenDml, 0, false, false},
      {"OpenDML with AVIX", AviIndexKind::OpenDml, 4, false, false},
      {"no index", AviIndexKind::None, 0, false, true},
      {"movi of size 0", AviIndexKind::None, 0, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AviLayout layout = videoAndAudio(c.index);
    layout.chunksPerRiff = c.chunksPerRiff;
    layout.movieListSizeZero = c.movieSizeZero;
    AviReaderPtr reader = open(buildAvi(layout).bytes);
    EXPECT_EQ(reader->indexWasRebuilt(), c.rebuilt);

    auto video = reader->getStream(kVids, 0);
    auto audio = reader->getStream(kAuds, 0);
    ASSERT_TRUE(video && audio);
    EXPECT_FALSE(reader->getStream(kVids, 1));
    ASSERT_EQ(video->end(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(readSample(*video, i), layout.chunks[2 * i].data) << i;
    // Scanning marks the first chunk and, for intra-only formats, every chunk as a key frame.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(video->isKeyFrame(i), c.rebuilt || layout.chunks[2 * i].key) << i;

    const std::vector<uint8_t> audioBytes = concatenatedAudio(layout);
    EXPECT_EQ(audio->end(), static_cast<int32_t>(audioBytes.size() / 4));
    EXPECT_EQ(readAllAudio(*audio), audioBytes);
  }
}

// A chunk claiming 0xFFFFFFFF bytes is skipped whole (with its pad byte, 4 GiB): what follows
// it in the file is its data, not chunks, here an index that would mislead the reader.
TEST_F(AviReaderTest, ChunkClaimingFourGibibytesIsSkippedWhole) {
  const AviLayout layout = videoAndAudio(AviIndexKind::None);
  RiffWriter tail;
  tail.putId("JUNK");
  tail.put32(0xFFFFFFFFu);
  tail.chunk("idx1", {'0', '0', 'd', 'c', 0x10, 0, 0, 0, 4, 0, 0, 0, 7, 0, 0, 0});
  std::vector<uint8_t> bytes = buildAvi(layout).bytes;
  bytes.insert(bytes.end(), tail.bytes().begin(), tail.bytes().end());
  AviReaderPtr reader = open(bytes);
  EXPECT_TRUE(reader->indexWasRebuilt());
  auto video = reader->getStream(kVids, 0);
  ASSERT_TRUE(video);
  ASSERT_GE(video->end(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(readSample(*video, i), layout.chunks[2 * i].data) << i;
}

TEST_F(AviReaderTest, OpenDmlFileIsIndexedWithoutItsLegacyIndex) {
  AviLayout layout = videoAndAudio(AviIndexKind::OpenDml);
  layout.legacyIndexToo = true;
  BuiltAvi built = buildAvi(layout);
  // Point every idx1 entry at the wrong chunk: only a reader that used it would see that.
  const size_t entries = built.legacyIndex + 8;
  for (size_t e = 0; e < layout.chunks.size(); ++e) {
    const size_t other = built.chunkHeaders[(e + 2) % layout.chunks.size()];
    for (int b = 0; b < 4; ++b) built.bytes[entries + 16 * e + 8 + b] = static_cast<uint8_t>(other >> (8 * b));
  }
  AviReaderPtr reader = open(built.bytes);
  EXPECT_FALSE(reader->indexWasRebuilt());
  auto video = reader->getStream(kVids, 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(readSample(*video, i), layout.chunks[2 * i].data) << i;
}

TEST_F(AviReaderTest, BrokenOpenDmlIndexLeadsToARebuild) {
  const AviLayout layout = videoAndAudio(AviIndexKind::OpenDml);
  const BuiltAvi good = buildAvi(layout);
  const size_t superData = good.superIndexes[0] + 8;
  const size_t firstEntry = superData + 24;
  const uint64_t standardIndex = [&] {
    uint64_t value = 0;
    for (int b = 7; b >= 0; --b) value = value << 8 | good.bytes[firstEntry + b];
    return value;
  }();

  auto withBytes = [&](size_t at, std::vector<uint8_t> values) {
    std::vector<uint8_t> bytes = good.bytes;
    std::copy(values.begin(), values.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
  };
  auto le64 = [](uint64_t v) {
    std::vector<uint8_t> out(8);
    for (int b = 0; b < 8; ++b) out[b] = static_cast<uint8_t>(v >> (8 * b));
    return out;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"entry size 3 words", withBytes(superData, {3, 0})},
      {"unknown index type", withBytes(superData + 3, {7})},
      {"standard index with 5 words per entry", withBytes(static_cast<size_t>(standardIndex) + 8, {5, 0})},
      {"super index pointing at itself", withBytes(firstEntry, le64(good.superIndexes[0]))},
      {"super index past the end", withBytes(firstEntry, le64(0x7FFFFFFFFFFFull))},
      {"entry count past the end", withBytes(superData + 4, {0xFF, 0xFF, 0xFF, 0x7F})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AviReaderPtr reader = open(c.bytes);
    EXPECT_TRUE(reader->indexWasRebuilt());
    auto video = reader->getStream(kVids, 0);
    ASSERT_EQ(video->end(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(readSample(*video, i), layout.chunks[2 * i].data) << i;
  }
}

// One super index whose 4096 entries all name the same standard index of 4096 entries: 16.7
// million records from a 100 KB file. The reader stops following it and scans instead.
TEST_F(AviReaderTest, OpenDmlIndexCannotListMoreChunksThanTheFileHolds) {
  constexpr uint32_t kEntries = 4096;
  RiffWriter w;
  w.openList("RIFF", "AVI ");
  w.openList("LIST", "hdrl");
  w.openList("LIST", "strl");
  std::vector<uint8_t> header(56, 0);
  std::copy_n("vids", 4, header.begin());
  header[20] = 1;   // scale
  header[24] = 25;  // rate
  w.chunk("strh", header);
  w.chunk("strf", bitmapFormat(4, 2, 24));
  const size_t superIndex = w.size();
  w.chunk("indx", std::vector<uint8_t>(24 + 16 * kEntries, 0));
  w.closeList();
  w.closeList();
  w.openList("LIST", "movi");
  const size_t movieType = w.size() - 4;
  std::vector<size_t> frames;
  for (int i = 0; i < 3; ++i) {
    frames.push_back(w.size());
    w.chunk("00dc", pattern(24, static_cast<uint8_t>(i)));
  }
  const size_t standardIndex = w.size();
  std::vector<uint8_t> index;
  append16(index, 2);
  index.push_back(0);
  index.push_back(1);
  append32(index, kEntries);
  append32(index, fourCC('0', '0', 'd', 'c'));
  append32(index, static_cast<uint32_t>(movieType));
  append32(index, 0);
  append32(index, 0);
  for (uint32_t e = 0; e < kEntries; ++e) {
    append32(index, static_cast<uint32_t>(frames[e % 3] + 8 - movieType));
    append32(index, 24);
  }
  w.chunk("ix00", index);
  w.closeList();
  w.closeList();
  const size_t data = superIndex + 8;
  w.bytes()[data] = 4;
  w.patch32(data + 4, kEntries);
  w.patch32(data + 8, fourCC('0', '0', 'd', 'c'));
  for (uint32_t e = 0; e < kEntries; ++e) {
    w.patch64(data + 24 + 16 * e, standardIndex);
    w.patch32(data + 24 + 16 * e + 8, static_cast<uint32_t>(index.size() + 8));
    w.patch32(data + 24 + 16 * e + 12, kEntries);
  }

  AviReaderPtr reader = open(w.bytes());
  EXPECT_TRUE(reader->indexWasRebuilt());
  auto video = reader->getStream(kVids, 0);
  ASSERT_EQ(video->end(), 3);
  EXPECT_EQ(readSample(*video, 2), pattern(24, 2));
}

// Garbage inside the movie data: the scan slides byte by byte to the next plausible header.
TEST_F(AviReaderTest, ScanSkipsGarbageByteByByte) {
  const AviLayout layout = videoAndAudio(AviIndexKind::None);
  const BuiltAvi built = buildAvi(layout);
  const struct {
    const char* name;
    std::vector<uint8_t> garbage;
  } cases[] = {
      {"unprintable bytes", {0x01, 0xFF, 0x00, 0x7F, 0x80, 0x02, 0x03}},
      // Looks like a header but claims 4 GB; then one that fits but is followed by nonsense.
      {"false headers", {'0', '0', 'd', 'c', 0xF0, 0xFF, 0xFF, 0xFF, '0', '1', 'w', 'b', 2, 0, 0, 0, 9, 9, 0xFE}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = built.bytes;
    const auto at = static_cast<std::ptrdiff_t>(built.chunkHeaders[4]);  // before the third video frame
    bytes.insert(bytes.begin() + at, c.garbage.begin(), c.garbage.end());
    // The lists' sizes include the garbage, as a writer that wrote it would have them.
    RiffWriter patcher;
    patcher.bytes() = bytes;
    const auto grown = static_cast<uint32_t>(c.garbage.size());
    patcher.patch32(4, static_cast<uint32_t>(bytes.size() - 8));
    patcher.patch32(built.movieListType - 4, static_cast<uint32_t>(built.bytes.size() - built.movieListType + grown));
    bytes = patcher.bytes();
    AviReaderPtr reader = open(bytes);
    EXPECT_TRUE(reader->indexWasRebuilt());
    EXPECT_TRUE(reader->structureDamaged());
    auto video = reader->getStream(kVids, 0);
    ASSERT_EQ(video->end(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(readSample(*video, i), layout.chunks[2 * i].data) << i;
    auto audio = reader->getStream(kAuds, 0);
    EXPECT_EQ(readAllAudio(*audio), concatenatedAudio(layout));
  }
}

// MPEG Layer-3 with one frame per chunk, each smaller than the 1152-byte block alignment.
TEST_F(AviReaderTest, VariableRateLayer3IsReadAsAByteStream) {
  AviLayout layout;
  AviStreamDescription audio;
  audio.type = "auds";
  audio.scale = 1152;
  audio.rate = 44100;
  audio.format = waveFormat(0x55, 2, 44100, 16000, 1152, 0, std::vector<uint8_t>(12, 0));
  layout.streams = {audio};
  const std::vector<size_t> sizes = {417, 418, 418, 417, 418, 0, 418, 417};
  for (size_t i = 0; i < sizes.size(); ++i) layout.chunks.push_back({0, pattern(sizes[i], static_cast<uint8_t>(i)), true, "wb"});

  for (AviIndexKind index : {AviIndexKind::Legacy, AviIndexKind::None}) {
    layout.index = index;
    AviReaderPtr reader = open(buildAvi(layout).bytes);
    auto stream = reader->getStream(kAuds, 0);
    const double total = std::accumulate(sizes.begin(), sizes.end(), 0.0);
    const double n = static_cast<double>(sizes.size());

    EXPECT_EQ(stream->end(), static_cast<int32_t>(total));
    platform::AviStreamInfo info{};
    stream->info(&info, sizeof info);
    const double meanBits = 44100.0 / 1152.0 * 8.0 * total / n;
    EXPECT_EQ(info.scale, 1u);
    EXPECT_EQ(info.sampleSize, 1u);
    EXPECT_EQ(info.rate, static_cast<uint32_t>(meanBits / 8.0 + 0.5));
    EXPECT_EQ(info.length, sizes.size());  // the header's own figure
    std::vector<uint8_t> format(64);
    int32_t formatSize = 64;
    stream->readFormat(0, format.data(), &formatSize);
    EXPECT_EQ(format[12] | format[13] << 8, 1);

    double mean = 0;
    double deviation = 0;
    double timing = 0;
    ASSERT_TRUE(stream->vbrStatistics(&mean, &deviation, &timing));
    EXPECT_DOUBLE_EQ(mean, meanBits);
    double squares = 0;
    for (size_t s : sizes) squares += static_cast<double>(s) * static_cast<double>(s);
    EXPECT_NEAR(deviation, 44100.0 / 1152.0 * std::sqrt(64 * squares * n - 64 * total * total) / n, 1e-6);
    EXPECT_GT(timing, 0);

    // Bytes across chunk boundaries, from a position inside the second chunk.
    std::vector<uint8_t> all;
    for (const auto& chunk : layout.chunks) all.insert(all.end(), chunk.data.begin(), chunk.data.end());
    std::vector<uint8_t> piece(1000);
    int32_t bytes = 0;
    int32_t samples = 0;
    ASSERT_EQ(stream->read(500, 1000, piece.data(), 1000, &bytes, &samples), 0);
    EXPECT_EQ(bytes, 1000);
    EXPECT_EQ(piece, std::vector<uint8_t>(all.begin() + 500, all.begin() + 1500));
  }
}

TEST_F(AviReaderTest, StreamNumberOfLowerCaseHexDigitIsFortyTwo) {
  AviLayout layout;
  for (int s = 0; s < 11; ++s) {
    AviStreamDescription video;
    video.format = bitmapFormat(2, 2, 8);
    layout.streams.push_back(video);
  }
  layout.chunks = {
      {0, pattern(6, 1)},
      {0, pattern(6, 2), true, "", "0Adc"},
      {0, pattern(6, 3), true, "", "0adc"},
      {0, pattern(6, 4), true, "", "0Adc"},
  };
  for (AviIndexKind index : {AviIndexKind::Legacy, AviIndexKind::None}) {
    layout.index = index;
    AviReaderPtr reader = open(buildAvi(layout).bytes);
    auto eleventh = reader->getStream(kVids, 10);
    ASSERT_TRUE(eleventh);
    ASSERT_EQ(eleventh->end(), 2);
    EXPECT_EQ(readSample(*eleventh, 0), layout.chunks[1].data);
    EXPECT_EQ(readSample(*eleventh, 1), layout.chunks[3].data);
    EXPECT_EQ(reader->getStream(kVids, 0)->end(), 1);
  }
}

// PCM with 4-byte samples in chunks of 10, 6 and 20 bytes.
TEST_F(AviReaderTest, ConvenientReadsAndTooSmallDestinations) {
  AviLayout layout;
  AviStreamDescription audio;
  audio.type = "auds";
  audio.format = waveFormat(1, 2, 8000, 32000, 4, 16);
  AviStreamDescription picture;
  picture.format = bitmapFormat(4, 2, 24);
  layout.streams = {audio, picture};
  layout.chunks = {{0, pattern(10, 1), true, "wb"}, {0, pattern(6, 2), true, "wb"}, {0, pattern(20, 3), true, "wb"},
                   {1, pattern(24, 4)}};
  AviReaderPtr reader = open(buildAvi(layout).bytes);
  auto stream = reader->getStream(kAuds, 0);
  ASSERT_EQ(stream->end(), 9);

  const struct {
    int32_t first;
    int32_t samples;  // convenient count
  } convenient[] = {
      {0, 2},  // 10 bytes left in the first chunk
      {2, 2},  // 2 left: too few alone, 2 + 6 with the next chunk
      {3, 1},  // offset 12 lies 2 bytes into the second chunk: 4 left
      {4, 5},  // the third chunk, 20 bytes
      {8, 1},
  };
  for (const auto& c : convenient) {
    int32_t bytes = 0;
    int32_t samples = 0;
    EXPECT_EQ(stream->read(c.first, AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples), 0);
    EXPECT_EQ(samples, c.samples) << c.first;
    EXPECT_EQ(bytes, 4 * c.samples) << c.first;
  }

  int32_t bytes = -1;
  int32_t samples = -1;
  uint8_t small[3];
  EXPECT_EQ(stream->read(1, 5, small, 3, &bytes, &samples), AVIERR_BUFFERTOOSMALL);
  EXPECT_EQ(bytes, 20);
  EXPECT_EQ(samples, 5);
  // Outside the stream: nothing, and no error.
  for (int32_t first : {-1, 9, 100}) {
    EXPECT_EQ(stream->read(first, 1, small, 3, &bytes, &samples), 0);
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(samples, 0);
  }
  // The destination limits the count; reading backwards restarts from the first chunk.
  std::vector<uint8_t> out(9);
  EXPECT_EQ(stream->read(4, 5, out.data(), 9, &bytes, &samples), 0);
  EXPECT_EQ(samples, 2);
  const std::vector<uint8_t> third = pattern(20, 3);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 8), std::vector<uint8_t>(third.begin(), third.begin() + 8));
  EXPECT_EQ(stream->read(1, 3, out.data(), 9, &bytes, &samples), 0);
  EXPECT_EQ(samples, 2);
  std::vector<uint8_t> expected = pattern(10, 1);
  expected.erase(expected.begin(), expected.begin() + 4);
  const std::vector<uint8_t> second = pattern(6, 2);
  expected.insert(expected.end(), second.begin(), second.begin() + 2);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 8), expected);

  auto video = reader->getStream(kVids, 0);
  std::vector<uint8_t> frame(23);
  EXPECT_EQ(video->read(0, 1, frame.data(), 23, &bytes, &samples), AVIERR_BUFFERTOOSMALL);
  EXPECT_EQ(bytes, 24);
  EXPECT_EQ(samples, 1);
  frame.resize(24);
  EXPECT_EQ(video->read(0, 7, frame.data(), 24, &bytes, &samples), 0);  // one chunk whatever the count
  EXPECT_EQ(samples, 1);
  EXPECT_EQ(frame, pattern(24, 4));
}

TEST_F(AviReaderTest, ChunksBeyondTheEndOfTheFileFailToRead) {
  AviLayout layout = videoAndAudio(AviIndexKind::Legacy);
  BuiltAvi built = buildAvi(layout);
  // idx1 entry 2 (the second video frame): offset past the end; entry 4: a size of 2 GB.
  const size_t entries = built.legacyIndex + 8;
  RiffWriter patcher;
  patcher.bytes() = built.bytes;
  patcher.patch32(entries + 16 * 2 + 8, static_cast<uint32_t>(built.bytes.size() + 1000));
  patcher.patch32(entries + 16 * 4 + 12, 0x7FFFFFF0u);
  AviReaderPtr reader = open(patcher.bytes());
  auto video = reader->getStream(kVids, 0);
  std::vector<uint8_t> frame(24);
  int32_t bytes = -1;
  int32_t samples = -1;
  EXPECT_EQ(video->read(1, 1, frame.data(), 24, &bytes, &samples), AVIERR_FILEREAD);
  EXPECT_EQ(bytes, 0);
  EXPECT_EQ(samples, 0);
  EXPECT_EQ(video->read(2, 1, frame.data(), 24, &bytes, &samples), AVIERR_BUFFERTOOSMALL);
  EXPECT_EQ(bytes, 0x7FFFFFF0);
  EXPECT_EQ(readSample(*video, 0), layout.chunks[0].data);
}

TEST_F(AviReaderTest, StreamInformationFormatAndKeyFrames) {
  AviLayout layout = videoAndAudio(AviIndexKind::Legacy);
  layout.streams[0].length = 77;  // the header's figure, not the number of chunks
  layout.streams[0].frameRight = 4;
  layout.streams[0].frameBottom = -2;
  AviReaderPtr reader = open(buildAvi(layout).bytes);
  auto video = reader->getStream(kVids, 0);

  std::vector<uint8_t> record(200, 0xAA);
  EXPECT_EQ(video->info(record.data(), 200), 0);
  platform::AviStreamInfo info{};
  std::memcpy(&info, record.data(), sizeof info);
  EXPECT_EQ(info.fccType, kVids);
  EXPECT_EQ(info.length, 77u);
  EXPECT_EQ(info.rate, 25u);
  EXPECT_EQ(info.frameRight, 4);
  EXPECT_EQ(info.frameBottom, -2);
  EXPECT_EQ(std::vector<uint8_t>(record.begin() + 140, record.end()), std::vector<uint8_t>(60, 0));
  std::vector<uint8_t> partial(8, 0xAA);
  video->info(partial.data(), 4);
  EXPECT_EQ(partial[4], 0xAA);

  int32_t size = 0;
  video->formatSize(0, &size);
  EXPECT_EQ(size, 40);
  std::vector<uint8_t> format(64, 0xEE);
  size = 10;
  video->readFormat(0, format.data(), &size);
  EXPECT_EQ(size, 10);  // a smaller destination keeps its size
  EXPECT_EQ(format[10], 0xEE);
  size = 64;
  video->readFormat(0, format.data(), &size);
  EXPECT_EQ(size, 40);
  EXPECT_EQ(std::vector<uint8_t>(format.begin(), format.begin() + 40), layout.streams[0].format);

  // Key frames at 0 and 3 of 5.
  const struct {
    int32_t n;
    bool key;
    int32_t prev;
    int32_t next;
    int32_t nearest;
  } frames[] = {{-1, false, -1, 0, 0}, {0, true, -1, 3, 0}, {1, false, 0, 3, 0}, {2, false, 0, 3, 0},
                {3, true, 0, -1, 3},   {4, false, 3, -1, 3}, {5, false, 3, -1, 3}};
  for (const auto& f : frames) {
    EXPECT_EQ(video->isKeyFrame(f.n), f.key) << f.n;
    EXPECT_EQ(video->prevKeyFrame(f.n), f.prev) << f.n;
    EXPECT_EQ(video->nextKeyFrame(f.n), f.next) << f.n;
    EXPECT_EQ(video->nearestKeyFrame(f.n), f.nearest) << f.n;
  }
  auto audio = reader->getStream(kAuds, 0);
  EXPECT_TRUE(audio->isKeyFrame(7));
  EXPECT_EQ(audio->prevKeyFrame(0), -1);
  EXPECT_EQ(audio->prevKeyFrame(7), 6);
  EXPECT_EQ(audio->nextKeyFrame(7), 8);
  EXPECT_EQ(audio->nextKeyFrame(audio->end()), -1);
  EXPECT_EQ(audio->nearestKeyFrame(7), 7);
  EXPECT_FALSE(audio->vbrStatistics(nullptr, nullptr, nullptr));
}

int openDescriptors() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir)) ++count;
    ::closedir(dir);
  }
  return count;
}

TEST_F(AviReaderTest, StreamsKeepTheReaderAliveUntilTheLastReference) {
  const AviLayout layout = videoAndAudio(AviIndexKind::Legacy);
  const std::string path = write(buildAvi(layout).bytes);
  const int before = openDescriptors();
  AVIReadHandler* reader = AVIReadHandler::open(path);
  auto video = reader->getStream(kVids, 0);
  reader->release();
  EXPECT_EQ(readSample(*video, 4), layout.chunks[8].data);
  EXPECT_EQ(openDescriptors(), before + 1);
  video.reset();
  EXPECT_EQ(openDescriptors(), before);
}

TEST_F(AviReaderTest, SegmentHint) {
  AviLayout layout = videoAndAudio(AviIndexKind::Legacy);
  const std::vector<uint8_t> plain = buildAvi(layout).bytes;
  auto withHint = [&](std::vector<uint8_t> data) {
    std::vector<uint8_t> bytes = plain;
    RiffWriter segm;
    segm.chunk("segm", data);
    bytes.insert(bytes.begin() + 12, segm.bytes().begin(), segm.bytes().end());
    return bytes;
  };
  const char* text = "unchanged";
  EXPECT_FALSE(open(plain)->segmentHint(&text));
  EXPECT_EQ(text, nullptr);

  AviReaderPtr next = open(withHint({1, 'n', 'e', 'x', 't', '.', 'a', 'v', 'i', 0}));
  EXPECT_TRUE(next->segmentHint(&text));
  EXPECT_STREQ(text, "next.avi");
  AviReaderPtr last = open(withHint({0, 'x'}));  // no terminating zero in the file
  EXPECT_FALSE(last->segmentHint(&text));
  EXPECT_STREQ(text, "x");
}

TEST_F(AviReaderTest, AudioFallbackReadsTheFirstAudioStream) {
  const AviLayout layout = videoAndAudio(AviIndexKind::Legacy);
  AviReaderPtr reader = open(buildAvi(layout).bytes);
  avilib::AviAudioFallback fallback(*reader);
  ASSERT_TRUE(fallback.init());
  EXPECT_EQ(fallback.streamInfo().fccType, kAuds);
  EXPECT_EQ(fallback.format().size(), 18u);
  EXPECT_EQ(fallback.start(), 0);
  const std::vector<uint8_t> all = concatenatedAudio(layout);
  EXPECT_EQ(fallback.end(), static_cast<int32_t>(all.size() / 4));
  std::vector<uint8_t> out(all.size());
  int32_t bytes = 0;
  int32_t samples = 0;
  EXPECT_EQ(fallback.read(0, fallback.end(), out.data(), static_cast<int32_t>(out.size()), &bytes, &samples), 0);
  EXPECT_EQ(out, all);

  AviLayout silent = layout;
  silent.streams.pop_back();
  silent.chunks.erase(std::remove_if(silent.chunks.begin(), silent.chunks.end(), [](const auto& c) { return c.stream == 1; }),
                      silent.chunks.end());
  AviReaderPtr videoOnly = open(buildAvi(silent).bytes);
  avilib::AviAudioFallback none(*videoOnly);
  EXPECT_FALSE(none.init());
}

}  // namespace
}  // namespace quorlane::test
