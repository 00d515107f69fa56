// Everyday files to discs with the command line's defaults: fitted to the disc's picture size,
// rate and sound, announced one line per change, silent with -q, and accepted by the decoders
// and authoring tools. Failures name their real cause.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/mux/client_checks.h"
#include "tests/support/ffmpeg_inputs.h"
#include "tests/video/stream_parse.h"

namespace quorlane::test {
namespace {

namespace fs = std::filesystem;

std::string converter() { return binaryDir() + "/quorlane-convert"; }

void requireTools() {
  QUORLANE_REQUIRE_TOOLS("ffmpeg", "ffprobe", "dvdauthor", "vcdimager");
  ASSERT_TRUE(fs::exists(converter())) << converter();
}

CommandResult convert(const std::string& arguments) { return runCommand(shellQuote(converter()) + " " + arguments); }

double probeNumber(const std::string& path, const std::string& entries) {
  const auto result = runCommand("ffprobe -v error -show_entries " + entries + " -of csv=p=0 " + shellQuote(path));
  return std::atof(result.output.c_str());
}

// A number that ffmpeg's filter prints after the label in its summary, the last one.
double filterFigure(const std::string& path, const std::string& filter, const std::string& label) {
  const auto result = runCommand("ffmpeg -hide_banner -nostats -i " + shellQuote(path) + " -af " + filter +
                                 " -f null - 2>&1");
  const size_t value = result.output.rfind(label);
  return value == std::string::npos ? 0.0 : std::atof(result.output.c_str() + value + label.size());
}

enum class Level {
  None,
  Loudness,      // EBU R128 integrated loudness of all channels, weighted as the standard weights them
  ChannelLevel,  // mean level of one channel (mono on both sides keeps its own level)
};

double levelOf(const std::string& path, Level level) {
  return level == Level::Loudness ? filterFigure(path, "ebur128", "I:") : filterFigure(path, "volumedetect", "mean_volume:");
}

std::string probeText(const std::string& path, const std::string& entries) {
  return runCommand("ffprobe -v error -select_streams v:0 -count_frames -show_entries " + entries +
                    " -of default=nw=1:nk=1 " + shellQuote(path))
      .output;
}

struct FitCase {
  const char* name;
  std::string input;     // file name; its extension picks the container
  std::string ffmpeg;    // inputs and codecs for ffmpeg
  std::string target;    // command line target options
  int width;
  int height;
  std::string frameRate;  // ffprobe's avg_frame_rate of the output (what a player shows)
  int codedFrames;        // pictures in the stream
  std::string aspect;     // ffprobe's display_aspect_ratio of the output
  int soundRate;
  std::vector<std::string> notes;  // the lines the command line prints
  Level level;                     // the sound level kept from the source
};

void PrintTo(const FitCase& fit, std::ostream* out) { *out << fit.name; }

const std::string kSurround =
    "-f lavfi -i 'aevalsrc=0.3*sin(2*PI*440*t)|0.3*sin(2*PI*550*t)|0.3*sin(2*PI*660*t)|0.05*sin(2*PI*50*t)|"
    "0.1*sin(2*PI*770*t)|0.1*sin(2*PI*880*t):s=48000:c=5.1:d=2'";
const std::string kSevenOne =
    "-f lavfi -i 'aevalsrc=0.2*sin(2*PI*440*t)|0.2*sin(2*PI*500*t)|0.2*sin(2*PI*600*t)|0|0.1*sin(2*PI*700*t)|"
    "0.1*sin(2*PI*800*t)|0.1*sin(2*PI*900*t)|0.1*sin(2*PI*1000*t):s=48000:c=7.1:d=2'";

std::vector<FitCase> fitCases() {
  return {
      {"DivxAc3ToDvd", "movie.avi",
       "-f lavfi -i testsrc2=s=720x528:r=24000/1001:d=2 " + kSurround +
           " -c:v mpeg4 -vtag XVID -q:v 4 -c:a ac3 -b:a 384k",
       "-t dvd", 720, 576, "25/1", 50, "4:3", 48000,
       {"fitted 720x528 at 23.976 fps to 720x576 at 25 fps, letterboxed", "5.1 AC-3 sound downmixed to stereo 48 kHz"},
       Level::Loudness},
      {"H264MonoMp3ToVcd", "clip.mp4",
       "-f lavfi -i testsrc2=s=640x360:r=30:d=2 -f lavfi -i sine=f=440:r=44100:d=2 -c:v libx264 -pix_fmt yuv420p "
       "-c:a libmp3lame -ac 1",
       "-t vcd", 352, 288, "25/1", 50, "", 44100,
       {"fitted 640x360 at 30 fps to 352x288 at 25 fps, letterboxed", "mono MP3 sound put on both channels at 44.1 kHz"},
       Level::ChannelLevel},
      {"SilentAviToSvcd", "silent.avi", "-f lavfi -i testsrc2=s=768x576:r=10:d=2 -c:v mjpeg", "-t svcd", 480, 576,
       "25/1", 50, "4:3", 44100,
       {"fitted 768x576 at 10 fps to 480x576 at 25 fps", "no sound in the source: a silent track was added"}, Level::None},
      {"WideMkvToDvdNtsc", "wide.mkv",
       "-f lavfi -i testsrc2=s=640x360:r=30000/1001:d=2 -f lavfi -i sine=f=440:r=44100:d=2 -c:v mjpeg -c:a "
       "libvorbis -ac 2",
       "-t dvd --ntsc", 720, 480, "30000/1001", 60, "16:9", 48000,
       {"fitted 640x360 at 29.97 fps to 720x480 at 29.97 fps, coded 16:9",
        "stereo Vorbis sound at 44.1 kHz resampled to 48 kHz"},
       Level::Loudness},
      {"AnamorphicAviSevenOneToVcd", "anamorphic.avi",
       "-f lavfi -i testsrc2=s=720x576:r=25:d=2 " + kSevenOne + " -aspect 16:9 -c:v mpeg4 -c:a pcm_f32le", "-t vcd",
       352, 288, "25/1", 50, "", 44100,
       {"fitted 720x576 at 25 fps to 352x288 at 25 fps, letterboxed", "7.1 PCM sound downmixed to stereo 44.1 kHz"},
       Level::Loudness},
      {"FiftyFpsToDvd", "fifty.avi",
       "-f lavfi -i testsrc2=s=320x240:r=50:d=2 -f lavfi -i sine=f=440:r=48000:d=2 -c:v mjpeg -c:a pcm_s24le", "-t dvd",
       720, 576, "25/1", 50, "4:3", 48000, {"fitted 320x240 at 50 fps to 720x576 at 25 fps"}, Level::None},
      {"TwelveFpsAdpcmToVcdNtsc", "twelve.avi",
       "-f lavfi -i testsrc2=s=320x240:r=12:d=2 -f lavfi -i sine=f=440:r=8000:d=2 -c:v mjpeg -c:a adpcm_ima_wav",
       "-t vcd --ntsc", 352, 240, "30000/1001", 60, "", 44100,
       {"fitted 320x240 at 12 fps to 352x240 at 29.97 fps", "mono ADPCM sound put on both channels at 44.1 kHz"}, Level::ChannelLevel},
      {"FilmToSvcdNtscWithPulldown", "film.mkv",
       "-f lavfi -i testsrc2=s=480x360:r=24000/1001:d=2 -f lavfi -i sine=f=440:r=48000:d=2 -c:v mjpeg -c:a libopus",
       "-t svcd --ntsc", 480, 480, "30000/1001", 48, "4:3", 44100,
       {"fitted 480x360 at 23.976 fps to 480x480 at 23.976 fps with 3:2 pulldown"}, Level::None},
      {"SixtyFpsToDvdNtsc", "sixty.mp4",
       "-f lavfi -i testsrc2=s=320x240:r=60000/1001:d=2 -f lavfi -i sine=f=440:r=48000:d=2 -c:v libx264 "
       "-pix_fmt yuv420p -c:a aac",
       "-t dvd --ntsc", 720, 480, "30000/1001", 60, "4:3", 48000, {"fitted 320x240 at 59.94 fps to 720x480 at 29.97 fps"},
       Level::None},
      // The high-quality mode takes YUV pictures as planes, scaled and placed without RGB between.
      {"HighQualityH264ToDvd", "wide.mp4",
       "-f lavfi -i testsrc2=s=1024x432:r=25:d=2 -f lavfi -i sine=f=440:r=48000:d=2 -c:v libx264 -pix_fmt yuv420p "
       "-c:a aac",
       "-t dvd --quality high", 720, 576, "25/1", 50, "16:9", 48000,
       {"fitted 1024x432 at 25 fps to 720x576 at 25 fps, coded 16:9, letterboxed"}, Level::None},
      {"HighQualityMjpegToVcd", "square.mov",
       "-f lavfi -i testsrc2=s=480x480:r=25:d=2 -f lavfi -i sine=f=440:r=44100:d=2 -c:v mjpeg -c:a pcm_s16le",
       "-t vcd --quality high", 352, 288, "25/1", 50, "", 44100,
       {"fitted 480x480 at 25 fps to 352x288 at 25 fps, pillarboxed"}, Level::None},
      // An AVI that fits as it is: its YUV pictures go in as planes, no fitting note.
      {"HighQualityMjpegAviAsItIsToDvd", "camera.avi",
       "-f lavfi -i testsrc2=s=720x576:r=25:d=2 -f lavfi -i sine=f=440:r=48000:d=2 -c:v mjpeg -c:a pcm_s16le -ac 2",
       "-t dvd --quality high", 720, 576, "25/1", 50, "4:3", 48000, {}, Level::None},
  };
}

class FitConvertTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitConvertTest, DiscStandardFromAnEverydayFile) {
  requireTools();
  if (HasFatalFailure() || IsSkipped()) return;
  const FitCase& c = GetParam();
  TempDir dir;
  const std::string input = makeWithFfmpeg(dir, c.input, c.ffmpeg);
  const std::string program = dir.file("disc.mpg");
  const CommandResult run = convert(c.target + " -o " + shellQuote(program) + " " + shellQuote(input));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  for (const std::string& note : c.notes) EXPECT_NE(run.output.find(note + "\n"), std::string::npos) << run.output;

