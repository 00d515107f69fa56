// Single frames of an inspected file: the AVI half decodes through the AVI file service, the
// stream half seeks the media stream to n x frame time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/media/inspector_media.h"
#include "tests/media/player_test_support.h"
#include "tests/support/ffmpeg_inputs.h"
#include "tests/video/video_test_support.h"

namespace quorlane::test {
namespace {

constexpr int32_t kWidth = 96;
constexpr int32_t kHeight = 64;
constexpr int32_t kFrames = 20;

struct FileCase {
  const char* name;
  const char* ffmpegArguments;
};

// Every picture of the file as ffmpeg decodes it, bgr0, top row first.
std::vector<uint8_t> referencePictures(const TempDir& dir, const std::string& path) {
  const std::string raw = dir.file("reference.rgb");
  EXPECT_EQ(runFfmpeg("-i " + shellQuote(path) + " -fps_mode passthrough -f rawvideo -pix_fmt bgr0 " + shellQuote(raw))
                .exitCode,
            0);
  return readFileBytes(raw);
}

// Pictures in the second group of pictures and after the last key picture too: the program stream
// demuxer's time-stamp search lands past them.
TEST(ShowFrame, ShowsPictureNOfEitherHalf) {
  ASSERT_TRUE(haveTool("ffmpeg")) << "ffmpeg makes the inputs";
  TempDir dir;
  const FileCase cases[] = {
      {"frames.avi", "-f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 20 -c:v mjpeg -q:v 1"},
      {"frames.mpg", "-f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 20 -c:v mpeg2video -q:v 1 -g 12 -f vob"},
  };
  const size_t pictureSize = static_cast<size_t>(kWidth) * kHeight * 4;
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = makeWithFfmpeg(dir, c.name, c.ffmpegArguments);
    const std::vector<uint8_t> expected = referencePictures(dir, path);
    ASSERT_EQ(expected.size(), pictureSize * kFrames);

    RecordingWindow window;
    MediaInspector inspector;
    inspector.setFrameWindow(window.sink());
    ASSERT_TRUE(inspector.inspectFile(path));
    for (const int32_t n : {0, 5, 11, 12, 13, 19, 7}) {
      SCOPED_TRACE(n);
      const size_t before = window.frames();
      EXPECT_TRUE(inspector.showFrame(n));
      ASSERT_EQ(window.frames(), before + 1);
      int32_t width = 0;
      int32_t height = 0;
      std::vector<uint8_t> shown = window.lastPicture(width, height);
      ASSERT_EQ(shown.size(), pictureSize);
      const uint8_t* reference = &expected[pictureSize * n];
      for (size_t i = 3; i < shown.size(); i += 4) shown[i] = reference[i];  // the unused byte
      EXPECT_GE(psnr(shown.data(), reference, shown.size()), 40.0);
    }
    inspector.closeInspection();
  }
}

}  // namespace
}  // namespace quorlane::test
