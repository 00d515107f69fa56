// The AVI file service on files written by ffmpeg: the same streams, sizes and rates as ffprobe
// finds, every frame decoded (uncompressed frames equal to the source pixels, compressed frames
// equal to ffmpeg's own decoding), audio equal to ffmpeg's stream copy; WAVE files; requested
// formats; random access.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/avifile/avi_file.h"
#include "tests/fixtures/riff_writer.h"
#include "tests/support/ffmpeg_inputs.h"

namespace quorlane::test {
namespace {

using platform::AviFile;
using platform::AviFileInfo;
using platform::AviStream;
using platform::AviStreamInfo;
using platform::BitmapInfoHeader;
using platform::kStreamTypeAudio;
using platform::kStreamTypeVideo;

// These match the s=160x120 size of kVideoSource, and every buffer size below is derived from
// them.
constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFrames = 75;  // three seconds at 25 frames per second
// Both lavfi sources last 3 s, so video and audio streams cover the same time.
const std::string kVideoSource = "-f lavfi -i testsrc2=s=160x120:r=25:d=3";
const std::string kAudioSource = "-f lavfi -i sine=f=440:r=44100:d=3";

// Copies the header, a colour table of 4 bytes per entry, and sizeImage bytes of pixels. It relies
// on the pixels following the header directly in memory and on sizeImage being filled in.
std::vector<uint8_t> frameBytes(const BitmapInfoHeader* header) {
  const auto* begin = reinterpret_cast<const uint8_t*>(header);
  return std::vector<uint8_t>(begin, begin + header->size + 4 * header->colorsUsed + header->sizeImage);
}

// Row y (from the top) of a bottom-up bitmap's pixels.
const uint8_t* bitmapRow(const BitmapInfoHeader* header, int y) {
  // The stride rounds each row up to a multiple of 32 bits: 160 pixels at 24 bits is (3840 + 31) /
  // 32 × 4 = 480 bytes, and 10 pixels at 4 bits is 8 bytes instead of 5. Row y from the top lies
  // at (height − 1 − y) strides, which assumes a positive height.
  const auto* pixels = reinterpret_cast<const uint8_t*>(header) + header->size + 4 * header->colorsUsed;
  const int stride = (header->width * header->bitCount + 31) / 32 * 4;
  return pixels + static_cast<size_t>(header->height - 1 - y) * stride;
}

// Relies on read filling in the byte count of chunk n when given no buffer; read's own result is
// ignored. Callers treat 0 as an empty chunk.
int32_t chunkBytes(AviStream& stream, int32_t n) {
  int32_t bytes = 0;
  int32_t samples = 0;
  stream.read(n, 1, nullptr, 0, &bytes, &samples);
  return bytes;
}

// SetUp requires both ffmpeg and ffprobe, since the expectations come from ffprobe's fields and
// ffmpeg's decoding.
class AviFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORLANE_REQUIRE_TOOLS("ffmpeg", "ffprobe");
  }

  std::string make(const std::string& name, const std::string& arguments) {
    return makeWithFfmpeg(dir_, name, arguments);
  }

  // Checks the file information and the video stream information against ffprobe.
  void expectVideoLikeFfprobe(AviFile& file, AviStream& video, const std::string& path) {
    // ffprobe's fields arrive as strings, so the numbers are compared in their decimal form. An
    // ASSERT failure here returns only from this helper, not from the test.
    const auto probed = probeStreamFields(path, "v:0");
    AviFileInfo info{};
    ASSERT_EQ(file.info(info), platform::kAviOk);
    AviStreamInfo stream{};
    ASSERT_EQ(video.info(stream), platform::kAviOk);
    EXPECT_EQ(std::to_string(info.width), probed.at("width"));
    EXPECT_EQ(std::to_string(info.height), probed.at("height"));
    EXPECT_EQ(std::to_string(info.length), probed.at("nb_frames"));
    EXPECT_EQ(std::to_string(video.length()), probed.at("nb_frames"));
    EXPECT_EQ(stream.length, info.length);
    EXPECT_EQ(stream.fccType, kStreamTypeVideo);
    const std::string rate = probed.at("r_frame_rate");
    // r_frame_rate has the form "num/den", for example "25/1" → 25.0. Both the stream's and the
    // file's rate / scale must equal it exactly.
    const double probedRate = std::stod(rate.substr(0, rate.find('/'))) / std::stod(rate.substr(rate.find('/') + 1));
    EXPECT_DOUBLE_EQ(static_cast<double>(stream.rate) / stream.scale, probedRate);
    EXPECT_DOUBLE_EQ(static_cast<double>(info.rate) / info.scale, probedRate);
  }

