// An OpenDML file as ffmpeg writes it past 1 GiB: a second RIFF "AVIX" with its own movie list,
// indexed through the "indx" super indexes. Writes 1.1 GB to the temporary folder (label slow).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/source/AVILib/AVIReadHandler.h"
#include "platform/avifile/avi_file.h"
#include "tests/support/test_support.h"

namespace quorlane::test {
namespace {

// True when "AVIX" occurs after the first GiB of the file.
bool hasExtensionAfterFirstGibibyte(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  std::fseek(file, 1l << 30, SEEK_SET);
  std::vector<char> tail(64 << 20);
  const size_t got = std::fread(tail.data(), 1, tail.size(), file);
  std::fclose(file);
  const std::string tag = "AVIX";
  return std::search(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(got), tag.begin(), tag.end()) !=
         tail.begin() + static_cast<std::ptrdiff_t>(got);
}

TEST(AviOpenDmlSlowTest, FfmpegFileBeyondOneGibibyte) {
  QUORLANE_REQUIRE_TOOLS("ffmpeg", "ffprobe");
  TempDir dir;
  const std::string path = dir.file("large.avi");
  const std::string source = "-f lavfi -i testsrc2=s=720x576:r=25:d=36";
  ASSERT_EQ(runFfmpeg(source + " -c:v rawvideo -pix_fmt bgr24 " + shellQuote(path)).exitCode, 0);
  ASSERT_TRUE(hasExtensionAfterFirstGibibyte(path));

  const std::vector<int> picked = {0, 850, 870, 899};
  const std::string raw = dir.file("picked.raw");
  ASSERT_EQ(runFfmpeg(source + " -vf \"select='eq(n,0)+eq(n,850)+eq(n,870)+eq(n,899)'\" -fps_mode passthrough "
                               "-pix_fmt bgr24 -f rawvideo " + shellQuote(raw))
                .exitCode,
            0);
  const std::vector<uint8_t> expected = readFileBytes(raw);
  constexpr size_t kRow = 720 * 3;
  constexpr size_t kFrame = kRow * 576;
  ASSERT_EQ(expected.size(), kFrame * picked.size());

  {
    avilib::AviReaderPtr reader(avilib::AVIReadHandler::open(path));
    EXPECT_FALSE(reader->indexWasRebuilt());
  }
  const CommandResult frames =
      runCommand("ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 " + shellQuote(path));
  auto file = platform::AviFile::open(path);
  ASSERT_TRUE(file);
  platform::AviFileInfo info{};
  file->info(info);
  EXPECT_EQ(info.length, 900u);
  EXPECT_EQ(std::to_string(info.length), frames.output.substr(0, frames.output.find_first_of("\r\n")));
  auto video = file->getStream(platform::kStreamTypeVideo, 0);
  ASSERT_EQ(video->length(), 900);
  auto decoder = video->openFrameDecoder(nullptr);
  ASSERT_TRUE(decoder);
  for (size_t i = 0; i < picked.size(); ++i) {
    const platform::BitmapInfoHeader* frame = decoder->getFrame(picked[i]);
    ASSERT_TRUE(frame) << picked[i];
    const auto* pixels = reinterpret_cast<const uint8_t*>(frame) + frame->size;
    for (int y = 0; y < 576; ++y) {
      ASSERT_EQ(std::memcmp(pixels + (575 - y) * kRow, expected.data() + i * kFrame + y * kRow, kRow), 0)
          << "frame " << picked[i] << " row " << y;
    }
  }
}

}  // namespace
}  // namespace quorlane::test
