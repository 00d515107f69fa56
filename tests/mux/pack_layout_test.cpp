#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "tests/mux/crafted_video.h"
#include "tests/mux/mux_test_support.h"
#include "tests/mux/program_stream_reader.h"

namespace quorlane::test {
namespace {

constexpr uint8_t kVideo = 0xE0;
constexpr uint8_t kAudio = 0xC0;
constexpr uint8_t kPadding = 0xBE;
constexpr uint8_t kPrivate2 = 0xBF;

const TargetCase& targetOf(TargetFormat format, bool pal) {
  for (const auto& target : allTargets())
    if (target.target == format && target.pal == pal) return target;
  throw std::runtime_error("no such target");
}

bool hasPacket(const PackView& pack, uint8_t id) { return pack.firstPacket(id) != nullptr; }

// A picture found in the multiplexed video payload.
struct PictureInPayload {
  int type;
  size_t unitStart;    // payload offset where its unit (headers included) begins
  size_t packetIndex;  // packet holding its picture start code
  size_t unitPacketIndex;
};

size_t packetHolding(const StreamPayload& payload, size_t offset) {
  const auto after = std::upper_bound(payload.packetStarts.begin(), payload.packetStarts.end(), offset);
  return static_cast<size_t>(after - payload.packetStarts.begin()) - 1;
}

std::vector<PictureInPayload> picturesOf(const StreamPayload& payload) {
  std::vector<PictureInPayload> pictures;
  const auto& bytes = payload.bytes;
  size_t pendingHeader = SIZE_MAX;
  for (size_t i = 0; i + 5 < bytes.size(); ++i) {
    if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1) continue;
    const uint8_t code = bytes[i + 3];
    if ((code == 0xB3 || code == 0xB8) && pendingHeader == SIZE_MAX) pendingHeader = i;
    if (code != 0x00) continue;
    const size_t unitStart = pendingHeader == SIZE_MAX ? i : pendingHeader;
    pendingHeader = SIZE_MAX;
    pictures.push_back({(bytes[i + 5] >> 3) & 7, unitStart, packetHolding(payload, i), packetHolding(payload, unitStart)});
  }
  return pictures;
}

// Index of the pack that holds a packet.
std::map<const PacketView*, size_t> packIndexes(const ProgramStreamView& view) {
  std::map<const PacketView*, size_t> indexes;
  for (size_t p = 0; p < view.packs.size(); ++p)
    for (const auto& packet : view.packs[p].packets) indexes[&packet] = p;
  return indexes;
}

class PackLayoutTest : public ::testing::Test {
 protected:
  TempDir dir;

  struct Result {
    std::vector<uint8_t> bytes;
    ProgramStreamView view;
  };

  Result multiplexMade(MuxJob& mux, const TargetCase& target, double seconds = 2.0) {
    EXPECT_TRUE(makeVideoStream(target, mux.job.videoStreamName, seconds));
    EXPECT_TRUE(makeAudioStream(mux.job.audioStreamName, target.audioRate, seconds));
    EXPECT_TRUE(mux.multiplex()) << mux.transcript();
    return read(mux);
  }