  TempDir dir_;
};

struct RawCase {
  const char* pixelFormat;
  int bitCount;
  int bytesPerPixel;  // of ffmpeg's raw frames; 0 for 8-bit paletted
};

// Uncompressed streams come out in their own depth, bottom-up, with the pixels of the source.
TEST_F(AviFileTest, UncompressedFramesEqualTheSourcePixels) {
  // pal8 takes one byte per pixel, marked by bytesPerPixel 0.
  const RawCase cases[] = {{"bgr24", 24, 3}, {"bgra", 32, 4}, {"rgb555le", 16, 2}, {"pal8", 8, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pixelFormat);
    // The raw frames are made first and then wrapped in an AVI, so the source bytes and the stream
    // hold the same pixels.
    const std::string raw = make(std::string(c.pixelFormat) + ".raw",
                                 kVideoSource + " -pix_fmt " + c.pixelFormat + " -f rawvideo");
    const std::string path = make(std::string(c.pixelFormat) + ".avi",
                                  std::string("-f rawvideo -pix_fmt ") + c.pixelFormat + " -s 160x120 -r 25 -i " +
                                      shellQuote(raw) + " -c:v rawvideo -pix_fmt " + c.pixelFormat);
    const std::vector<uint8_t> source = readFileBytes(raw);

    auto file = AviFile::open(path);
    ASSERT_TRUE(file);
    auto video = file->getStream(kStreamTypeVideo, 0);
    ASSERT_TRUE(video);
    EXPECT_FALSE(file->getStream(kStreamTypeAudio, 0));
    expectVideoLikeFfprobe(*file, *video, path);
    auto decoder = video->openFrameDecoder(nullptr);
    ASSERT_TRUE(decoder);

    // At a width of 160, every depth here gives a row of 160, 320, 480 or 640 bytes. Each is a
    // multiple of 4, so raw rows carry no padding and rowBytes equals the bitmap stride. A pal8
    // frame is 160 × 120 + 1024 = 20224 bytes.
    const size_t rowBytes = c.bytesPerPixel ? static_cast<size_t>(kWidth) * c.bytesPerPixel : kWidth;
    const size_t frameSize = rowBytes * kHeight + (c.bytesPerPixel ? 0 : 1024);  // pal8 frames end with the palette
    ASSERT_EQ(source.size(), frameSize * kFrames);
    for (int n = 0; n < kFrames; ++n) {
      const BitmapInfoHeader* frame = decoder->getFrame(n);
      ASSERT_TRUE(frame) << n;
      ASSERT_EQ(frame->bitCount, c.bitCount);
      ASSERT_EQ(frame->compression, 0u);
      ASSERT_EQ(frame->width, kWidth);
      ASSERT_EQ(frame->height, kHeight);
      const uint8_t* expected = source.data() + frameSize * n;
      for (int y = 0; y < kHeight; ++y) {
        // Raw rows run top-down; bitmapRow flips the bottom-up frame, so row y is compared to row
        // y.
        ASSERT_EQ(std::memcmp(bitmapRow(frame, y), expected + rowBytes * y, rowBytes), 0) << "frame " << n << " row " << y;
      }
      if (c.bitCount == 8) {
        ASSERT_EQ(frame->colorsUsed, 256u);
        const auto* table = reinterpret_cast<const uint8_t*>(frame) + frame->size;
        const uint8_t* palette = expected + rowBytes * kHeight;  // B, G, R, A entries
        for (int i = 0; i < 256; ++i) {
          // Only B, G and R of each palette entry are compared; the fourth byte is not.
          ASSERT_EQ(std::memcmp(table + 4 * i, palette + 4 * i, 3), 0) << "colour " << i;
        }
      }
    }
    // Frame numbers past the end and negative frame numbers yield no frame.
    EXPECT_FALSE(decoder->getFrame(kFrames));
    EXPECT_FALSE(decoder->getFrame(-1));
  }
}

