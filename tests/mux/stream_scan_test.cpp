#include <gtest/gtest.h>

#include <numeric>

#include "engine/mux/stream_scan.h"
#include "tests/mux/crafted_video.h"
#include "tests/mux/mux_test_support.h"

namespace quorlane::test {
namespace {

uint32_t le32(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}
uint16_t le16(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}
// The 90 kHz base of a stored clock value.
uint64_t clockBase(const std::vector<uint8_t>& bytes, size_t at) {
  return (static_cast<uint64_t>(le32(bytes, at) & 1) << 32) | le32(bytes, at + 4);
}

// A video units record as laid out on file.
struct StoredVideoUnit {
  uint32_t length;
  uint16_t type;
  uint16_t flags;
  uint16_t insertOffset;
  uint16_t headerBytes;
  uint64_t dtsBase;
  uint64_t ptsBase;
};

std::vector<StoredVideoUnit> readVideoUnits(const std::string& path) {
  const auto bytes = readFileBytes(path);
  EXPECT_EQ(bytes.size() % 48, 0u);
  std::vector<StoredVideoUnit> units;
  for (size_t at = 0; at + 48 <= bytes.size(); at += 48)
    units.push_back({le32(bytes, at), le16(bytes, at + 4), le16(bytes, at + 6), le16(bytes, at + 8),
                     le16(bytes, at + 10), clockBase(bytes, at + 16), clockBase(bytes, at + 32)});
  return units;
}

struct StoredAudioUnit {
  uint32_t length;
  uint64_t ptsBase;
};

std::vector<StoredAudioUnit> readAudioUnits(const std::string& path) {
  const auto bytes = readFileBytes(path);
  EXPECT_EQ(bytes.size() % 20, 0u);
  std::vector<StoredAudioUnit> units;
  for (size_t at = 0; at + 20 <= bytes.size(); at += 20) units.push_back({le32(bytes, at), clockBase(bytes, at + 4)});
  return units;
}

// Offsets of every start code with the given value.
std::vector<size_t> startCodeOffsets(const std::vector<uint8_t>& bytes, uint8_t code) {
  std::vector<size_t> offsets;
  for (size_t i = 0; i + 3 < bytes.size(); ++i)
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == code) offsets.push_back(i);
  return offsets;
}

class StreamScanTest : public ::testing::Test {
 protected:
  TempDir dir;

  struct VideoScan {
    bool ok = false;
    VideoStreamInfo info;
    double firstPresentation = 0;
    uint32_t units = 0;
    std::vector<StoredVideoUnit> records;
  };