  // A program stream of the disc's picture size, rate and sound, as long as the source.
  const auto streams = probeStreams(program);
  ASSERT_EQ(streamsOfType(streams, "video").size(), 1u);
  ASSERT_EQ(streamsOfType(streams, "audio").size(), 1u);
  EXPECT_EQ(streamsOfType(streams, "audio")[0].codec, "mp2");
  auto video = probeStreamFields(program, "v:0");
  auto audio = probeStreamFields(program, "a:0");
  EXPECT_EQ(video["width"], std::to_string(c.width));
  EXPECT_EQ(video["height"], std::to_string(c.height));
  EXPECT_EQ(probeText(program, "stream=avg_frame_rate"), c.frameRate + "\n");
  EXPECT_NEAR(std::atoi(probeText(program, "stream=nb_read_frames").c_str()), c.codedFrames, 1);
  EXPECT_EQ(audio["sample_rate"], std::to_string(c.soundRate));
  EXPECT_EQ(audio["channels"], "2");
  EXPECT_NEAR(probeNumber(program, "format=duration"), probeNumber(input, "format=duration"), 0.3);
  if (!c.aspect.empty()) {
    EXPECT_EQ(probeText(program, "stream=display_aspect_ratio"), c.aspect + "\n");
  }
  if (c.level != Level::None) {
    EXPECT_NEAR(levelOf(program, c.level), levelOf(input, c.level), 1.5);
  }