// Crafted DIB streams: 1 and 4 bits with colour tables, bottom-up and top-down storage, an
// OpenDML file across "AVIX" extensions, short and empty chunks.
TEST_F(AviFileTest, CraftedDibStreams) {
  const struct {
    const char* name;
    uint16_t bitCount;
    int32_t height;  // negative: rows stored top-down
    std::vector<uint32_t> colors;
    AviIndexKind index;
  } cases[] = {
      {"1 bit", 1, 6, {0x000000, 0xFFFFFF}, AviIndexKind::Legacy},
      {"4 bits top-down", 4, -6, {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0}, AviIndexKind::Legacy},
      {"16 bits OpenDML", 16, 6, {}, AviIndexKind::OpenDml},
      {"24 bits scanned", 24, -6, {}, AviIndexKind::None},
  };
  // At width 10, the stride is 4 bytes at 1 bit, 8 at 4 bits, 20 at 16 bits and 32 at 24 bits.
  // Each row therefore carries padding after its pixels.
  constexpr int32_t kCraftedWidth = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t rows = std::abs(c.height);
    const size_t stride = (kCraftedWidth * c.bitCount + 31) / 32 * 4;
    AviLayout layout;
    AviStreamDescription stream;
    stream.format = bitmapFormat(kCraftedWidth, c.height, c.bitCount, 0, c.colors);
    layout.streams = {stream};
    layout.index = c.index;
    // With two chunks per RIFF, the six frames spread over the "AVIX" extensions.
    layout.chunksPerRiff = c.index == AviIndexKind::OpenDml ? 2 : 0;
    std::vector<std::vector<uint8_t>> stored;
    for (int i = 0; i < 6; ++i) {
      std::vector<uint8_t> data(stride * rows);
      // The byte pattern differs from frame to frame and from byte to byte, so a misplaced row or
      // frame shows up.
      for (size_t b = 0; b < data.size(); ++b) data[b] = static_cast<uint8_t>(i * 41 + b * 13);
      if (i == 2) data.clear();                  // an empty chunk repeats the frame before it
      if (i == 4) data.resize(stride * rows / 2);  // a short chunk: the missing rows stay black
      stored.push_back(data);
      layout.chunks.emplace_back(0, data);
    }
    writeFileBytes(dir_.file("crafted.avi"), buildAvi(layout).bytes);
    auto file = AviFile::open(dir_.file("crafted.avi"));
    ASSERT_TRUE(file);
    auto video = file->getStream(kStreamTypeVideo, 0);
    auto decoder = video->openFrameDecoder(nullptr);
    ASSERT_TRUE(decoder);
    for (int n = 0; n < 6; ++n) {
      const BitmapInfoHeader* frame = decoder->getFrame(n);
      ASSERT_TRUE(frame) << n;
      EXPECT_EQ(frame->bitCount, c.bitCount);
      // The delivered height is positive even for top-down storage, so every delivered frame is
      // bottom-up.
      EXPECT_EQ(frame->height, rows);
      // The delivered colour table keeps exactly the entries given, for example 5 for the 4-bit
      // case rather than 16.
      EXPECT_EQ(frame->colorsUsed, c.colors.size());
      const auto* table = reinterpret_cast<const uint8_t*>(frame) + frame->size;
      for (size_t i = 0; i < c.colors.size(); ++i) {
        // Entries hold blue in the low byte: 0x102030 is stored as 0x30, 0x20, 0x10.
        EXPECT_EQ(table[4 * i] | table[4 * i + 1] << 8 | table[4 * i + 2] << 16, static_cast<int>(c.colors[i]));
      }
      // Frame 2's chunk is empty, so frame 2 must show frame 1's data.
      const std::vector<uint8_t>& data = stored[n == 2 ? 1 : n];
      for (int32_t y = 0; y < rows; ++y) {
        // Top-down storage keeps row y at stored row y; bottom-up storage keeps it at stored row
        // rows − 1 − y.
        const int32_t storedRow = c.height < 0 ? y : rows - 1 - y;
        std::vector<uint8_t> expected(stride, 0);
        // A row not wholly inside the chunk is expected to be all zeros. For frame 4, only stored
        // rows 0–2 of 6 survive.
        if ((storedRow + 1) * stride <= data.size()) {
          std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(storedRow * stride), stride, expected.begin());
        }
        ASSERT_EQ(std::vector<uint8_t>(bitmapRow(frame, y), bitmapRow(frame, y) + stride), expected)
            << "frame " << n << " row " << y;
      }
    }
  }
}

