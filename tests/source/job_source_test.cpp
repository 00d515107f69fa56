/*
 * Runs the job source and the frame grabber on files made with ffmpeg and compares what they
 * deliver with ffmpeg's own decode. JobSourceTest gives each test a temporary directory, video
 * settings preset to the PAL code, and one JobSource that is reopened per case. Calls follow the
 * order openInput, then fillRequest or openStreams, then beginJob, fetches by output frame number,
 * and endJob. Pictures are compared bottom row first with zero fourth bytes, sound as 16-bit
 * samples, and YUV planes to within one step of the video-range value; some AVI files are
 * assembled byte by byte to get headers ffmpeg would not write.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/job/presets.h"
#include "engine/job/target_format.h"
#include "engine/source/frame_grabber.h"
#include "engine/source/frame_rate_map.h"
#include "engine/source/job_source.h"
#include "tests/fixtures/riff_writer.h"
#include "tests/source/video_range.h"
#include "tests/support/ffmpeg_inputs.h"

namespace quorlane {
namespace {

using Frames = std::vector<std::vector<uint8_t>>;

// Every frame of a file decoded by ffmpeg to 32-bit BGR0, turned bottom row first.
Frames ffmpegFrames(const std::string& path, int32_t width, int32_t height) {
  test::TempDir dir;
  const std::string raw = dir.file("frames.raw");
  // bgr0 yields 4 bytes per pixel, blue, green, red and an unused byte, which is the layout the
  // sources deliver.
  EXPECT_EQ(test::runFfmpeg("-i " + test::shellQuote(path) + " -f rawvideo -pix_fmt bgr0 " + test::shellQuote(raw))
                .exitCode,
            0);
  const std::vector<uint8_t> bytes = test::readFileBytes(raw);
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  const size_t frameBytes = rowBytes * height;
  Frames frames;
  // Only whole frames are taken; a trailing partial frame is dropped.
  for (size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
    std::vector<uint8_t> frame(frameBytes);
    for (int32_t row = 0; row < height; ++row)
      std::memcpy(frame.data() + row * rowBytes, bytes.data() + at + (height - 1 - row) * rowBytes, rowBytes);
    for (size_t i = 3; i < frame.size(); i += 4) frame[i] = 0;  // ffmpeg fills the unused byte
    frames.push_back(std::move(frame));
  }
  return frames;
}

// Returns an empty vector when no pixels come back, so a failed fetch fails the later comparison
// instead of reading through null.
std::vector<uint8_t> fetched(JobSource& source, int32_t outputFrame, size_t bytes) {
  SourceFrame frame;
  EXPECT_EQ(source.fetchFrame(outputFrame, frame), kSourceOk) << outputFrame;
  if (frame.pixels == nullptr) return {};
  return std::vector<uint8_t>(frame.pixels, frame.pixels + bytes);
}

class JobSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORLANE_REQUIRE_TOOLS("ffmpeg");
    video.frame_rate_code = 3;  // the PAL presets' code
    video.frameRate = 25.0;
  }
  std::string makeAvi(const std::string& name, const std::string& arguments) {
    return test::makeWithFfmpeg(dir, name, arguments);
  }
  // Builds a 16x16 test pattern at the given rate and frame count, stored as uncompressed 24-bit
  // BGR unless another codec is passed.
  std::string makeVideo(const std::string& name, const std::string& rate, int frames,
                        const std::string& format = "-c:v rawvideo -pix_fmt bgr24") {
    return makeAvi(name, "-f lavfi -i testsrc2=size=16x16:rate=" + rate + " -frames:v " + std::to_string(frames) +
                             " " + format);
  }

  test::TempDir dir;
  VideoSettings video;
  JobSource source;
};

// A file's frame rate, the code openInput should set, and how many times each source frame is
// repeated.
struct RateCase {
  const char* rate;
  int32_t code;
  double factor;
};

TEST_F(JobSourceTest, FrameRateCodeAndRepeatedFramesFromTheFile) {
  // 12.5 fps doubled gives 25 and keeps code 3; 10 * 3, 15 * 2 and 20 * 1.5 all give 30 and share
  // code 5; 50 stays at factor 1.
  const std::vector<RateCase> cases = {
      {"25", 3, 1.0}, {"30000/1001", 4, 1.0}, {"24000/1001", 1, 1.0}, {"25/2", 3, 2.0},
      {"10", 5, 3.0}, {"15", 5, 2.0},         {"20", 5, 1.5},         {"50", 3, 1.0},
  };
  constexpr int kFrames = 6;
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.rate);
    const std::string path = makeVideo("rate.avi", c.rate, kFrames);
    video.frame_rate_code = 3;  // the preset's code, kept at 30.5 fps and above
    video.frameRate = 25.0;
    // openInput writes the code and rate back into video, which is why both are reset before each
    // case.
    ASSERT_TRUE(source.openInput(path, video));
    EXPECT_EQ(video.frame_rate_code, c.code);
    EXPECT_EQ(video.frameRate, frameRateOfCode(c.code));
    EXPECT_DOUBLE_EQ(source.repeatFactor(), c.factor);

    EncodeRequest request;
    source.fillRequest(request);
    // Worked example: 6 frames at factor 1.5 give 9 output frames, so lastFrame is 8.
    const auto count = static_cast<int32_t>(kFrames * c.factor);
    EXPECT_EQ(request.lastFrame, count - 1);
    EXPECT_EQ(request.hasVideo, 1);

    // Output frame n shows source frame trunc(n / factor), bottom row first like ffmpeg's frames.
    const Frames expected = ffmpegFrames(path, 16, 16);
    ASSERT_EQ(expected.size(), static_cast<size_t>(kFrames));
    ASSERT_TRUE(source.openStreams());
    source.beginJob();
    for (int32_t n = 0; n < count; ++n)
      EXPECT_TRUE(fetched(source, n, 16 * 16 * 4) == expected[static_cast<size_t>(n / c.factor)]) << n;
    source.endJob();
  }
}

TEST_F(JobSourceTest, PalettedRgb555AndRgbFramesThroughTheirTables) {
  struct DepthCase {
    const char* pixelFormat;
    uint8_t mask;  // ffmpeg widens 5-bit values with their high bits; the sources keep them zero
  };
  for (const DepthCase& c : std::vector<DepthCase>{{"pal8", 0xFF}, {"rgb555le", 0xF8}, {"bgr24", 0xFF}}) {
    SCOPED_TRACE(c.pixelFormat);
    const std::string path = makeAvi(std::string(c.pixelFormat) + ".avi",
                                     "-f lavfi -i testsrc2=size=24x18:rate=25 -frames:v 4 -c:v rawvideo -pix_fmt " +
                                         std::string(c.pixelFormat));
    ASSERT_TRUE(source.openInput(path, video));
    // These uncompressed depths are read without the frame grabber.
    EXPECT_FALSE(source.usesFrameGrabber());
    Frames expected = ffmpegFrames(path, 24, 18);
    ASSERT_EQ(expected.size(), 4u);
    ASSERT_TRUE(source.openStreams());
    source.beginJob();
    for (int32_t n = 0; n < 4; ++n) {
      // Fourth bytes are forced to 0, and for rgb555le each channel loses its low 3 bits, e.g.
      // 0xFF becomes 0xF8.
      for (size_t i = 0; i < expected[n].size(); ++i) expected[n][i] &= (i % 4 == 3) ? 0 : c.mask;
      EXPECT_TRUE(fetched(source, n, expected[n].size()) == expected[n]) << n;
    }
    source.endJob();
  }
}

// A one-frame file is refused while a two-frame one opens; 200 bytes of 'a' are not a media file
// and are refused too.
TEST_F(JobSourceTest, SingleFrameFileIsRefused) {
  EXPECT_FALSE(source.openInput(makeVideo("one.avi", "25", 1), video));
  EXPECT_TRUE(source.openInput(makeVideo("two.avi", "25", 2), video));
  const std::string text = dir.file("text.avi");
  test::writeFileBytes(text, std::vector<uint8_t>(200, 'a'));
  EXPECT_FALSE(source.openInput(text, video));
}

struct AudioCase {
  const char* name;
  int sampleRate;
  const char* codec;
  int channels;
  int32_t deliveredRate;  // 0: no audio
};

TEST_F(JobSourceTest, AudioIsWidenedAndBroughtToAnMpegRate) {
  // Worked examples: 22050 and 22040 Hz are delivered at 44100, 11025 at 44100, 16000 at 32000 and
  // 24000 at 48000, each by repeating sample frames; 96000 Hz leaves the request with no audio.
  const std::vector<AudioCase> cases = {
      {"22050 Hz 8-bit mono", 22050, "pcm_u8", 1, 44100}, {"11025 Hz", 11025, "pcm_s16le", 2, 44100},
      {"16000 Hz", 16000, "pcm_s16le", 1, 32000},        {"24000 Hz", 24000, "pcm_s16le", 2, 48000},
      {"96000 Hz", 96000, "pcm_s16le", 2, 0},            {"22040 Hz", 22040, "pcm_s16le", 1, 44100},
      {"48000 Hz 8-bit stereo", 48000, "pcm_u8", 2, 48000},
  };
  for (const AudioCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path =
        makeAvi("audio.avi", "-f lavfi -i testsrc2=size=16x16:rate=25 -f lavfi -i sine=frequency=500:sample_rate=" +
                                 std::to_string(c.sampleRate) + " -t 0.4 -ac " + std::to_string(c.channels) +
                                 " -c:v rawvideo -pix_fmt bgr24 -c:a " + c.codec);
    ASSERT_TRUE(source.openInput(path, video));
    EncodeRequest request;
    source.fillRequest(request);
    if (c.deliveredRate == 0) {
      EXPECT_EQ(request.hasAudio, 0);
      continue;
    }
    ASSERT_EQ(request.hasAudio, 1);
    EXPECT_EQ(request.audioSampleRate, c.deliveredRate);
    EXPECT_EQ(request.audioBitsPerSample, 16);
    // Output is 16-bit either way, so 8-bit input is widened; stereo follows the channel count.
    EXPECT_EQ(request.audioStereo, c.channels == 2 ? 1 : 0);

    // The delivered samples are ffmpeg's 16-bit decode with every sample frame repeated.
    test::TempDir decoded;
    const std::string raw = decoded.file("audio.raw");
    ASSERT_EQ(test::runFfmpeg("-i " + test::shellQuote(path) + " -f s16le -acodec pcm_s16le " + test::shellQuote(raw))
                  .exitCode,
              0);
    const std::vector<uint8_t> pcm = test::readFileBytes(raw);
    // One sample frame is 2 bytes per channel.
    const size_t frameBytes = 2 * static_cast<size_t>(c.channels);
    // The number of copies of each decoded sample frame, e.g. 2 when 22050 Hz is delivered at
    // 44100.
    const int multiplier = source.rateMultiplier();
    std::vector<uint8_t> expected;
    for (size_t at = 0; at + frameBytes <= pcm.size(); at += frameBytes)
      for (int copy = 0; copy < multiplier; ++copy) expected.insert(expected.end(), pcm.begin() + at, pcm.begin() + at + frameBytes);

    ASSERT_TRUE(source.openStreams());
    source.beginJob();
    std::vector<uint8_t> delivered;
    // One block per output frame up to lastFrame inclusive, each covering exactly one frame.
    for (int32_t n = 0; n <= request.lastFrame; ++n) {
      SampleBlock block;
      ASSERT_EQ(source.fetchSamples(n, block), kSourceOk) << n;
      EXPECT_EQ(block.framesCovered, 1);
      delivered.insert(delivered.end(), block.data, block.data + block.byteCount);
    }
    source.endJob();
    // Whole blocks of floor(rate / 25) samples: at most one block short of the file's audio.
    const size_t blockBytes = static_cast<size_t>(source.samplesPerFrame()) * frameBytes * multiplier;
    ASSERT_LE(delivered.size(), expected.size());
    EXPECT_LT(expected.size() - delivered.size(), blockBytes);
    // The delivered bytes must be an exact prefix of the expected ones.
    EXPECT_TRUE(std::equal(delivered.begin(), delivered.end(), expected.begin()));
  }
}

// A block of audio per video frame is sized from the file's frame rate: a damaged rate must not
// make the source allocate gigabytes or overflow the block size; the input then has no audio.
TEST(JobSourceAudioBlocks, BlocksOfADamagedFrameRateLeaveTheInputWithoutAudio) {
  struct Case {
    uint32_t rate;
    uint32_t scale;
    bool audio;
  };
  // rate / scale is frames per second. At 1/1000, one frame's block at 44100 Hz would be
  // 44,100,000 sample frames (about 176 MB). At 441/10,000,000 it would be 1,000,000,000 sample
  // frames of 4 bytes, more than 32 bits can count. Both must leave audio off while video stays
  // ready.
  const std::vector<Case> cases = {{1, 1, true}, {1, 1000, false}, {441, 10'000'000, false}};
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.scale));
    test::AviLayout layout;
    test::AviStreamDescription pictures;
    pictures.format = test::bitmapFormat(16, 16, 24);
    pictures.rate = c.rate;
    pictures.scale = c.scale;
    test::AviStreamDescription sound;
    sound.type = "auds";
    // scale 4 with rate 44100 * 4 gives 44100 sample frames a second of 4 bytes each, matching the
    // 16-bit stereo wave format.
    sound.scale = 4;
    sound.rate = 44100 * 4;
    sound.sampleSize = 4;
    sound.format = test::waveFormat(1, 2, 44100, 176400, 4, 16);
    layout.streams = {pictures, sound};
    for (int frame = 0; frame < 2; ++frame) {
      // Each picture is 16x16 at 24 bits filled with 0x40, followed by 4000 zero bytes of sound.
      layout.chunks.push_back({0, std::vector<uint8_t>(16 * 16 * 3, 0x40), true, "db", ""});
      layout.chunks.push_back({1, std::vector<uint8_t>(4000, 0), true, "wb", ""});
    }
    const std::string path = dir.file("rate.avi");
    test::writeFileBytes(path, test::buildAvi(layout).bytes);

    JobSource source;
    VideoSettings video;
    ASSERT_TRUE(source.openInput(path, video));
    EXPECT_TRUE(source.videoReady());
    EXPECT_EQ(source.audioReady(), c.audio);
  }
}

// An AVI whose MPEG Layer-3 audio keeps the Xing/Info header frame at its start (ffmpeg drops it
// when it muxes MP3 into AVI, so the file is put together here): 25 fps video, constant-rate
// audio stored as a byte stream.
std::vector<uint8_t> aviWithLayer3(const std::vector<uint8_t>& mp3, uint32_t bytesPerSecond, uint16_t frameBytes) {
  test::AviLayout layout;
  layout.width = 16;
  layout.height = 16;
  test::AviStreamDescription video;
  video.format = test::bitmapFormat(16, 16, 24);
  video.frameRight = 16;
  video.frameBottom = 16;
  test::AviStreamDescription audio;
  audio.type = "auds";
  audio.handler = std::string(4, '\0');
  audio.rate = bytesPerSecond;
  // A sample size of 1 with the rate in bytes per second stores the audio as a byte stream.
  audio.sampleSize = 1;
  audio.length = static_cast<int64_t>(mp3.size());
  std::vector<uint8_t> layer3;  // MPEGLAYER3WAVEFORMAT: id, flags, block size, frames per block, delay
  test::append16(layer3, 1);
  test::append32(layer3, 2);
  test::append16(layer3, frameBytes);
  test::append16(layer3, 1);
  test::append16(layer3, 1393);
  audio.format = test::waveFormat(0x55, 2, 44100, bytesPerSecond, 1, 0, layer3);
  layout.streams = {video, audio};

  constexpr size_t kAudioChunk = 4000;
  size_t audioAt = 0;
  // Audio chunks of at most 4000 bytes follow every second picture, and whatever remains is
  // appended after the last picture.
  for (int frame = 0; frame < 25; ++frame) {
    layout.chunks.push_back({0, std::vector<uint8_t>(16 * 16 * 3, static_cast<uint8_t>(frame * 9)), true, "db", ""});
    if (frame % 2 == 0 && audioAt < mp3.size()) {
      const size_t n = std::min(kAudioChunk, mp3.size() - audioAt);
      layout.chunks.push_back({1, std::vector<uint8_t>(mp3.begin() + audioAt, mp3.begin() + audioAt + n), true,
                               "wb", ""});
      audioAt += n;
    }
  }
  while (audioAt < mp3.size()) {
    const size_t n = std::min(kAudioChunk, mp3.size() - audioAt);
    layout.chunks.push_back({1, std::vector<uint8_t>(mp3.begin() + audioAt, mp3.begin() + audioAt + n), true, "wb", ""});
    audioAt += n;
  }
  return test::buildAvi(layout).bytes;
}

TEST_F(JobSourceTest, Layer3AudioIsDecodedPastALeadingInfoFrame) {
  QUORLANE_REQUIRE_TOOLS("mpg123");
  // At 320 kbit/s the first block (44100 / 25 bytes) holds the header frame and less than one
  // audio frame; at 128 kbit/s it holds several.
  for (const int kbps : {128, 320}) {
    SCOPED_TRACE(kbps);
    const std::string mp3 = dir.file("tone.mp3");
    ASSERT_EQ(test::runFfmpeg("-f lavfi -i sine=frequency=300:sample_rate=44100 -t 1 -ac 2 -c:a libmp3lame -b:a " +
                              std::to_string(kbps) + "k -id3v2_version 0 -write_id3v1 0 " + test::shellQuote(mp3))
                  .exitCode,
              0);
    const std::vector<uint8_t> bytes = test::readFileBytes(mp3);
    const std::string avi = dir.file("layer3.avi");
    // Bytes per second is kbps * 1000 / 8, e.g. 40000 at 320 kbit/s; the block size is 144 *
    // bitrate / 44100 in integer division, so 1044 at 320 and 417 at 128.
    test::writeFileBytes(avi, aviWithLayer3(bytes, static_cast<uint32_t>(kbps * 1000 / 8),
                                            static_cast<uint16_t>(144 * kbps * 1000 / 44100)));

    ASSERT_TRUE(source.openInput(avi, video));
    ASSERT_TRUE(source.audioReady());
    EXPECT_TRUE(source.layer3());
    EncodeRequest request;
    source.fillRequest(request);
    EXPECT_EQ(request.audioSampleRate, 44100);
    EXPECT_EQ(request.audioBitsPerSample, 16);
    EXPECT_EQ(request.audioStereo, 1);

    ASSERT_TRUE(source.openStreams());
    source.beginJob();
    std::vector<uint8_t> delivered;
    int32_t result = kSourceOk;
    // Fetching stops at the first result other than kSourceOk, with a cap of 1000 output frames;
    // the last result must be kSourceNoMoreAudio, so the audio must end before the cap.
    for (int32_t n = 0; n < 1000 && result == kSourceOk; ++n) {
      SampleBlock block;
      result = source.fetchSamples(n, block);
      if (n == 0) {
        EXPECT_EQ(result, kSourceOk) << "the first call delivers audio";
      }
      if (result == kSourceOk) delivered.insert(delivered.end(), block.data, block.data + block.byteCount);
    }
    source.endJob();
    EXPECT_EQ(result, kSourceNoMoreAudio);

    const std::string raw = dir.file("tone.raw");
    // mpg123's decode with gapless trimming turned off is the reference, matched in both length
    // and content.
    ASSERT_EQ(test::runCommand("mpg123 -q --no-gapless -s " + test::shellQuote(mp3) + " > " + test::shellQuote(raw))
                  .exitCode,
              0);
    const std::vector<uint8_t> expected = test::readFileBytes(raw);
    EXPECT_EQ(delivered.size(), expected.size());
    EXPECT_TRUE(delivered == expected);
  }
}

// A preview sink: isVisible reports the flag, and show counts frames and checks that they arrive
// bottom row first with 4 bytes per pixel of pitch.
struct Shown {
  int frames = 0;
  bool visible = true;
  int32_t width = 0;
  static uint8_t isVisible(intptr_t context) { return reinterpret_cast<Shown*>(context)->visible; }
  static void show(intptr_t context, const uint8_t*, int32_t width, int32_t, int32_t pitch, uint8_t bottomUp) {
    auto* shown = reinterpret_cast<Shown*>(context);
    ++shown->frames;
    shown->width = width;
    EXPECT_EQ(pitch, width * 4);
    EXPECT_EQ(bottomUp, 1);
  }
};

// Three fetches must reach show three times when visible and never when hidden.
TEST_F(JobSourceTest, FramesGoToAVisiblePreviewOnly) {
  const std::string path = makeVideo("preview.avi", "25", 3);
  for (const bool visible : {true, false}) {
    Shown shown;
    shown.visible = visible;
    const QuorlanePreviewSink sink{reinterpret_cast<intptr_t>(&shown), Shown::isVisible, Shown::show};
    ASSERT_TRUE(source.openInput(path, video));
    source.setPreview(&sink);
    ASSERT_TRUE(source.openStreams());
    source.beginJob();
    SourceFrame frame;
    for (int32_t n = 0; n < 3; ++n) ASSERT_EQ(source.fetchFrame(n, frame), kSourceOk);
    source.endJob();
    EXPECT_EQ(shown.frames, visible ? 3 : 0);
    if (visible) {
      EXPECT_EQ(shown.width, 16);
    }
    // The sink lives only for this iteration, so it is detached before shown goes out of scope.
    source.setPreview(nullptr);
  }
}

// An AVI whose pictures decode to YUV offers them as planes: output frame n is source frame
// trunc(n / factor), brought to the video range, its chroma kept where it is (centred); RGB
// pictures are not offered.
TEST_F(JobSourceTest, YuvPicturesAreOfferedAsPlanes) {
  constexpr int32_t kWidth = 32, kHeight = 16, kFrames = 4;
  const struct {
    const char* name;
    const char* format;
    bool offered;
  } cases[] = {{"Motion JPEG", "-c:v mjpeg -pix_fmt yuvj420p", true}, {"RGB", "-c:v rawvideo -pix_fmt bgr24", false}};
  for (const auto& k : cases) {
    const std::string path = makeAvi(std::string(k.name) + ".avi", "-f lavfi -i testsrc2=size=32x16:rate=25/2 -frames:v " +
                                                                       std::to_string(kFrames) + " " + k.format);
    ASSERT_TRUE(source.openInput(path, video)) << k.name;
    // 12.5 fps is doubled to reach 25, so output frame n shows source frame n / 2.
    ASSERT_DOUBLE_EQ(source.repeatFactor(), 2.0);
    ASSERT_TRUE(source.openStreams());
    source.beginJob();
    EXPECT_EQ(source.offerPlanes(ChromaSiting::Centred), k.offered) << k.name;
    if (!k.offered) {
      SourcePlanes planes;
      // When planes are refused, fetchPlanes must fail rather than serve anything.
      EXPECT_EQ(source.fetchPlanes(0, planes), kSourceFailed);
      source.endJob();
      continue;
    }
    const std::string raw = dir.file("decoded.yuv");
    // ffmpeg's full-range decode is the reference; each served sample must be one of the two
    // nearest steps to that value mapped into the video range.
    ASSERT_EQ(test::runFfmpeg("-i " + test::shellQuote(path) + " -f rawvideo -pix_fmt yuvj420p " + test::shellQuote(raw))
                  .exitCode,
              0);
    const std::vector<uint8_t> decoded = test::readFileBytes(raw);
    constexpr size_t kLuma = kWidth * kHeight, kFrameBytes = kLuma * 3 / 2;
    // Each frame is 32*16 luma plus two 16*8 chroma planes, 768 bytes, so 4 frames take 3072.
    ASSERT_EQ(decoded.size(), kFrames * kFrameBytes);
    for (int32_t n = 0; n < 2 * kFrames; ++n) {
      SourcePlanes planes;
      ASSERT_EQ(source.fetchPlanes(n, planes), kSourceOk) << n;
      const uint8_t* full = decoded.data() + static_cast<size_t>(n / 2) * kFrameBytes;
      for (int c = 0; c < 3; ++c) {
        const int32_t width = c == 0 ? kWidth : kWidth / 2, height = c == 0 ? kHeight : kHeight / 2;
        // Cb starts at byte 512 of a frame and Cr at 640.
        const uint8_t* plane = full + (c == 0 ? 0 : kLuma + (c - 1) * kLuma / 4);
        for (int32_t y = 0; y < height; ++y) {
          for (int32_t x = 0; x < width; ++x) {
            const int full = plane[y * width + x];
            // Rows of the served planes are addressed through their pitch, not their width.
            const int served = planes.data[c][y * planes.pitch[c] + x];
            ASSERT_TRUE(test::nearestSteps(served, c == 0 ? test::videoRangeLuma(full) : test::videoRangeChroma(full)))
                << "frame " << n << ", plane " << c << " at " << x << "," << y << ": " << served << " from " << full;
          }
        }
      }
    }
    source.endJob();
  }
}

// The grabber decodes what the platform's media streaming plays, in sequence, bottom row first.
TEST(FrameGrabberTest, DeliversFramesInSequenceBottomRowFirst) {
  QUORLANE_REQUIRE_TOOLS("ffmpeg");
  test::TempDir dir;
  const std::string path = dir.file("lossless.mkv");
  ASSERT_EQ(test::runFfmpeg("-f lavfi -i testsrc2=size=40x30:rate=25 -frames:v 5 -c:v ffv1 -pix_fmt bgr0 " +
                            test::shellQuote(path))
                .exitCode,
            0);
  const Frames expected = ffmpegFrames(path, 40, 30);
  ASSERT_EQ(expected.size(), 5u);

  FrameGrabber grabber;
  ASSERT_TRUE(grabber.open(path));
  EXPECT_EQ(grabber.width(), 40);
  EXPECT_EQ(grabber.height(), 30);
  std::vector<uint8_t> buffer(40 * 30 * 4);
  for (size_t n = 0; n < expected.size(); ++n) {
    // framesFetched counts fetchNext calls, including the last one that finds no frame: 5 frames
    // plus one failed call give 6.
    EXPECT_EQ(grabber.framesFetched(), static_cast<int64_t>(n));
    ASSERT_TRUE(grabber.fetchNext(buffer.data()));
    EXPECT_TRUE(buffer == expected[n]) << n;
    std::fill(buffer.begin(), buffer.end(), 0);
    // copyCurrent repeats the last fetched frame without advancing; zeroing the buffer first makes
    // a copy that writes nothing fail.
    ASSERT_TRUE(grabber.copyCurrent(buffer.data()));
    EXPECT_TRUE(buffer == expected[n]) << "repeated " << n;
  }
  EXPECT_FALSE(grabber.fetchNext(buffer.data()));
  EXPECT_EQ(grabber.framesFetched(), 6);
  // A missing file fails to open.
  EXPECT_FALSE(grabber.open(dir.file("missing.mkv")));
}

// Full-range YUV is read as full range whether its pixel format or only its frames say so: the
// grabber's pictures stay close to ffmpeg's own conversion.
TEST(FrameGrabberTest, FullRangeYuvKeepsItsLevels) {
  QUORLANE_REQUIRE_TOOLS("ffmpeg");
  test::TempDir dir;
  for (const std::string range : {"pc", "tv"}) {
    SCOPED_TRACE(range);
    const std::string path = test::makeWithFfmpeg(
        dir, range + ".mkv", "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 3 -c:v ffv1 -pix_fmt yuv420p -color_range " + range);
    const Frames expected = ffmpegFrames(path, 64, 48);
    ASSERT_EQ(expected.size(), 3u);
    FrameGrabber grabber;
    ASSERT_TRUE(grabber.open(path));
    std::vector<uint8_t> buffer(64 * 48 * 4);
    for (const auto& frame : expected) {
      ASSERT_TRUE(grabber.fetchNext(buffer.data()));
      double difference = 0;
      for (size_t i = 0; i < buffer.size(); ++i) difference += std::abs(buffer[i] - frame[i]);
      // The mean absolute difference per byte must stay under 2, for the pc range as well as the
      // tv range set by -color_range.
      EXPECT_LT(difference / buffer.size(), 2.0);
    }
  }
}

}  // namespace
}  // namespace quorlane