  const auto decoded = runCommand("ffmpeg -v error -xerror -i " + shellQuote(program) + " -f null -");
  EXPECT_EQ(decoded.exitCode, 0) << decoded.output;
  if (c.target.find("dvd") != std::string::npos) {
    const auto authored = authorDvd(dir, program, c.target.find("ntsc") == std::string::npos);
    EXPECT_EQ(authored.exitCode, 0) << authored.output;
    EXPECT_EQ(authored.output.find("WARN"), std::string::npos) << authored.output;
  } else {
    const auto image = buildVideoCdImage(dir, program, c.target.find("svcd") != std::string::npos);
    EXPECT_NE(image.output.find("finished ok"), std::string::npos) << image.output;
  }

  // -q: nothing on the terminal, the same stream.
  const std::string quiet = dir.file("quiet.mpg");
  const CommandResult silent = convert("-q " + c.target + " -o " + shellQuote(quiet) + " " + shellQuote(input));
  EXPECT_EQ(silent.exitCode, 0);
  EXPECT_EQ(silent.output, "");
  EXPECT_TRUE(readFileBytes(quiet) == readFileBytes(program));
}

INSTANTIATE_TEST_SUITE_P(EverydayFiles, FitConvertTest, ::testing::ValuesIn(fitCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A pan over fine detail with grain, whose large I pictures come late in a short stream: the
// high-quality mode spends part of the buffer's start-up fill, yet the buffer the stream's
// vbv_delay values describe never runs dry, in PAL and in NTSC, and vcdimager builds the disc.
class HighQualityBufferTest : public ::testing::TestWithParam<const char*> {};

TEST_P(HighQualityBufferTest, HardPanKeepsTheVideoCdBuffer) {
  requireTools();
  if (HasFatalFailure() || IsSkipped()) return;
  TempDir dir;
  const std::string input = makeWithFfmpeg(
      dir, "pan.avi",
      "-f lavfi -i \"mandelbrot=size=704x576:rate=25:start_scale=0.02:end_scale=0.02:maxiter=300,gblur=sigma=1.2,"
      "crop=w=iw*0.7:h=ih*0.7:x='(iw-ow)*t/4':y='(ih-oh)*t/6',scale=352x288,noise=alls=3:allf=t\" -t 3 -c:v mjpeg "
      "-q:v 3 -pix_fmt yuvj420p");
  const std::string program = dir.file("disc.mpg");
  const CommandResult run = convert(std::string("-v ") + GetParam() + " --quality high -o " + shellQuote(program) +
                                    " " + shellQuote(input));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output.find("VBV delay underflows"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("VBV delay overflows"), std::string::npos) << run.output;

  const std::string video = dir.file("video.m1v");
  const CommandResult demuxed =
      runFfmpeg("-i " + shellQuote(program) + " -map 0:v -c copy -f mpeg1video " + shellQuote(video));
  ASSERT_EQ(demuxed.exitCode, 0) << demuxed.output;
  std::string faults;
  for (const std::string& fault : constantRateBufferFaults(readFileBytes(video), 1150000.0, 20 * 16384.0))
    faults += fault + "\n";
  EXPECT_EQ(faults, "");

  EXPECT_TRUE(decodesCleanly(program));
  const auto image = buildVideoCdImage(dir, program, false);
  EXPECT_NE(image.output.find("finished ok"), std::string::npos) << image.output;
}

INSTANTIATE_TEST_SUITE_P(VideoCd, HighQualityBufferTest, ::testing::Values("-t vcd", "-t vcd --ntsc"),
                         [](const auto& info) { return std::string(info.index == 0 ? "Pal" : "Ntsc"); });

// A damaged input makes libavcodec complain; -q keeps its lines off the terminal all the same,
// -v shows them.
TEST(FitConvertQuietTest, LibraryComplaintsOnlyWithVerbose) {
  requireTools();
  if (HasFatalFailure() || IsSkipped()) return;
  TempDir dir;
  const std::string input = makeWithFfmpeg(dir, "damaged.avi",
                                           "-f lavfi -i testsrc2=s=320x240:r=25:d=2 -c:v mpeg4 -g 100 -q:v 2");
  auto bytes = readFileBytes(input);
  for (size_t at = bytes.size() / 3; at < bytes.size() - 16; at += 997) bytes[at] ^= 0x5A;
  ASSERT_TRUE(writeFileBytes(input, bytes));
  const CommandResult quiet = convert("-q -t vcd -o " + shellQuote(dir.file("q.mpg")) + " " + shellQuote(input));
  EXPECT_EQ(quiet.output, "");
  const CommandResult verbose = convert("-v -t vcd -o " + shellQuote(dir.file("v.mpg")) + " " + shellQuote(input));
  EXPECT_NE(verbose.output.find("[mpeg4 @"), std::string::npos) << verbose.output;
}

// A small file system of its own, unmounted at the end.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& folder) : folder_(folder) {
    fs::create_directories(folder);
    mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=2m") == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount(folder_.c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

TEST(FitConvertFailureTest, FullFileSystemAndMissingFolderNameTheirCause) {
  requireTools();
  if (HasFatalFailure() || IsSkipped()) return;
  TempDir dir;
  const std::string input = makeWithFfmpeg(dir, "movie.avi",
                                           "-f lavfi -i testsrc2=s=720x528:r=25:d=3 " + kSurround +
                                               " -c:v mpeg4 -q:v 4 -c:a ac3");
  {
    SmallFileSystem small(dir.file("small"));
    if (!small.mounted()) {
      if (underCi()) FAIL() << "mounting a tmpfs needs root";
      GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    const CommandResult full = convert("-o " + shellQuote(dir.file("small/movie.mpg")) + " " + shellQuote(input));
    EXPECT_EQ(full.exitCode, 1) << full.output;
    EXPECT_NE(full.output.find("No space left on device"), std::string::npos) << full.output;
    EXPECT_EQ(full.output.find("really AVI format"), std::string::npos) << full.output;
    EXPECT_TRUE(fileNamesIn(dir.file("small")).empty());
  }
  const std::string missing = dir.file("no such folder");
  const CommandResult absent = convert("-o " + shellQuote(missing + "/movie.mpg") + " " + shellQuote(input));
  EXPECT_EQ(absent.exitCode, 1) << absent.output;
  EXPECT_NE(absent.output.find(missing), std::string::npos) << absent.output;
  EXPECT_EQ(absent.output.find("really AVI format"), std::string::npos) << absent.output;
  EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
}  // namespace quorlane::test