struct CodecCase {
  const char* name;
  const char* arguments;
  int tolerance;  // largest difference per colour byte against ffmpeg's decoding (0: lossless source)
};

// Compressed streams open with no requested format and come out as 32-bit frames, equal to what
// ffmpeg decodes from the same file.
TEST_F(AviFileTest, CompressedFramesMatchFfmpegDecoding) {
  const CodecCase cases[] = {
      {"mjpeg", "-c:v mjpeg -q:v 3", 1},
      {"xvid", "-c:v mpeg4 -vtag XVID -g 12 -q:v 4", 1},
      {"divx with b-frames", "-c:v mpeg4 -vtag DIVX -g 12 -bf 2 -q:v 4", 1},
      {"msmpeg4v2", "-c:v msmpeg4v2 -q:v 4", 1},
      {"huffyuv", "-c:v huffyuv -pix_fmt bgra", 0},
      {"h264", "-c:v libx264 -preset ultrafast -g 10 -pix_fmt yuv420p", 1},
  };
  // Each frame of the source is 160 × 120 × 4 = 76800 bytes of BGRA, the same frameSize as
  // ffmpeg's decoded output.
  const std::string sourceRaw = make("source.raw", kVideoSource + " -pix_fmt bgra -f rawvideo");
  const std::vector<uint8_t> source = readFileBytes(sourceRaw);
  const size_t frameSize = static_cast<size_t>(kWidth) * kHeight * 4;

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each file is named after the case's index in the array, as in c0.avi or d3.raw.
    const std::string path = make(std::string("c") + std::to_string(&c - cases) + ".avi",
                                  "-f rawvideo -pix_fmt bgra -s 160x120 -r 25 -i " + shellQuote(sourceRaw) + " " + c.arguments);
    // -fps_mode passthrough keeps one output picture per decoded picture, with none duplicated or
    // dropped. This lets decoded pictures be counted against chunks with data.
    const std::string decodedRaw = make(std::string("d") + std::to_string(&c - cases) + ".raw",
                                        "-i " + shellQuote(path) + " -fps_mode passthrough -pix_fmt bgra -f rawvideo");
    const std::vector<uint8_t> decoded = readFileBytes(decodedRaw);

    auto file = AviFile::open(path);
    ASSERT_TRUE(file);
    auto video = file->getStream(kStreamTypeVideo, 0);
    ASSERT_TRUE(video);
    expectVideoLikeFfprobe(*file, *video, path);
    auto decoder = video->openFrameDecoder(nullptr);
    ASSERT_TRUE(decoder);

    // ffmpeg gives one picture per chunk with data; an empty chunk repeats the picture before it.
    size_t picture = 0;
    int largest = 0;
    for (int n = 0; n < video->length(); ++n) {
      const BitmapInfoHeader* frame = decoder->getFrame(n);
      ASSERT_TRUE(frame) << n;
      ASSERT_EQ(frame->bitCount, 32);
      ASSERT_EQ(frame->compression, 0u);
      ASSERT_EQ(frame->width, kWidth);
      ASSERT_EQ(frame->height, kHeight);
      // picture counts the chunks with data up to n, so frame n must equal decoded picture picture
      // − 1. The first chunk must carry data.
      if (chunkBytes(*video, n) > 0) ++picture;
      ASSERT_GE(picture, 1u);
      ASSERT_LE(picture * frameSize, decoded.size());
      const uint8_t* expected = decoded.data() + (picture - 1) * frameSize;
      // The source index is clamped to 74 in case the stream holds more frames than the source.
      const uint8_t* original = source.data() + std::min<size_t>(n, kFrames - 1) * frameSize;
      for (int y = 0; y < kHeight; ++y) {
        const uint8_t* row = bitmapRow(frame, y);
        for (int x = 0; x < kWidth; ++x) {
          for (int k = 0; k < 3; ++k) {
            // Only B, G and R are compared; the fourth byte is ignored. decoded rows run top-down,
            // matching bitmapRow's flip.
            largest = std::max(largest, std::abs(row[4 * x + k] - expected[(y * kWidth + x) * 4 + k]));
            if (c.tolerance == 0) {
              // A tolerance of 0 marks the lossless codec, whose frames must equal the source
              // pixels exactly.
              ASSERT_EQ(row[4 * x + k], original[(y * kWidth + x) * 4 + k]) << n;
            }
          }
        }
      }
    }
    // Every picture ffmpeg decoded must have been matched by a chunk with data.
    EXPECT_EQ(picture * frameSize, decoded.size());
    EXPECT_LE(largest, c.tolerance);
  }
}