  Result read(const MuxJob& mux) {
    Result result;
    result.bytes = readFileBytes(mux.job.programFileName);
    result.view = readProgramStream(result.bytes);
    EXPECT_EQ(result.view.error, "");
    EXPECT_TRUE(result.view.endCode);
    return result;
  }
};

TEST_F(PackLayoutTest, VideoCdPacksAndClock) {
  MuxJob mux(dir, kTargetVideoCd, true);
  const Result result = multiplexMade(mux, targetOf(kTargetVideoCd, true));
  const auto& packs = result.view.packs;
  ASSERT_GT(packs.size(), 10u);

  EXPECT_EQ(packs[0].scrBase, 36000u);  // 400 ms
  for (size_t i = 0; i < packs.size(); ++i) {
    SCOPED_TRACE("pack " + std::to_string(i));
    EXPECT_FALSE(packs[i].mpeg2);
    EXPECT_EQ(packs[i].muxRate, 3528u);
    if (i > 0) {
      EXPECT_EQ(packs[i].scrBase - packs[i - 1].scrBase, 1200u);  // 75 packs per second
    }
  }

  // Packs 0 and 1: padding with the video-only and the audio-only system header.
  ASSERT_TRUE(packs[0].systemHeader && packs[1].systemHeader);
  const auto& videoHeader = *packs[0].systemHeader;
  ASSERT_EQ(videoHeader.entries.size(), 1u);
  EXPECT_EQ(videoHeader.entries[0].streamId, kVideo);
  EXPECT_TRUE(videoHeader.entries[0].scaleKiB);
  EXPECT_EQ(videoHeader.entries[0].bufferSize, 46u);
  EXPECT_EQ(videoHeader.videoBound, 1u);
  EXPECT_EQ(videoHeader.audioBound, 0u);
  EXPECT_TRUE(videoHeader.csps && videoHeader.audioLock && videoHeader.videoLock);
  const auto& audioHeader = *packs[1].systemHeader;
  ASSERT_EQ(audioHeader.entries.size(), 1u);
  EXPECT_EQ(audioHeader.entries[0].streamId, kAudio);
  EXPECT_FALSE(audioHeader.entries[0].scaleKiB);
  EXPECT_EQ(audioHeader.entries[0].bufferSize, 32u);  // 4 KiB in 128-byte units
  for (int p = 0; p < 2; ++p) {
    ASSERT_EQ(packs[p].packets.size(), 1u);
    EXPECT_EQ(packs[p].packets[0].streamId, kPadding);
  }
  EXPECT_EQ(packs[0].size, 2324u);
  EXPECT_EQ(packs[1].size, 2304u);
  EXPECT_TRUE(hasPacket(packs[3], kAudio));

  size_t audioPacks = 0;
  for (size_t i = 2; i + 1 < packs.size(); ++i) {
    SCOPED_TRACE("pack " + std::to_string(i));
    const auto& pack = packs[i];
    ASSERT_FALSE(pack.packets.empty());
    const auto& packet = pack.packets[0];
    if (packet.streamId == kAudio) {
      ++audioPacks;
      EXPECT_EQ(pack.size, 2304u);
      if (packet.payloadSize == 2279) {
        EXPECT_EQ(packet.payloadOffset - packet.offset, 13u);
      }
    } else {
      EXPECT_EQ(pack.size, 2324u);
    }
    if (packet.streamId == kAudio || packet.streamId == kVideo) {
      EXPECT_TRUE(packet.hasStdBuffer);
    }
  }
  EXPECT_GT(audioPacks, 20u);
  EXPECT_TRUE(packs.back().endsWithEndCode);
  EXPECT_EQ(packs.back().size, 2324u);
}

TEST_F(PackLayoutTest, MpegOneFirstPackCarriesSystemHeaderAndPadding) {
  MuxJob mux(dir, kTargetMpeg1, true);
  const Result result = multiplexMade(mux, targetOf(kTargetMpeg1, true), 1.0);
  const auto& first = result.view.packs.at(0);
  EXPECT_EQ(first.size, 2048u);
  ASSERT_TRUE(first.systemHeader);
  EXPECT_EQ(first.systemHeader->size, 18u);
  ASSERT_EQ(first.systemHeader->entries.size(), 2u);
  EXPECT_EQ(first.systemHeader->entries[0].streamId, kVideo);
  EXPECT_EQ(first.systemHeader->entries[1].streamId, kAudio);
  ASSERT_EQ(first.packets.size(), 1u);
  EXPECT_EQ(first.packets[0].streamId, kPadding);
  EXPECT_EQ(first.packets[0].offset, 30u);
  EXPECT_EQ(first.packets[0].size, 2018u);
  for (const auto& pack : result.view.packs) EXPECT_EQ(pack.size, pack.endsWithEndCode ? 2052u : 2048u);
}

// The last packet of the video stream keeps its pack at 2048 bytes: a short room goes into
// the packet header as stuffing, a larger one into a padding packet behind it.
TEST_F(PackLayoutTest, EndOfVideoFillsWithStuffingOrPadding) {
  struct Case {
    size_t lastPayload;
    size_t headerBytes;
    size_t paddingBytes;
  };
  for (const Case& expected : {Case{2015, 21, 0}, Case{2000, 18, 18}}) {
    SCOPED_TRACE("last payload " + std::to_string(expected.lastPayload));
    MuxJob mux(dir, kTargetMpeg1, true);
    CraftedStream crafted;
    crafted.groups = {ibbpGroup(6, 1500), ibbpGroup(6, 1500)};
    const size_t size = craftVideoStream(crafted).size();
    const size_t wanted = (size / 2018 + 1) * 2018 + expected.lastPayload;
    crafted.groups.back().back().sliceBytes += wanted - size;
    writeFileBytes(mux.job.videoStreamName, craftVideoStream(crafted));
    ASSERT_TRUE(mux.multiplex(true, false)) << mux.transcript();
    const Result result = read(mux);
    const PackView& last = result.view.packs.back();
    ASSERT_FALSE(last.packets.empty());
    const PacketView& packet = last.packets[0];
    EXPECT_EQ(packet.streamId, kVideo);
    EXPECT_EQ(packet.payloadSize, expected.lastPayload);
    EXPECT_EQ(packet.payloadOffset - packet.offset, expected.headerBytes);
    if (expected.paddingBytes) {
      ASSERT_EQ(last.packets.size(), 2u);
      EXPECT_EQ(last.packets[1].streamId, kPadding);
      EXPECT_EQ(last.packets[1].size, expected.paddingBytes);
    } else {
      EXPECT_EQ(last.packets.size(), 1u);
    }
    EXPECT_EQ(last.size, 2048u + 4);  // and the end code
  }
}

TEST_F(PackLayoutTest, DvdNavigationPacksOpenEveryGroupAndOnlyIPicturesAreStamped) {
  MuxJob mux(dir, kTargetDvd, true);
  const Result result = multiplexMade(mux, targetOf(kTargetDvd, true));
  const auto& view = result.view;
  const StreamPayload video = collectPayload(result.bytes, view, kVideo);
  const auto pictures = picturesOf(video);
  const auto packOf = packIndexes(view);
  ASSERT_EQ(pictures.size(), 50u);

  size_t iPictures = 0;
  for (size_t n = 0; n < pictures.size(); ++n) {
    const auto& picture = pictures[n];
    if (picture.type != 1) continue;
    SCOPED_TRACE("I picture " + std::to_string(n));
    ++iPictures;
    EXPECT_EQ(video.packetStarts[picture.unitPacketIndex], picture.unitStart);  // begins its packet
    const size_t pack = packOf.at(video.packets[picture.unitPacketIndex]);
    const size_t previousVideoPack = n == 0 ? 0 : packOf.at(video.packets[picture.unitPacketIndex - 1]);
    bool navigation = false;
    for (size_t p = previousVideoPack; p < pack; ++p) navigation |= hasPacket(view.packs[p], kPrivate2);
    EXPECT_TRUE(navigation);
  }
  EXPECT_EQ(iPictures, 5u);

  // The time stamps of a packet belong to the first picture that starts in it.
  std::vector<int> firstType(video.packets.size(), 0);
  for (const auto& picture : pictures)
    if (firstType[picture.packetIndex] == 0) firstType[picture.packetIndex] = picture.type;
  for (size_t k = 0; k < video.packets.size(); ++k) {
    SCOPED_TRACE("video packet " + std::to_string(k));
    EXPECT_EQ(video.packets[k]->hasPts, firstType[k] == 1);
    EXPECT_EQ(video.packets[k]->hasDts, firstType[k] == 1);
  }

  size_t navigationPacks = 0;
  for (const auto& pack : view.packs) {
    if (!hasPacket(pack, kPrivate2)) continue;
    ++navigationPacks;
    EXPECT_EQ(pack.size, 2048u);
    ASSERT_TRUE(pack.systemHeader);
    EXPECT_EQ(pack.systemHeader->entries.size(), 4u);
    ASSERT_EQ(pack.packets.size(), 2u);
    EXPECT_EQ(pack.packets[0].size, 986u);
    EXPECT_EQ(pack.packets[1].size, 1024u);
  }
  EXPECT_EQ(navigationPacks, 5u);
  EXPECT_TRUE(hasPacket(view.packs[0], kPrivate2));
}

// With a variable rate the clock jumps ahead when the video is more than 0.5 s ahead of it, in
// whole pack times, but never past the next audio frame's time less 0.1 s by more than one pack
// time; audio goes out once its next frame is due within 0.1 s. A late video start (1.5 s)
// makes the video run ahead, with the audio on time or late as well.
TEST_F(PackLayoutTest, VariableRateClockJumpsStopShortOfTheNextAudio) {
  for (const int audioDelayMs : {180, 1500}) {
    SCOPED_TRACE("audio delay " + std::to_string(audioDelayMs));
    MuxJob mux(dir, kTargetDvd, true);
    mux.job.params.mux.videoStartDelayMs = 1500;
    mux.job.params.mux.audioStartDelayMs = audioDelayMs;
    const Result result = multiplexMade(mux, targetOf(kTargetDvd, true), 1.0);
    const auto& packs = result.view.packs;
    const double T = 27e6 / 615;  // 25200 * 50 / 2048 packs per second
    const auto scrTicks = [&](size_t i) { return packs[i].scrBase * 300.0 + packs[i].scrExtension; };
    const auto nextAudioPts = [&](size_t from) -> std::optional<double> {
      for (size_t i = from; i < packs.size(); ++i)
        if (const auto* audio = packs[i].firstPacket(kAudio); audio && audio->hasPts) return audio->pts * 300.0;
      return std::nullopt;
    };
    double largestStep = 0;
    for (size_t i = 1; i + 1 < packs.size(); ++i) {
      SCOPED_TRACE("pack " + std::to_string(i));
      const double steps = (scrTicks(i) - scrTicks(i - 1)) / T;
      EXPECT_NEAR(steps, std::round(steps), 0.01);
      largestStep = std::max(largestStep, steps);
      const auto audio = nextAudioPts(i);
      if (steps > 1.5 && audio) {
        EXPECT_LE(scrTicks(i), *audio - 2.7e6 + T + 300);
      }
    }
    EXPECT_GT(largestStep * T, 0.1 * 27e6);

    bool firstAudio = true;
    for (const auto& pack : packs) {
      const auto* audio = pack.firstPacket(kAudio);
      if (!audio || !audio->hasPts) continue;
      if (!firstAudio) {
        EXPECT_LT(audio->pts * 300.0 - pack.scrBase * 300.0, 2.7e6 + 300);
      }
      firstAudio = false;
    }
  }
}

std::array<uint8_t, 3> addressOfPack(size_t pack) {
  const auto bcd = [](size_t value) { return static_cast<uint8_t>(((value / 10) << 4) | (value % 10)); };
  return {bcd(pack / 4500), static_cast<uint8_t>(0x80 | bcd(pack % 4500 / 75)), static_cast<uint8_t>(0x80 | bcd(pack % 75))};
}

TEST_F(PackLayoutTest, SuperVcdPacketsAndScanInformation) {
  // Thirty groups of 15 small pictures: 18 s, enough for scan links of 12 groups both ways.
  MuxJob mux(dir, kTargetSuperVcd, true);
  CraftedStream crafted;
  crafted.mpeg2 = true;
  crafted.width = 480;
  crafted.groups.assign(30, ibbpGroup(15, 1000));
  writeFileBytes(mux.job.videoStreamName, craftVideoStream(crafted));
  ASSERT_TRUE(makeAudioStream(mux.job.audioStreamName, 44100, 18.0));
  ASSERT_TRUE(mux.multiplex()) << mux.transcript();
  const Result result = read(mux);
  const auto& view = result.view;
  for (const auto& pack : view.packs) {
    EXPECT_EQ(pack.size, 2324u);
    for (const auto& packet : pack.packets) {
      if (packet.streamId != kVideo && packet.streamId != kAudio) continue;
      EXPECT_EQ(packet.pesFlags1, 0x81);
      EXPECT_TRUE(packet.hasStdBuffer);
    }
  }

  const StreamPayload video = collectPayload(result.bytes, view, kVideo);
  const auto pictures = picturesOf(video);
  const auto packOf = packIndexes(view);
  std::vector<size_t> iPicturePacks;
  for (const auto& picture : pictures) {
    if (picture.type != 1) continue;
    EXPECT_EQ(video.packetStarts[picture.unitPacketIndex], picture.unitStart);
    iPicturePacks.push_back(packOf.at(video.packets[picture.unitPacketIndex]));
  }
  ASSERT_EQ(iPicturePacks.size(), 30u);

  // Each I picture carries a filled scan-information block: previous, next, about seven
  // seconds back and forward (at 25 pictures/s in groups of 15: 12 I pictures away).
  const std::vector<uint8_t> tag = {0x00, 0x00, 0x01, 0xB2, 0x10, 0x0E};
  std::vector<size_t> blocks;
  for (auto at = std::search(result.bytes.begin(), result.bytes.end(), tag.begin(), tag.end());
       at != result.bytes.end(); at = std::search(at + 1, result.bytes.end(), tag.begin(), tag.end()))
    blocks.push_back(static_cast<size_t>(at - result.bytes.begin()) + tag.size());
  ASSERT_EQ(blocks.size(), iPicturePacks.size());
  const size_t count = iPicturePacks.size();
  for (size_t k = 0; k < count; ++k) {
    SCOPED_TRACE("I picture " + std::to_string(k));
    const std::array<uint8_t, 3> none = {0xFF, 0xFF, 0xFF};
    const std::array<std::array<uint8_t, 3>, 4> expected = {
        k == 0 ? none : addressOfPack(iPicturePacks[k - 1]),
        k + 1 == count ? none : addressOfPack(iPicturePacks[k + 1]),
        addressOfPack(iPicturePacks[k >= 12 ? k - 12 : 0]),
        addressOfPack(iPicturePacks[k + 12 + 1 < count ? k + 12 : count - 1]),
    };
    for (size_t a = 0; a < 4; ++a)
      for (size_t b = 0; b < 3; ++b) EXPECT_EQ(result.bytes[blocks[k] + 3 * a + b], expected[a][b]) << a;
  }
}

// A program stream of one stream only: every pack has the size of that stream's packs, and
// ffmpeg decodes it whole.
TEST_F(PackLayoutTest, OneStreamProgramsKeepTheirPackSizes) {
  for (const TargetCase& target : allTargets()) {
    if (!target.pal) continue;
    for (const bool video : {true, false}) {
      SCOPED_TRACE(caseName(target) + (video ? " video" : " audio"));
      MuxJob mux(dir, target.target, target.pal);
      if (video) {
        ASSERT_TRUE(makeVideoStream(target, mux.job.videoStreamName, 0.5));
      } else {
        ASSERT_TRUE(makeAudioStream(mux.job.audioStreamName, target.audioRate, 0.5));
      }
      ASSERT_TRUE(mux.multiplex(video, !video)) << mux.transcript();
      const Result result = read(mux);
      const size_t sector = static_cast<size_t>(mux.job.params.mux.sectorSize);
      const size_t audioPack = target.target == kTargetVideoCd ? 2304 : sector;
      for (const auto& pack : result.view.packs) {
        const bool endPack = pack.endsWithEndCode && target.target != kTargetVideoCd &&
                             target.target != kTargetSuperVcd && target.target != kTargetDvd;
        const bool navigation = hasPacket(pack, kPrivate2);
        const size_t expected = video || navigation || pack.endsWithEndCode ? sector : audioPack;
        EXPECT_EQ(pack.size, endPack ? expected + 4 : expected);
      }
      const auto decoded = runCommand("ffmpeg -v error -xerror -i " + shellQuote(mux.job.programFileName) + " -f null -");
      EXPECT_EQ(decoded.exitCode, 0) << decoded.output;
    }
  }
}

}  // namespace
}  // namespace quorlane::test
