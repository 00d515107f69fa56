// Damaged and hostile files: truncated at every 1% of their length, chunks and formats claiming
// sizes the file cannot hold. Nothing crashes, hangs or allocates beyond what the file justifies;
// what is readable reads right.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/source/AVILib/AVIReadHandler.h"
#include "platform/avifile/avi_file.h"
#include "tests/fixtures/riff_writer.h"
#include "tests/support/test_support.h"

namespace quorlane::test {
namespace {

using platform::AviFile;
using platform::AviStream;
using platform::BitmapInfoHeader;
using platform::kStreamTypeAudio;
using platform::kStreamTypeVideo;

const std::set<std::string> kReaderTexts = {
    "Invalid AVI file: File is less than 8 bytes",
    "Invalid AVI file: Not a RIFF file",
    "Invalid AVI file: RIFF type is not 'AVI'",
    "Invalid AVI file: LIST chunk <4 bytes",
    "This AVI file doesn't have a movie data block (movi)!",
    "Invalid AVI file: chunk size extends outside of parent",
    "Failure reading file: Unexpected end of file",
};

std::vector<uint8_t> frameBytes(const BitmapInfoHeader* header) {
  const auto* begin = reinterpret_cast<const uint8_t*>(header);
  return std::vector<uint8_t>(begin, begin + header->size + 4 * header->colorsUsed + header->sizeImage);
}

// Every frame of the file's first video stream; an empty entry where a frame does not decode.
std::vector<std::vector<uint8_t>> decodeAll(AviFile& file) {
  std::vector<std::vector<uint8_t>> frames;
  auto video = file.getStream(kStreamTypeVideo, 0);
  if (!video) return frames;
  auto decoder = video->openFrameDecoder(nullptr);
  if (!decoder) return frames;
  for (int32_t n = 0; n < video->length(); ++n) {
    const BitmapInfoHeader* frame = decoder->getFrame(video->start() + n);
    frames.push_back(frame ? frameBytes(frame) : std::vector<uint8_t>{});
  }
  return frames;
}

// Reads the whole audio stream in blocks; returns the bytes read.
std::vector<uint8_t> readAllAudio(AviFile& file) {
  std::vector<uint8_t> all;
  auto audio = file.getStream(kStreamTypeAudio, 0);
  if (!audio) return all;
  std::vector<uint8_t> block(16384);
  for (int32_t first = audio->start(); first < audio->start() + audio->length();) {
    int32_t bytes = 0;
    int32_t samples = 0;
    const int32_t result = audio->read(first, 1000, block.data(), static_cast<int32_t>(block.size()), &bytes, &samples);
    EXPECT_TRUE(result == platform::kAviOk || result == platform::kAviErrFileRead) << result;
    if (result != platform::kAviOk || samples == 0) break;
    all.insert(all.end(), block.begin(), block.begin() + bytes);
    first += samples;
  }
  return all;
}

class AviFileRobustnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORLANE_REQUIRE_TOOLS("ffmpeg");
  }
  TempDir dir_;
};