// Random access seeks back to a key frame and decodes forward: the same pictures as in order.
TEST_F(AviFileTest, RandomAccessGivesTheSamePicturesAsSequentialAccess) {
  // Both codecs use B-frames and short key-frame intervals, so most frames depend on earlier and
  // later ones.
  for (const std::string codec : {"-c:v mpeg4 -g 12 -bf 2", "-c:v libx264 -preset superfast -bf 3 -g 8"}) {
    SCOPED_TRACE(codec);
    const std::string path = make("random.avi", kVideoSource + " " + codec);
    auto file = AviFile::open(path);
    auto video = file->getStream(kStreamTypeVideo, 0);
    auto sequential = video->openFrameDecoder(nullptr);
    ASSERT_TRUE(sequential);
    std::vector<std::vector<uint8_t>> frames;
    for (int n = 0; n < video->length(); ++n) {
      const BitmapInfoHeader* frame = sequential->getFrame(n);
      ASSERT_TRUE(frame) << n;
      frames.push_back(frameBytes(frame));
    }
    std::vector<int> order(frames.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    // A fixed seed makes the shuffled order the same on every run.
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    // These extra requests repeat a frame, step back by one, step forward by one, and jump to the
    // first frame and to the last two.
    order.insert(order.end(), {40, 40, 39, 41, 0, 74, 73});
    // A second decoder starts with no state from the sequential pass.
    auto random = video->openFrameDecoder(nullptr);
    for (int n : order) {
      const BitmapInfoHeader* frame = random->getFrame(n);
      ASSERT_TRUE(frame) << n;
      ASSERT_EQ(frameBytes(frame), frames[n]) << n;
    }
  }
}

// No requested format: uncompressed frames of the stream's own depth, compressed ones in 32 bits.
// A request must name uncompressed frames of the stream's size; streams nothing decodes never open.
TEST_F(AviFileTest, RequestedFormats) {
  const std::string raw = make("raw.avi", kVideoSource + " -c:v rawvideo -pix_fmt bgr24");
  const std::string mjpeg = make("mjpeg.avi", kVideoSource + " -c:v mjpeg");
  // An unknown FourCC: the same file with its compression code changed.
  std::vector<uint8_t> bytes = readFileBytes(mjpeg);
  // std::end("strf") − 1 leaves out the terminating NUL, and the first match is the video stream's
  // format. Skipping 8 bytes of chunk id and size, then 16 bytes of header size, width, height,
  // planes and bit count, reaches the compression field.
  const auto strf = std::search(bytes.begin(), bytes.end(), std::begin("strf"), std::end("strf") - 1) - bytes.begin();
  std::copy_n("QZQZ", 4, bytes.begin() + strf + 8 + 16);
  // Past the strh id and size, the first 4 bytes hold the stream type and the next 4 the handler
  // FourCC.
  const auto strh = std::search(bytes.begin(), bytes.end(), std::begin("strh"), std::end("strh") - 1) - bytes.begin();
  std::copy_n("QZQZ", 4, bytes.begin() + strh + 8 + 4);
  const std::string unknown = dir_.file("unknown.avi");
  writeFileBytes(unknown, bytes);

  // By default the request is a 40-byte uncompressed header at the stream's size.
  auto request = [](int bitCount, uint32_t compression = 0, int width = kWidth, int height = kHeight) {
    BitmapInfoHeader header{};
    header.size = 40;
    header.width = width;
    header.height = height;
    header.planes = 1;
    header.bitCount = static_cast<uint16_t>(bitCount);
    header.compression = compression;
    return header;
  };
  const struct {
    std::string path;
    bool withRequest;
    BitmapInfoHeader requested;
    int deliveredBits;  // 0: refused
  } cases[] = {
      {raw, false, {}, 24},
      {raw, true, request(24), 24},
      {raw, true, request(24, 0, 0, 0), 24},
      {raw, true, request(32), 0},
      {raw, true, request(24, 0, 80, 60), 0},
      {mjpeg, false, {}, 32},
      {mjpeg, true, request(32), 32},
      {mjpeg, true, request(24), 24},
      {mjpeg, true, request(24, platform::fourCC('M', 'J', 'P', 'G')), 0},
      {mjpeg, true, request(16), 0},
      {unknown, false, {}, 0},
      {unknown, true, request(24), 0},
  };
  for (const auto& c : cases) {
    // Cases without a request show 0 bits in the trace.
    SCOPED_TRACE(c.path + " bits " + std::to_string(c.requested.bitCount));
    auto file = AviFile::open(c.path);
    ASSERT_TRUE(file);
    auto video = file->getStream(kStreamTypeVideo, 0);
    auto decoder = video->openFrameDecoder(c.withRequest ? &c.requested : nullptr);
    if (c.deliveredBits == 0) {
      EXPECT_FALSE(decoder);
      continue;
    }
    ASSERT_TRUE(decoder);
    const BitmapInfoHeader* frame = decoder->getFrame(10);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->bitCount, c.deliveredBits);
    EXPECT_EQ(frame->compression, 0u);
    // The image is one stride per row: 480 × 120 = 57600 bytes at 24 bits, and 640 × 120 = 76800
    // at 32 bits.
    EXPECT_EQ(frame->sizeImage, static_cast<uint32_t>((kWidth * c.deliveredBits + 31) / 32 * 4 * kHeight));
  }
}

