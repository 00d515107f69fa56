// Our output, pinned: whole jobs (video, audio and program stream) over inputs computed here with
// integer arithmetic only give the bytes recorded below, with one thread or more threads than cores
// and at every kernel level the processor runs. A change meant to make the converter faster must
// leave every hash as it is; a change of the output shows here as the hashes it moves.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/job/job_driver.h"
#include "engine/video/worker_pool.h"
#include "platform/cpu_features.h"
#include "tests/audio/audio_test_support.h"
#include "tests/video/stage_runner.h"
#include "tests/video/synthetic_pictures.h"

namespace quorlane {
namespace {

// A 128x96 picture over 32 frames keeps each job short, since every case runs once per kernel
// level and twice per level (one thread and many).
constexpr int32_t kWidth = 128;
constexpr int32_t kHeight = 96;
constexpr int32_t kFrames = 32;

// Mixes the bits of a 32-bit value with xor-shifts and odd multipliers so that neighbouring inputs
// give unrelated outputs; it uses only unsigned 32-bit arithmetic, so every platform and compiler
// gives the same numbers.
uint32_t mix(uint32_t a) {
  a ^= a >> 16;
  a *= 0x7feb352du;
  a ^= a >> 15;
  a *= 0x846ca68bu;
  a ^= a >> 16;
  return a;
}

// A smooth texture: random levels on a grid of 8-pixel cells, blended bilinearly.
int32_t texture(int32_t x, int32_t y, uint32_t seed) {
  // Splits each coordinate into an 8-pixel cell index and the offset inside it: x = 19 gives cx =
  // 2 and fx = 3.
  const int32_t cx = x >> 3, cy = y >> 3, fx = x & 7, fy = y & 7;
  // Each cell corner gets a level from 0 to 255 from its coordinates and the seed, so each seed
  // gives its own texture.
  auto cell = [seed](int32_t i, int32_t j) {
    return static_cast<int32_t>(
        mix(static_cast<uint32_t>(i) * 73856093u ^ static_cast<uint32_t>(j) * 19349663u ^ seed) & 255);
  };
  // The four weights always sum to 64, so the result stays within 0..255; with fx = 3 and fy = 0
  // it is (40 * cell(2, cy) + 24 * cell(3, cy)) / 64, truncated.
  return (cell(cx, cy) * (8 - fx) * (8 - fy) + cell(cx + 1, cy) * fx * (8 - fy) + cell(cx, cy + 1) * (8 - fx) * fy +
          cell(cx + 1, cy + 1) * fx * fy) /
         64;
}

uint8_t clampByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// A backdrop panning right and down, a square crossing it up and to the left, and grain that
// changes every frame.
test::ScriptedFrameSource::Rgb movingPicture(int32_t frame, int32_t x, int32_t y) {
  // The square covers x from 40 - 3*frame to 71 - 3*frame and y from 6 + 2*frame to 37 + 2*frame;
  // at frame 0 that is x 40..71, y 6..37.
  const int32_t sx = x - 40 + 3 * frame, sy = y - 30 - 2 * frame;
  const bool inSquare = sx >= 0 && sx < 32 && sy >= -24 && sy < 8;
  // Inside the square the texture is read at square-local coordinates, so it travels with the
  // square; outside it, the backdrop is read shifted by 2*frame across and frame down.
  const int32_t bx = inSquare ? sx : x + 2 * frame, by = inSquare ? sy : y + frame;
  // Different seed bases keep the square's texture distinct from the backdrop's, and the +1, +2,
  // +3 below give each colour channel its own texture.
  const uint32_t layer = inSquare ? 1000u : 0u;
  // The grain input is the pixel's index over all frames, at most 32*96*128 = 393216, so each
  // pixel of each frame gets its own value without overflow.
  const uint32_t grain = mix(static_cast<uint32_t>((frame * kHeight + y) * kWidth + x) ^ 0x5eedu);
  // Takes 4 bits from the grain and centres them to -8..7; the three channels use bits 0-3, 4-7
  // and 8-11.
  auto noise = [grain](int shift) { return static_cast<int32_t>((grain >> shift) & 15) - 8; };
  return {clampByte(texture(bx, by, layer + 1) + noise(0)), clampByte(texture(bx, by, layer + 2) + noise(4)),
          clampByte(texture(bx, by, layer + 3) + noise(8))};
}

// Stereo 16-bit sound: two triangle waves of different pitch with noise.
std::vector<int16_t> soundTrack(int32_t samples) {
  // Interleaved stereo: left at even indices, right at odd.
  std::vector<int16_t> pcm(static_cast<size_t>(samples) * 2);
  // A fixed seed gives the same sound on every run, which the audio hash needs.
  test::Random random(0x50u);
  for (int32_t i = 0; i < samples; ++i) {
    // Two triangle waves: left rises from -1000 to 999 and falls back over a 4000-step cycle,
    // scaled by 8 to about ±8000; right spans ±1500 over 6000 steps, scaled by 5. With the centred
    // noise both stay well inside int16.
    const int32_t left = (i * 331) % 4000, right = (i * 197) % 6000;
    pcm[2 * static_cast<size_t>(i)] =
        static_cast<int16_t>(8 * (left < 2000 ? left - 1000 : 3000 - left) + random.below(2001) - 1000);
    pcm[2 * static_cast<size_t>(i) + 1] =
        static_cast<int16_t>(5 * (right < 3000 ? right - 1500 : 4500 - right) + random.below(801) - 400);
  }
  return pcm;
}

// 64-bit FNV-1a with its standard offset basis and prime; any change to a single byte changes the
// hash.
uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3ull;
  return hash;
}

// One hash per output file; the defaulted == compares all three, so a change in any stream fails
// the case.
struct StreamHashes {
  uint64_t video = 0;
  uint64_t audio = 0;
  uint64_t program = 0;
  bool operator==(const StreamHashes&) const = default;
};

// Prints the hashes in the form the table below uses, so a deliberate output change can be pasted
// back in; the 69 characters and terminator fit in 96.
std::string describe(const StreamHashes& h) {
  char text[96];
  std::snprintf(text, sizeof text, "{0x%016" PRIx64 "ull, 0x%016" PRIx64 "ull, 0x%016" PRIx64 "ull}", h.video, h.audio,
                h.program);
  return text;
}

struct HashCase {
  const char* name;
  TargetFormat target;
  // True codes 25 frames a second; false codes 30000/1001, as the samples-per-frame formula in
  // runCase shows.
  bool pal = true;
  std::function<void(EncodeSettings&)> adjust = {};  // changes to the preset's settings
  int32_t qualityMode = 0;                      // the job option: 1 the high-quality mode
  const char* expectedText = nullptr;           // a text every run must have handed to the sink
  // The video, audio and program-stream hashes recorded for this case.
  StreamHashes expected;
};

// GoogleTest prints a parameter with this on failure, so reports show the case name rather than
// the struct's raw bytes.
void PrintTo(const HashCase& c, std::ostream* os) { *os << c.name; }

struct Outcome {
  test::StageRun run;
  StreamHashes hashes;
};

// Builds a new frame and sample source on each call, so every run of a case starts from frame 0
// and sample 0.
Outcome runCase(const test::TempDir& dir, const HashCase& c, const VideoEncoderOptions& encoder) {
  test::ScriptedFrameSource frames(kWidth, kHeight, movingPicture);
  // Video CD and Super Video CD get 44100 Hz audio; the other targets get 48000.
  const int32_t rate = c.target == kTargetVideoCd || c.target == kTargetSuperVcd ? 44100 : 48000;
  // Samples per frame, rounded up: PAL 48000 gives (48000 + 24) / 25 = 1920; NTSC 44100 gives
  // (44100*1001 + 29999) / 30000 = 1472.
  const int32_t perFrame = (rate * (c.pal ? 1 : 1001) + (c.pal ? 24 : 29999)) / (c.pal ? 25 : 30000);
  // The track holds two frames more than the video needs.
  test::SyntheticSampleSource samples(soundTrack((kFrames + 2) * perFrame), 2, perFrame);
  test::JobOptions options;
  options.adjust = c.adjust;
  options.qualityMode = c.qualityMode;
  options.encoder = encoder;
  options.samples = &samples;
  options.audioSampleRate = rate;
  Outcome out;
  out.run = test::runJob(dir, frames, kWidth, kHeight, kFrames, c.target, c.pal, options);
  // Hashes the video stream, the audio stream and the program stream each run leaves.
  out.hashes = {fnv1a(test::readFileBytes(out.run.videoPath)), fnv1a(test::readFileBytes(out.run.audioPath)),
                fnv1a(test::readFileBytes(out.run.path))};
  return out;
}

class OutputHashTest : public testing::TestWithParam<HashCase> {};

TEST_P(OutputHashTest, EveryThreadCountAndKernelLevelGivesTheRecordedBytes) {
  const HashCase& c = GetParam();
  // At least 5 threads and always one more than the cores: 8 cores give 9 and 2 cores give 5, so
  // the pool has more workers than cores.
  const int32_t many = std::max(5, WorkerPool::coreCount() + 1);
  // Each kernel level this processor supports must give the same bytes, so the recorded hashes
  // hold whatever level a machine picks.
  for (const dsp::KernelLevel level : dsp::supportedKernelLevels(platform::detectCpuFeatures())) {
    for (const int32_t threads : {1, many}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, kernels " + dsp::kernelLevelName(level));
      VideoEncoderOptions encoder;
      encoder.threads = threads;
      encoder.kernelLevel = level;
      // A fresh directory per run keeps one run's files from being read by the next.
      test::TempDir dir;
      const Outcome out = runCase(dir, c, encoder);
      // A failed job ends the test here, because hashes of unwritten or partial files would only
      // add noise.
      ASSERT_EQ(out.run.result, kJobSucceeded);
      // Only the group-redo cases name a text; it shows the path they are meant to exercise
      // actually ran.
      if (c.expectedText != nullptr) {
        EXPECT_TRUE(out.run.said(c.expectedText)) << c.expectedText;
      }
      // On a mismatch the message shows the new hashes in table form.
      EXPECT_EQ(out.hashes, c.expected) << "got " << describe(out.hashes);
    }
  }
}

// The matrix is worth pinning only while its streams are sound: ffmpeg decodes each program
// stream without a complaint.
TEST_P(OutputHashTest, ProgramStreamDecodesCleanly) {
  QUORLANE_REQUIRE_TOOLS("ffmpeg");
  const HashCase& c = GetParam();
  test::TempDir dir;
  // A single run with default encoder options is enough, since the other test already pins every
  // thread count and level to the same bytes.
  const Outcome out = runCase(dir, c, VideoEncoderOptions{});
  ASSERT_EQ(out.run.result, kJobSucceeded);
  // -v error reports only errors and -xerror stops at the first; stderr is merged into the
  // captured output and -f null discards the frames, so empty output means a clean decode.
  const test::CommandResult decode = test::runCommand("ffmpeg -nostdin -hide_banner -v error -xerror -i " +
                                                      test::shellQuote(out.run.path) + " -f null - 2>&1");
  EXPECT_EQ(decode.exitCode, 0) << decode.output;
  EXPECT_EQ(decode.output, "");
}

void anchorDistanceOne(EncodeSettings& s) { s.video.anchorDistance = 1; }
void fieldPictures(EncodeSettings& s) { s.video.fieldPictures = 1; }

// Lower peak rates make the DVD preset encode groups again.
void tightPeakRate(EncodeSettings& s) {
  // Every case that expects the "new mquant" text uses this; verbose is set alongside the lower
  // peak rate.
  s.video.maxBitRate = 300000;
  s.verbose = 1;
}

// Cases that change only video settings keep the audio hash of their target and frame rate;
// Mpeg1Pal, Mpeg2Pal and their variants all share one audio hash, and every DvdPal case shares
// another.
INSTANTIATE_TEST_SUITE_P(
    Presets, OutputHashTest,
    testing::Values(HashCase{.name = "Mpeg1Pal",
                             .target = kTargetMpeg1,
                             .expected = {0xd26718d46a26847full, 0xd25d3f89b26678e1ull, 0x450a6db3488bab3eull}},
                    HashCase{.name = "Mpeg1PalAnchorDistanceOne",
                             .target = kTargetMpeg1,
                             .adjust = anchorDistanceOne,
                             .expected = {0xe5f9ba98d7c9ca3dull, 0xd25d3f89b26678e1ull, 0xbc5a605e65e582c8ull}},
                    HashCase{.name = "VideoCdPal",
                             .target = kTargetVideoCd,
                             .expected = {0xa8d78c040ab0c05bull, 0x77506ad876e693edull, 0x11b1b441a8d84172ull}},
                    HashCase{.name = "VideoCdNtsc",
                             .target = kTargetVideoCd,
                             .pal = false,
                             .expected = {0x7160c4309450e7afull, 0x5329f1df6038d583ull, 0xb102b0b4e6e9b1d4ull}},
                    HashCase{.name = "VideoCdPalHighQuality",
                             .target = kTargetVideoCd,
                             .qualityMode = 1,
                             .expected = {0x12aee15f73db4f55ull, 0x77506ad876e693edull, 0x7f54c428f2a29f7cull}},
                    HashCase{.name = "Mpeg2Pal",
                             .target = kTargetMpeg2,
                             .expected = {0x6ed9cb4a9b5e945bull, 0xd25d3f89b26678e1ull, 0xa661d877d7fb081full}},
                    HashCase{.name = "Mpeg2PalFieldPictures",
                             .target = kTargetMpeg2,
                             .adjust = fieldPictures,
                             .expected = {0xfff131897f02a856ull, 0xd25d3f89b26678e1ull, 0xf867552cad38e038ull}},
                    HashCase{.name = "Mpeg2PalFieldPicturesAnchorDistanceOne",
                             .target = kTargetMpeg2,
                             .adjust =
                                 [](EncodeSettings& s) {
                                   // The two helpers set separate fields, so their order does not
                                   // matter.
                                   fieldPictures(s);
                                   anchorDistanceOne(s);
                                 },
                             .expected = {0xf36c2ba1f14b792eull, 0xd25d3f89b26678e1ull, 0xfe50e59bbdb25772ull}},
                    HashCase{.name = "SuperVcdPal",
                             .target = kTargetSuperVcd,
                             .expected = {0x4e78cab4bd02b176ull, 0x8f538c3bc75d0821ull, 0x2542efb00da0c6caull}},
                    HashCase{.name = "SuperVcdNtsc",
                             .target = kTargetSuperVcd,
                             .pal = false,
                             .expected = {0xfe70201918aabcf8ull, 0x77ab043322e0a179ull, 0xd25fe060d083cd68ull}},
                    HashCase{.name = "DvdPal",
                             .target = kTargetDvd,
                             .expected = {0x4cf17160a4a7eb5dull, 0x660c241072a9e7a9ull, 0x7472e4aae20b67f0ull}},
                    HashCase{.name = "DvdNtsc",
                             .target = kTargetDvd,
                             .pal = false,
                             .expected = {0x5f317bf5bff5b355ull, 0x0adc0eeea70ecd4bull, 0xcb3a7a6ea03105daull}},
                    HashCase{.name = "DvdPalAnchorDistanceOne",
                             .target = kTargetDvd,
                             .adjust = anchorDistanceOne,
                             .expected = {0x98c3c3bff5e52b67ull, 0x660c241072a9e7a9ull, 0x27b75fabb618f0b8ull}},
                    HashCase{.name = "DvdPalGroupRedo",
                             .target = kTargetDvd,
                             .adjust = tightPeakRate,
                             .expectedText = "new mquant",
                             .expected = {0xf1602cee7635c229ull, 0x660c241072a9e7a9ull, 0xd8e4a832ce87303bull}},
                    HashCase{.name = "DvdPalGroupRedoHighQuality",
                             .target = kTargetDvd,
                             // the high-quality mode's pictures are smaller: a lower peak makes it redo
                             .adjust =
                                 [](EncodeSettings& s) {
                                   // tightPeakRate runs first so that the 200000 below replaces
                                   // its 300000 while its verbose setting stays.
                                   tightPeakRate(s);
                                   s.video.maxBitRate = 200000;
                                 },
                             .qualityMode = 1,
                             .expectedText = "new mquant",
                             .expected = {0x70f0ad85d40d4012ull, 0x660c241072a9e7a9ull, 0x62ef35b008fc2af7ull}},
                    HashCase{.name = "DvdPalFieldPicturesGroupRedo",
                             .target = kTargetDvd,
                             .adjust =
                                 [](EncodeSettings& s) {
                                   // Both helpers touch different fields; together they cover a
                                   // group redo with field pictures.
                                   tightPeakRate(s);
                                   fieldPictures(s);
                                 },
                             .expectedText = "new mquant",
                             .expected = {0xd3d475c9d2ed8a8full, 0x660c241072a9e7a9ull, 0x5e447df77418d52full}}),
    [](const testing::TestParamInfo<HashCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorlane
