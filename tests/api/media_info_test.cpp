#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/api/engine_library.h"
#include "tests/support/ffmpeg_inputs.h"

namespace quorlane::test {
namespace {

class MediaInfo : public EngineLibraryFixture {
 protected:
  void SetUp() override {
    EngineLibraryFixture::SetUp();
    QUORLANE_REQUIRE_TOOLS("ffmpeg");
    facade.reset(make<QuorlaneFacade>(QUORLANE_EXPORT_NEW_FACADE));
    ASSERT_TRUE(facade);
  }
  std::string make(const std::string& name, const std::string& arguments) {
    return makeWithFfmpeg(dir, name, arguments);
  }
  using EngineLibraryFixture::make;

  QuorlaneFacade* f() { return facade.get(); }
  const QuorlaneFacadeMethods& m() { return *facade->methods; }

  TempDir dir;
  FacadePtr facade;
};

struct InfoCase {
  const char* name;
  std::string ffmpegArguments;
  std::string expectedText;
  int32_t frames;
  int32_t seconds;
  int32_t width;
  int32_t height;
};

const std::string kAviVideo32x24 =
    "File Type:AVI\r\n\r\nVideo Info:\r\n\tStream Name:\r\n\tfccHandler:\r\n\tWidth:32\r\n\tHeight:24\r\n"
    "\tFrame Rate:25.000\r\n\tTotal Frame:10\r\n\tTotal Time:0:00:00\r\n\tColor Depth:24\r\n\r\n";

TEST_F(MediaInfo, TextOfEachLayoutByteForByte) {
  const std::vector<InfoCase> cases = {
      {"video and PCM.avi",
       "-f lavfi -i testsrc2=size=32x24:rate=25 -f lavfi -i sine=sample_rate=22050 -t 0.4 -c:v rawvideo "
       "-pix_fmt bgr24 -c:a pcm_s16le",
       kAviVideo32x24 + "Audio Info:\r\n\tAudio Format:PCM\r\n\tSample Rate:22.050KHz\r\n\tBit Rate:44.100Kb/s\r\n"
                        "\tChannel:1\r\n\r\n",
       10, 0, 32, 24},
      {"no audio.avi", "-f lavfi -i testsrc2=size=32x24:rate=25 -frames:v 10 -c:v rawvideo -pix_fmt bgr24",
       kAviVideo32x24 + "Audio Info:\r\n\tNo Audio\r\n", 10, 0, 32, 24},
      {"ninety seconds.avi",
       "-f lavfi -i color=c=blue:size=8x8:rate=25 -f lavfi -i sine=sample_rate=8000:duration=90 -frames:v 2250 "
       "-ac 2 -c:v mjpeg -c:a pcm_u8",
       "File Type:AVI\r\n\r\nVideo Info:\r\n\tStream Name:\r\n\tfccHandler:MJPG\r\n\tWidth:8\r\n\tHeight:8\r\n"
       "\tFrame Rate:25.000\r\n\tTotal Frame:2250\r\n\tTotal Time:0:01:30\r\n\tColor Depth:32\r\n\r\n"
       "Audio Info:\r\n\tAudio Format:PCM\r\n\tSample Rate:8.000KHz\r\n\tBit Rate:16.000Kb/s\r\n\tChannel:2\r\n\r\n",
       2250, 90, 8, 8},
      {"tone.wav", "-f lavfi -i sine=sample_rate=44100 -t 1 -c:a pcm_s16le",
       "File Type:AVI\r\n\r\nVideo Info:\r\n\tNo Video\r\n\r\nAudio Info:\r\n\tAudio Format:PCM\r\n"
       "\tSample Rate:44.100KHz\r\n\tBit Rate:88.200Kb/s\r\n\tChannel:1\r\n\r\n",
       0, 0, 0, 0},
      {"program.mpg",
       "-f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i sine=sample_rate=44100 -t 1 -c:v mpeg2video -c:a mp2 "
       "-f vob",
       "File type:Mpeg2\r\n\r\nVideo Info:\r\n\tWidth:64\r\n\tHeight:48\r\n\tTotalFrame:25\r\n"
       "\tTotalTime:0:00:01\r\n\tColor Depth:32\r\n\r\nAudio Info:\r\n\tSample Rate:44.100Khz\r\n"
       "\tBit Rate:88.200Kb/s\r\n\tChannels:1\r\n",
       25, 1, 64, 48},
      {"system.mpg",
       "-f lavfi -i testsrc2=size=64x48:rate=25 -t 2 -c:v mpeg1video -f mpeg",
       "File type:Mpeg\r\n\r\nVideo Info:\r\n\tWidth:64\r\n\tHeight:48\r\n\tTotalFrame:50\r\n"
       "\tTotalTime:0:00:02\r\n\tColor Depth:32\r\n\r\nAudio Info:\r\n\tNo Audio\r\n",
       50, 2, 64, 48},
      {"song.mp3", "-f lavfi -i sine=sample_rate=44100 -t 3 -ac 2 -c:a libmp3lame -b:a 128k",
       "File type:Mpeg Audio(Mp3)\r\n\r\nVideo Info:\r\n\tNo Video\r\n\r\nAudio Info:\r\n"
       "\tSample Rate:44.100Khz\r\n\tBit Rate:176.400Kb/s\r\n\tChannels:2\r\n",
       0, 3, 0, 0},
  };
  for (const InfoCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = make(c.name, c.ffmpegArguments);
    ASSERT_EQ(m().mediaOpen(f(), path.c_str()), 1);
    ASSERT_NE(m().mediaInfoText(f()), nullptr);
    EXPECT_EQ(std::string(m().mediaInfoText(f())), c.expectedText);
    EXPECT_EQ(m().mediaFrameCount(f()), c.frames);
    EXPECT_EQ(m().mediaDurationSeconds(f()), c.seconds);
    EXPECT_EQ(m().mediaWidth(f()), c.width);
    EXPECT_EQ(m().mediaHeight(f()), c.height);
    m().mediaClose(f());
  }
}

TEST_F(MediaInfo, FileThatIsNotMediaIsSaidSo) {
  const std::string text = dir.file("notes.txt");
  writeFileBytes(text, {'p', 'l', 'a', 'i', 'n', ' ', 't', 'e', 'x', 't', '\n'});
  for (const std::string& path : {text, dir.file("missing.avi")}) {
    ASSERT_EQ(m().mediaOpen(f(), path.c_str()), 1);
    EXPECT_EQ(std::string(m().mediaInfoText(f())), path + " is not a media file\r\n");
    EXPECT_EQ(m().mediaFrameCount(f()), 0);
    EXPECT_EQ(m().mediaWidth(f()), 0);
    m().mediaClose(f());
  }
}

struct Window {
  bool visible = true;
  std::vector<std::pair<int32_t, int32_t>> shown;
  static uint8_t isVisible(intptr_t context) { return reinterpret_cast<Window*>(context)->visible; }
  static void show(intptr_t context, const uint8_t*, int32_t width, int32_t height, int32_t, uint8_t) {
    reinterpret_cast<Window*>(context)->shown.emplace_back(width, height);
  }
};

TEST_F(MediaInfo, FramesOfTheInspectedFileGoToAVisibleWindow) {
  const std::string avi = make("frames.avi", "-f lavfi -i testsrc2=size=32x24:rate=25 -frames:v 10 -c:v mjpeg");
  const std::string mpeg = make("frames.mpg", "-f lavfi -i testsrc2=size=64x48:rate=25 -t 1 -c:v mpeg2video -f vob");
  for (const bool visible : {true, false}) {
    Window window;
    window.visible = visible;
    const QuorlanePreviewSink sink{reinterpret_cast<intptr_t>(&window), Window::isVisible, Window::show};
    m().mediaSetWindow(f(), &sink);
    ASSERT_EQ(m().mediaOpen(f(), avi.c_str()), 1);  // the AVI half shows frame 0 itself
    EXPECT_EQ(m().mediaShowFrame(f(), 5), 1);
    ASSERT_EQ(m().mediaOpen(f(), mpeg.c_str()), 1);
    EXPECT_EQ(m().mediaShowFrame(f(), 12), 1);
    m().mediaClose(f());
    m().mediaSetWindow(f(), nullptr);
    using Sizes = std::vector<std::pair<int32_t, int32_t>>;
    const Sizes expected = visible ? Sizes{{32, 24}, {32, 24}, {64, 48}} : Sizes{};
    EXPECT_EQ(window.shown, expected);
  }
}

}  // namespace
}  // namespace quorlane::test