struct AudioCase {
  const char* name;
  const char* arguments;
  uint16_t formatTag;
  uint16_t bitsPerSample;
  uint32_t sampleSize;  // the service's sample size (1 for variable-rate Layer-3)
};

// Audio samples read through the service are the bytes ffmpeg copies out of the stream.
TEST_F(AviFileTest, AudioStreamsReadLikeFfmpegStreamCopy) {
  // PCM sample sizes are bytes per frame, 1 for u8 mono and 4 for s16 stereo. For MP3 a sample is
  // one byte, and its bitsPerSample is never checked.
  const AudioCase cases[] = {
      {"pcm u8 mono 22050", "-ar 22050 -c:a pcm_u8", 1, 8, 1},
      {"pcm s16 stereo", "-ac 2 -c:a pcm_s16le", 1, 16, 4},
      {"mp3", "-c:a libmp3lame -b:a 128k", 0x55, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = make("audio.avi", kVideoSource + " " + kAudioSource + " -c:v mjpeg " + c.arguments);
    // -map 0:a -c copy -f data writes the audio payload bytes unchanged, as the reference.
    const std::string copied = make("audio.bin", "-i " + shellQuote(path) + " -map 0:a -c copy -f data");
    const std::vector<uint8_t> expected = readFileBytes(copied);

    auto file = AviFile::open(path);
    ASSERT_TRUE(file);
    AviFileInfo info{};
    file->info(info);
    EXPECT_EQ(info.streams, 2u);
    auto audio = file->getStream(kStreamTypeAudio, 0);
    ASSERT_TRUE(audio);
    EXPECT_FALSE(audio->openFrameDecoder(nullptr));
    AviStreamInfo stream{};
    audio->info(stream);
    EXPECT_EQ(stream.fccType, kStreamTypeAudio);
    EXPECT_EQ(stream.sampleSize, c.sampleSize);
    // length × sampleSize must equal the copied byte count. For MP3 this means length counts
    // bytes.
    EXPECT_EQ(static_cast<uint32_t>(audio->length()) * c.sampleSize, expected.size());

    int32_t size = 0;
    audio->formatSize(0, size);
    std::vector<uint8_t> format(static_cast<size_t>(size));
    audio->readFormat(0, format.data(), size);
    platform::WaveFormatEx wave{};
    // wave is zero-initialised and at most sizeof wave bytes are copied, so a shorter format
    // leaves the later fields at 0.
    std::memcpy(&wave, format.data(), std::min(format.size(), sizeof wave));
    EXPECT_EQ(wave.formatTag, c.formatTag);
    EXPECT_EQ(std::to_string(wave.samplesPerSec), probeStreamFields(path, "a:0").at("sample_rate"));
    if (c.formatTag == 1) {
      EXPECT_EQ(wave.bitsPerSample, c.bitsPerSample);
    }

    // Read in blocks of a tenth of a second, as the sample source does.
    std::vector<uint8_t> all;
    // The block holds 18432 bytes; the largest tenth of a second here is 4410 stereo 16-bit
    // samples, or 17640 bytes.
    std::vector<uint8_t> block(4608 * 4);
    const int32_t perBlock = static_cast<int32_t>(wave.samplesPerSec / 10);
    // first advances by perBlock even when read returns fewer samples. The final request may
    // therefore reach past the end of the stream and must still return 0.
    for (int32_t first = audio->start(); first < audio->start() + audio->length(); first += perBlock) {
      int32_t bytes = 0;
      int32_t samples = 0;
      ASSERT_EQ(audio->read(first, perBlock, block.data(), static_cast<int32_t>(block.size()), &bytes, &samples), 0);
      all.insert(all.end(), block.begin(), block.begin() + bytes);
    }
    EXPECT_EQ(all, expected);
  }
}

TEST_F(AviFileTest, WaveFileIsAFileWithOneAudioStream) {
  const std::string path = make("tone.wav", kAudioSource + " -ac 2 -c:a pcm_s16le");
  const std::vector<uint8_t> wave = readFileBytes(path);
  auto file = AviFile::open(path);
  ASSERT_TRUE(file);
  AviFileInfo info{};
  file->info(info);
  EXPECT_EQ(info.streams, 1u);
  EXPECT_EQ(info.width, 0u);
  EXPECT_FALSE(file->getStream(kStreamTypeVideo, 0));
  EXPECT_FALSE(file->getStream(kStreamTypeAudio, 1));
  auto audio = file->getStream(kStreamTypeAudio, 0);
  ASSERT_TRUE(audio);
  AviStreamInfo stream{};
  audio->info(stream);
  EXPECT_EQ(stream.fccType, kStreamTypeAudio);
  // A 16-bit stereo sample is 4 bytes: scale 4 and rate 176400 give 176400 / 4 = 44100 samples per
  // second. 3 s therefore gives a length of 132300.
  EXPECT_EQ(stream.sampleSize, 4u);
  EXPECT_EQ(stream.scale, 4u);
  EXPECT_EQ(stream.rate, 176400u);
  EXPECT_EQ(audio->length(), 3 * 44100);

  int32_t size = 0;
  audio->formatSize(0, size);
  EXPECT_GE(size, 16);
  std::vector<uint8_t> samples(4 * 1000);
  int32_t bytes = 0;
  int32_t count = 0;
  ASSERT_EQ(audio->read(500, 1000, samples.data(), static_cast<int32_t>(samples.size()), &bytes, &count), 0);
  EXPECT_EQ(count, 1000);
  // The payload starts 8 bytes after the "data" id, past the id and size. Sample 500 lies 500 × 4
  // = 2000 bytes into it.
  const auto data = std::search(wave.begin(), wave.end(), std::begin("data"), std::end("data") - 1) - wave.begin() + 8;
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), wave.begin() + data + 2000));
  uint8_t tiny[3];
  // Two samples need 8 bytes; with a 3-byte buffer, read refuses and reports the 8 bytes needed.
  EXPECT_EQ(audio->read(0, 2, tiny, 3, &bytes, &count), platform::kAviErrBufferTooSmall);
  EXPECT_EQ(bytes, 8);
  // A read at the end of the stream succeeds with no samples.
  EXPECT_EQ(audio->read(3 * 44100, 1, samples.data(), 4000, &bytes, &count), 0);
  EXPECT_EQ(count, 0);

  // Not every RIFF file is a file of this service.
  writeFileBytes(dir_.file("empty.wav"), buildWave(waveFormat(1, 1, 8000, 8000, 0, 8), {1, 2, 3}));
  EXPECT_FALSE(AviFile::open(dir_.file("empty.wav")));
  EXPECT_FALSE(AviFile::open(dir_.file("missing.avi")));
}

}  // namespace
}  // namespace quorlane::test
