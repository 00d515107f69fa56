// The AVI reader and the AVI file service against their peers, side by side on the same files:
//  1. indexing an AVI of 200,000 chunks (legacy index, OpenDML index, rebuild by scanning);
//  2. reading a 720x576 uncompressed stream, against reading the same file with plain read();
//  3. decoding a 720x576 MPEG-4 stream to 32-bit frames, against `ffmpeg -f null` on the file.
// Usage: bench_avi_reader [folder for the files]   (default: the temporary folder)
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/source/AVILib/AVIReadHandler.h"
#include "platform/avifile/avi_file.h"
#include "platform/files.h"
#include "tests/fixtures/riff_writer.h"
#include "tests/support/test_support.h"

namespace {

using namespace quorlane;
using bench::bestOf;

bool run(const std::string& command) { return test::runCommand(command).exitCode == 0; }

void benchIndexing(const std::string& folder) {
  constexpr int kChunks = 200000;
  test::AviLayout layout;
  test::AviStreamDescription video;
  video.format = test::bitmapFormat(4, 2, 8);
  test::AviStreamDescription audio;
  audio.type = "auds";
  audio.format = test::waveFormat(1, 1, 8000, 8000, 1, 8);
  layout.streams = {video, audio};
  for (int i = 0; i < kChunks; ++i) {
    layout.chunks.emplace_back(i % 2, std::vector<uint8_t>(i % 2 ? 8 : 16, static_cast<uint8_t>(i)), i % 20 == 0,
                               i % 2 ? "wb" : "dc");
  }
  const struct {
    const char* name;
    test::AviIndexKind index;
    size_t chunksPerRiff;
  } kinds[] = {
      {"legacy idx1", test::AviIndexKind::Legacy, 0},
      {"OpenDML (4 RIFFs)", test::AviIndexKind::OpenDml, kChunks / 4},
      {"rebuilt by scanning", test::AviIndexKind::None, 0},
  };
  for (const auto& kind : kinds) {
    layout.index = kind.index;
    layout.chunksPerRiff = kind.chunksPerRiff;
    const std::string path = folder + "/bench_index.avi";
    const std::vector<uint8_t> bytes = test::buildAvi(layout).bytes;
    if (!test::writeFileBytes(path, bytes)) return;
    int32_t frames = 0;
    const double seconds = bestOf(5, [&] {
      avilib::AviReaderPtr reader(avilib::AVIReadHandler::open(path));
      frames = reader->getStream(platform::kStreamTypeVideo, 0)->end();
    });
    std::printf("index %d chunks (%.1f MB), %-20s %7.1f ms  (%d video frames)\n", kChunks, bytes.size() / 1e6,
                kind.name, seconds * 1e3, frames);
    std::remove(path.c_str());
  }
}

double plainRead(const std::string& path) {
  return bestOf(3, [&] {
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::vector<char> buffer(1 << 20);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
  });
}

void benchUncompressed(const std::string& folder) {
  const std::string path = folder + "/bench_raw.avi";
  if (!run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=720x576:r=25:d=8 -c:v rawvideo "
           "-pix_fmt bgr24 " + path)) {
    std::printf("uncompressed: ffmpeg could not write the input\n");
    return;
  }
  const double megabytes = static_cast<double>(platform::fileSize(path).value_or(0)) / 1e6;
  const double plain = plainRead(path);
  auto file = platform::AviFile::open(path);
  auto video = file->getStream(platform::kStreamTypeVideo, 0);
  std::vector<uint8_t> buffer(720 * 576 * 3);
  const double samples = bestOf(3, [&] {
    for (int32_t n = 0; n < video->length(); ++n) {
      int32_t bytes = 0;
      int32_t count = 0;
      video->read(n, 1, buffer.data(), static_cast<int32_t>(buffer.size()), &bytes, &count);
    }
  });
  const double frames = bestOf(3, [&] {
    auto decoder = video->openFrameDecoder(nullptr);
    for (int32_t n = 0; n < video->length(); ++n) decoder->getFrame(n);
  });
  std::printf("uncompressed 720x576, %d frames, %.0f MB: plain read() %.0f MB/s; sample reads %.0f MB/s (%.2f of "
              "plain); bottom-up frames %.0f MB/s (%.2f of plain)\n",
              video->length(), megabytes, megabytes / plain, megabytes / samples, plain / samples, megabytes / frames,
              plain / frames);
  std::remove(path.c_str());
}

void benchCompressed(const std::string& folder) {
  const std::string path = folder + "/bench_mpeg4.avi";
  if (!run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=720x576:r=25:d=10 -c:v mpeg4 -q:v 3 -g 12 " +
           path)) {
    std::printf("compressed: ffmpeg could not write the input\n");
    return;
  }
  auto file = platform::AviFile::open(path);
  auto video = file->getStream(platform::kStreamTypeVideo, 0);
  const int32_t count = video->length();
  const double ours = bestOf(3, [&] {
    auto decoder = video->openFrameDecoder(nullptr);
    for (int32_t n = 0; n < count; ++n) decoder->getFrame(n);
  });
  const std::string ffmpeg = "ffmpeg -hide_banner -loglevel error -i " + path;
  const double decodeOnly = bestOf(3, [&] { run(ffmpeg + " -f null -"); });
  const double toBgr0 = bestOf(3, [&] { run(ffmpeg + " -pix_fmt bgr0 -f null -"); });
  std::printf("MPEG-4 720x576, %d frames: ours %.0f frames/s; ffmpeg -f null %.0f frames/s (time ours/ffmpeg %.2f); "
              "ffmpeg -pix_fmt bgr0 -f null %.0f frames/s (time ours/ffmpeg %.2f)\n",
              count, count / ours, count / decodeOnly, ours / decodeOnly, count / toBgr0, ours / toBgr0);
  std::remove(path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : platform::temporaryFolder();
  benchIndexing(folder);
  benchUncompressed(folder);
  benchCompressed(folder);
  return 0;
}