  VideoScan scanVideo(MuxJob& mux, const std::vector<uint8_t>& stream) {
    writeFileBytes(mux.job.videoStreamName, stream);
    VideoScan scan;
    const std::string unitsPath = dir.file("video.units");
    scan.ok = scanVideoStream(mux.job, mux.job.videoStreamName, unitsPath, scan.info, scan.firstPresentation,
                              scan.units, static_cast<double>(stream.size()));
    if (scan.ok) scan.records = readVideoUnits(unitsPath);
    return scan;
  }
};

TEST_F(StreamScanTest, TwoGroupsOfTwelveGiveTwentyFourTimedRecords) {
  MuxJob mux(dir, kTargetMpeg1, true);
  CraftedStream crafted;
  crafted.groups = {ibbpGroup(12), ibbpGroup(12)};
  const auto stream = craftVideoStream(crafted);
  const VideoScan scan = scanVideo(mux, stream);
  ASSERT_TRUE(scan.ok) << mux.transcript();

  ASSERT_EQ(scan.records.size(), 24u);
  EXPECT_EQ(scan.units, 24u);
  EXPECT_EQ(scan.info.pictures, 24u);
  EXPECT_EQ(scan.info.groups, 2u);
  uint64_t total = 0;
  for (size_t i = 0; i < 24; ++i) {
    const auto& unit = scan.records[i];
    const auto& picture = crafted.groups[i / 12][i % 12];
    SCOPED_TRACE("picture " + std::to_string(i));
    EXPECT_EQ(unit.type, picture.type);
    EXPECT_EQ(unit.dtsBase, i * 3600);  // 0, 0.04 s, 0.08 s, ...
    EXPECT_EQ(unit.ptsBase, (picture.temporalReference + 12 * (i / 12) + 1) * 3600u);
    const bool groupStart = i % 12 == 0;
    EXPECT_EQ(unit.flags, groupStart ? 3 : 0);
    EXPECT_EQ(unit.headerBytes, groupStart ? 20 : 0);  // sequence header 12 + group header 8
    total += unit.length;
  }
  EXPECT_EQ(total, stream.size());
  EXPECT_EQ(scan.records[0].ptsBase, 10800u);  // the I picture with temporal reference 2 at 0.12 s
  EXPECT_EQ(scan.firstPresentation, 1080000.0);
  EXPECT_TRUE(mux.saw("  Found 24 picture headers."));
}

// The multiplexer copies the stream unit by unit, so the records must cover every byte: a
// last picture without a sequence end code, and bytes between two sequences, included.
TEST_F(StreamScanTest, RecordsCoverTheWholeStream) {
  CraftedStream crafted;
  crafted.groups = {ibbpGroup(6)};
  crafted.sequenceEnd = false;
  const auto withoutEnd = craftVideoStream(crafted);
  crafted.sequenceEnd = true;
  auto twoSequences = craftVideoStream(crafted);
  const std::vector<uint8_t> between = {0x00, 0x11, 0x22, 0x00, 0x00};
  twoSequences.insert(twoSequences.end(), between.begin(), between.end());
  const auto second = craftVideoStream(crafted);
  twoSequences.insert(twoSequences.end(), second.begin(), second.end());

  for (const auto& [stream, pictures] : {std::pair{withoutEnd, 6u}, std::pair{twoSequences, 12u}}) {
    MuxJob mux(dir, kTargetMpeg1, true);
    const VideoScan scan = scanVideo(mux, stream);
    ASSERT_TRUE(scan.ok) << mux.transcript();
    ASSERT_EQ(scan.records.size(), pictures);
    const uint64_t total = std::accumulate(scan.records.begin(), scan.records.end(), uint64_t{0},
                                           [](uint64_t sum, const StoredVideoUnit& unit) { return sum + unit.length; });
    EXPECT_EQ(total, stream.size());
  }
}

TEST_F(StreamScanTest, SuperVcdInsertsScanInformationOnlyWhereMissing) {
  MuxJob mux(dir, kTargetSuperVcd, true);
  CraftedStream crafted;
  crafted.mpeg2 = true;
  crafted.width = 480;
  crafted.groups = {ibbpGroup(3), ibbpGroup(3), ibbpGroup(3)};
  crafted.groups[1][0].scanInformation = true;
  crafted.groups[2][0].otherUserData = true;
  const auto stream = craftVideoStream(crafted);
  const VideoScan scan = scanVideo(mux, stream);
  ASSERT_TRUE(scan.ok) << mux.transcript();
  ASSERT_EQ(scan.records.size(), 9u);

  const auto unitStarts = startCodeOffsets(stream, 0xB3);
  const auto pictures = startCodeOffsets(stream, 0x00);
  const auto slices = startCodeOffsets(stream, 0x01);
  const auto userData = startCodeOffsets(stream, 0xB2);
  ASSERT_EQ(unitStarts.size(), 3u);
  ASSERT_EQ(pictures.size(), 9u);
  ASSERT_EQ(userData.size(), 2u);
  // Group 1: the I picture gets the block in front of its first slice; group 2 already has
  // one; group 3 gets it in front of the foreign user data.
  const std::vector<size_t> expectedOffsets = {slices[0] - unitStarts[0], 0, userData[1] - unitStarts[2]};
  for (size_t group = 0; group < 3; ++group) {
    SCOPED_TRACE("group " + std::to_string(group));
    const auto& iPicture = scan.records[3 * group];
    EXPECT_EQ(iPicture.insertOffset, expectedOffsets[group]);
    const size_t extra = expectedOffsets[group] ? 18 : 0;
    EXPECT_EQ(iPicture.length, pictures[3 * group + 1] - unitStarts[group] + extra);
    EXPECT_EQ(scan.records[3 * group + 1].insertOffset, 0);
    EXPECT_EQ(scan.records[3 * group + 2].insertOffset, 0);
  }
}

struct PulldownCase {
  const char* name;
  int repeatOnTemporalReference;  // -1: none
  uint32_t detected;
  const char* message;
};

class PulldownTest : public StreamScanTest, public ::testing::WithParamInterface<PulldownCase> {};

TEST_P(PulldownTest, DetectsTheKindFromRepeatedFields) {
  MuxJob mux(dir, kTargetDvd, true);
  CraftedStream crafted;
  crafted.mpeg2 = true;
  crafted.width = 720;
  crafted.rateCode = 4;
  crafted.groups = {ibbpGroup(6), ibbpGroup(6)};
  for (auto& picture : crafted.groups[0])
    picture.repeatFirstField = picture.temporalReference == GetParam().repeatOnTemporalReference;
  const VideoScan scan = scanVideo(mux, craftVideoStream(crafted));
  ASSERT_TRUE(scan.ok) << mux.transcript();
  EXPECT_EQ(scan.info.pulldown, GetParam().detected);
  EXPECT_TRUE(mux.saw(GetParam().message)) << mux.transcript();
}

INSTANTIATE_TEST_SUITE_P(Kinds, PulldownTest,
                         ::testing::Values(PulldownCase{"None", -1, 0, "    no pulldown detected ..."},
                                           PulldownCase{"ThreeTwo", 0, 2, "    3:2 pulldown detected ..."},
                                           PulldownCase{"TwoThree", 1, 1, "    2:3 pulldown detected ..."}),
                         [](const auto& info) { return std::string(info.param.name); });

// Frame lengths read straight from the headers of an MPEG audio Layer II stream.
std::vector<uint32_t> walkLayerTwoFrames(const std::vector<uint8_t>& bytes, int sampleRate) {
  std::vector<uint32_t> lengths;
  size_t at = 0;
  while (at + 4 <= bytes.size() && bytes[at] == 0xFF && (bytes[at + 1] & 0xF0) == 0xF0) {
    const bool padding = bytes[at + 2] & 0x02;
    const uint32_t length = 144 * 224000 / static_cast<uint32_t>(sampleRate) + (padding ? 1 : 0);
    if (at + length > bytes.size()) break;
    lengths.push_back(length);
    at += length;
  }
  return lengths;
}

class AudioScanTest : public StreamScanTest, public ::testing::WithParamInterface<int> {};

TEST_P(AudioScanTest, RecordsFollowTheFramesAndTheirPaddingBits) {
  const int sampleRate = GetParam();
  MuxJob mux(dir, kTargetMpeg1, true);
  ASSERT_TRUE(makeAudioStream(mux.job.audioStreamName, sampleRate, 1.0));
  auto bytes = readFileBytes(mux.job.audioStreamName);
  const auto expected = walkLayerTwoFrames(bytes, sampleRate);
  ASSERT_GT(expected.size(), 30u);
  // Bytes after the last frame that are not a frame end the scan quietly.
  const std::string tail = "trailing bytes";
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  writeFileBytes(mux.job.audioStreamName, bytes);

  AudioStreamInfo info;
  uint32_t count = 0;
  const double first = 1080000;  // 40 ms
  const std::string unitsPath = dir.file("audio.units");
  ASSERT_TRUE(scanAudioStream(mux.job, mux.job.audioStreamName, unitsPath, info, first, count,
                              static_cast<double>(bytes.size())))
      << mux.transcript();
  const auto records = readAudioUnits(unitsPath);
  ASSERT_EQ(records.size(), expected.size());
  EXPECT_EQ(count, expected.size());
  for (size_t n = 0; n < records.size(); ++n) {
    SCOPED_TRACE("frame " + std::to_string(n));
    EXPECT_EQ(records[n].length, expected[n]);
    const double seconds = 0.04 + n * 1152.0 / sampleRate;
    EXPECT_NEAR(static_cast<double>(records[n].ptsBase), seconds * 90000, 1.0);
  }
  if (sampleRate == 44100) {
    EXPECT_NE(std::count(expected.begin(), expected.end(), 731u), 0);
    EXPECT_NE(std::count(expected.begin(), expected.end(), 732u), 0);
  }
  EXPECT_EQ(info.bitRateKbps, 224u);
  EXPECT_EQ(info.sampleRateHz, static_cast<uint32_t>(sampleRate));
}

INSTANTIATE_TEST_SUITE_P(Rates, AudioScanTest, ::testing::Values(44100, 48000));

TEST_F(StreamScanTest, RefusesStreamsOfTheWrongKindBeforeAnyUnitsFile) {
  struct Case {
    bool video;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  const std::vector<Case> cases = {
      {true, {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00}, "is not a 11172-2 or 13818-2 Video stream."},
      {true, {}, "is not a 11172-2 or 13818-2 Video stream."},
      {false, {0x12, 0x34, 0x56, 0x78, 0x9A}, "is not an AC3 or MPEG Audio stream."},
  };
  for (const Case& bad : cases) {
    MuxJob mux(dir, kTargetDvd, true);
    ScopedTemporaryFolder temporary(dir.file("tmp"));
    CraftedStream crafted;
    crafted.groups = {ibbpGroup(3)};
    writeFileBytes(mux.job.videoStreamName, bad.video ? bad.bytes : craftVideoStream(crafted));
    ASSERT_TRUE(makeAudioStream(mux.job.audioStreamName, 48000, 0.2));
    if (!bad.video) writeFileBytes(mux.job.audioStreamName, bad.bytes);
    EXPECT_FALSE(mux.multiplex());
    EXPECT_TRUE(mux.saw(bad.message)) << mux.transcript();
    EXPECT_TRUE(temporary.files().empty());
  }
}

}  // namespace
}  // namespace quorlane::test