// A file cut at every 1% of its length opens with a reader text or reads what it holds: the
// frames and audio bytes wholly inside the cut are those of the whole file.
TEST_F(AviFileRobustnessTest, TruncatedFilesReadWhatTheyHold) {
  const struct {
    const char* name;
    const char* arguments;
    bool exactPrefix;  // frames whose chunk survives decode exactly as in the whole file
  } cases[] = {
      {"raw", "-c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le", true},
      {"mjpeg", "-c:v mjpeg -c:a pcm_u8", true},
      {"mpeg4", "-c:v mpeg4 -g 5 -bf 1 -c:a libmp3lame", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.file(std::string(c.name) + ".avi");
    ASSERT_EQ(runFfmpeg("-f lavfi -i testsrc2=s=64x48:r=25:d=1 -f lavfi -i sine=r=22050:d=1 " + std::string(c.arguments) +
                        " " + shellQuote(path))
                  .exitCode,
              0);
    const std::vector<uint8_t> whole = readFileBytes(path);
    auto wholeFile = AviFile::open(path);
    ASSERT_TRUE(wholeFile);
    const auto wholeFrames = decodeAll(*wholeFile);
    const auto wholeAudio = readAllAudio(*wholeFile);
    ASSERT_GE(wholeFrames.size(), 25u);  // Layer-3 audio may bring an empty video chunk

    const std::string movie = "movi";
    const size_t movieData = std::search(whole.begin(), whole.end(), movie.begin(), movie.end()) - whole.begin() + 4;
    const std::string cut = dir_.file("cut.avi");
    size_t framesRead = 0;
    for (int percent = 0; percent < 100; ++percent) {
      SCOPED_TRACE(percent);
      const size_t length = whole.size() * percent / 100;
      writeFileBytes(cut, std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
      try {
        avilib::AviReaderPtr reader(avilib::AVIReadHandler::open(cut));
      } catch (const avilib::MyError& error) {
        EXPECT_TRUE(kReaderTexts.count(error.gets())) << error.gets();
        EXPECT_LT(length, movieData) << "a cut inside the movie data still opens";
        EXPECT_FALSE(AviFile::open(cut));
        continue;
      }
      auto file = AviFile::open(cut);
      ASSERT_TRUE(file);
      const auto frames = decodeAll(*file);
      for (size_t n = 0; n < frames.size() && n < wholeFrames.size(); ++n) {
        if (frames[n].empty()) continue;
        ++framesRead;
        if (c.exactPrefix) {
          EXPECT_EQ(frames[n], wholeFrames[n]) << "frame " << n;
        }
      }
      const auto audio = readAllAudio(*file);
      EXPECT_LE(audio.size(), wholeAudio.size());
      EXPECT_TRUE(std::equal(audio.begin(), audio.end(), wholeAudio.begin()));
    }
    EXPECT_GT(framesRead, 500u);
  }
}

// The hostile cases run in a child process that ends with code 0 only when its peak memory stayed
// below 200 MB; its address space is limited to 4 GiB so that a runaway allocation ends early.
constexpr long kPeakLimitKilobytes = 200 * 1024;

// AddressSanitizer and ThreadSanitizer reserve terabytes of address space for their shadow: no
// limit can apply then.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAddressSpaceLimitUsable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kAddressSpaceLimitUsable = false;
#else
constexpr bool kAddressSpaceLimitUsable = true;
#endif
#else
constexpr bool kAddressSpaceLimitUsable = true;
#endif

void limitAddressSpace() {
  const rlimit limit{4ull << 30, 4ull << 30};
  setrlimit(RLIMIT_AS, &limit);
}

int peakMemoryVerdict() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss < kPeakLimitKilobytes ? 0 : 1;
}

TEST_F(AviFileRobustnessTest, SizesClaimedByTheFileAreNeverAllocated) {
  if (!kAddressSpaceLimitUsable) GTEST_SKIP() << "the address-space limit does not work under the address and thread sanitizers";
  auto bigFrames = [](int32_t width, int32_t height, uint16_t bits, uint32_t compression) {
    AviLayout layout;
    AviStreamDescription video;
    video.format = bitmapFormat(width, height, bits, compression);
    layout.streams = {video};
    for (int i = 0; i < 3; ++i) layout.chunks.emplace_back(0, std::vector<uint8_t>(64, static_cast<uint8_t>(i)));
    return buildAvi(layout);
  };
  // An index entry claiming a 2 GB chunk, and a chunk in the movie data claiming 4 GB.
  BuiltAvi hugeEntry = bigFrames(8, 8, 24, 0);
  RiffWriter patcher;
  patcher.bytes() = hugeEntry.bytes;
  patcher.patch32(hugeEntry.legacyIndex + 8 + 16 + 12, 0x7FFFFFF0u);
  AviLayout scanned;
  AviStreamDescription mjpeg;
  mjpeg.format = bitmapFormat(64, 48, 24, platform::fourCC('M', 'J', 'P', 'G'));
  scanned.streams = {mjpeg};
  scanned.index = AviIndexKind::None;
  scanned.chunks = {{0, std::vector<uint8_t>(100, 0xFF)}, {0, std::vector<uint8_t>(100, 0xD8)}};
  BuiltAvi claiming = buildAvi(scanned);
  RiffWriter claim;
  claim.bytes() = claiming.bytes;
  claim.patch32(claiming.chunkHeaders[1] + 4, 0xFFFFFFF0u);

  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"60000 x 60000 DIB", bigFrames(60000, 60000, 32, 0).bytes},
      {"16384 x 16384 DIB in 2 KB", bigFrames(16384, -16384, 32, 0).bytes},
      {"16384 x 16384 MJPEG", bigFrames(16384, 16384, 24, platform::fourCC('M', 'J', 'P', 'G')).bytes},
      {"index entry of 2 GB", patcher.bytes()},
      {"chunk of 4 GB", claim.bytes()},
  };
  for (const auto& c : cases) {
    const std::string path = dir_.file("hostile.avi");
    writeFileBytes(path, c.bytes);
    EXPECT_EXIT(
        {
          limitAddressSpace();
          auto file = AviFile::open(path);
          if (file) {
            decodeAll(*file);
            auto video = file->getStream(kStreamTypeVideo, 0);
            std::vector<uint8_t> buffer(4096);
            int32_t bytes = 0;
            int32_t samples = 0;
            for (int32_t n = 0; video && n < video->length(); ++n) {
              video->read(n, 1, buffer.data(), static_cast<int32_t>(buffer.size()), &bytes, &samples);
            }
          }
          std::exit(peakMemoryVerdict());
        },
        ::testing::ExitedWithCode(0), "")
        << c.name;
  }
}

}  // namespace
}  // namespace quorlane::test
