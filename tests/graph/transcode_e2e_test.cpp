// Files of many containers and codecs through quorlane-convert -t avi and -t divx (QuickTime and
// Flash files of "ALL to AVI" through Pellucor), checked with ffprobe, ffmpeg, our own AVI reader,
// and converted on to a disc program stream that the authoring tool accepts.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "tests/graph/avi_checks.h"
#include "tests/mux/client_checks.h"
#include "tests/support/ffmpeg_inputs.h"

namespace quorlane::test {
namespace {

namespace fs = std::filesystem;

constexpr double kSeconds = 1.5;
constexpr double kTolerance = 0.2;

struct SourceCase {
  const char* name;
  const char* extension;
  const char* arguments;  // ffmpeg's inputs and codecs (352 x 288, 25 per second, 1.5 s)
  bool quickTime;         // "ALL to AVI" hands it to Pellucor
  bool dvdSound;          // 48 kHz sound: the AVI goes on to DVD; else (44.1 kHz) to VideoCD
};

#define QUORLANE_PICTURE "-f lavfi -i testsrc2=s=352x288:r=25:d=1.5 "
#define QUORLANE_SOUND_48K "-f lavfi -i sine=f=440:r=48000:d=1.5 "
#define QUORLANE_SOUND_44K "-f lavfi -i sine=f=440:r=44100:d=1.5 "

const SourceCase kSources[] = {
    {"MkvH264Aac51", "mkv", QUORLANE_PICTURE QUORLANE_SOUND_48K "-ac 6 -c:v libx264 -preset ultrafast -c:a aac",
     false, true},
    {"WebmVp9Opus", "webm",
     QUORLANE_PICTURE QUORLANE_SOUND_48K "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -c:a libopus", false, true},
    {"WmvWmv2Wma2", "wmv", QUORLANE_PICTURE QUORLANE_SOUND_48K "-c:v wmv2 -c:a wmav2", false, true},
    {"FlvSorensonAac", "flv", QUORLANE_PICTURE QUORLANE_SOUND_48K "-c:v flv1 -c:a aac", false, true},
    {"MpegProgramStream", "mpg", QUORLANE_PICTURE QUORLANE_SOUND_48K "-c:v mpeg2video -c:a mp2 -f vob", false, true},
    {"Mp4H264Aac", "mp4", QUORLANE_PICTURE QUORLANE_SOUND_48K "-c:v libx264 -preset ultrafast -c:a aac", true, true},
    {"MovH264Aac", "mov", QUORLANE_PICTURE QUORLANE_SOUND_48K "-c:v libx264 -preset ultrafast -c:a aac", true, true},
    // Pictures 40 ms and 80 ms apart by turns: a variable frame rate.
    {"Mp4VariableRate", "mp4",
     "-f lavfi -i testsrc2=s=352x288:r=50:d=1.5 " QUORLANE_SOUND_48K
     "-vf \"select='not(mod(n\\,3))+eq(mod(n\\,3)\\,1)*lt(n\\,30)'\" -fps_mode vfr "
     "-c:v libx264 -preset ultrafast -c:a aac",
     true, true},
    // MP3 in SWF is 44.1 kHz at most.
    {"SwfFlvMp3", "swf", QUORLANE_PICTURE QUORLANE_SOUND_44K "-c:v flv1 -c:a libmp3lame", true, false},
};

enum class Route { Engine, Pellucor };

struct TranscodeCase {
  const SourceCase* source;
  bool divx;
  Route route;
};

std::vector<TranscodeCase> allCases() {
  std::vector<TranscodeCase> cases;
  for (const SourceCase& source : kSources) {
    cases.push_back({&source, false, Route::Engine});
    cases.push_back({&source, true, Route::Engine});
    if (source.quickTime) cases.push_back({&source, false, Route::Pellucor});
  }
  return cases;
}

std::string nameOf(const TranscodeCase& c) {
  return std::string(c.source->name) + (c.divx ? "ToDivx" : "ToAvi") + (c.route == Route::Pellucor ? "ByPellucor" : "");
}
std::string caseName(const ::testing::TestParamInfo<TranscodeCase>& info) { return nameOf(info.param); }
// How GoogleTest shows a case.
void PrintTo(const TranscodeCase& c, std::ostream* out) { *out << nameOf(c); }

CommandResult runConverter(const std::string& arguments) {
  return runCommand(shellQuote(binaryDir() + "/quorlane-convert") + " -q " + arguments);
}

class TranscodeMatrix : public ::testing::TestWithParam<TranscodeCase> {};

TEST_P(TranscodeMatrix, ConstantRateAviThatClientsAcceptAndThatGoesOnToDisc) {
  QUORLANE_REQUIRE_TOOLS("ffmpeg", "ffprobe", "dvdauthor", "vcdimager");
  const TranscodeCase& c = GetParam();
  TempDir dir;
  const std::string made = makeWithFfmpeg(dir, std::string("source.") + c.source->extension, c.source->arguments);
  // The dialog's rules send QuickTime and Flash names elsewhere: the engine gets them under a
  // neutral name, Pellucor under their own.
  std::string input = made;
  if (c.route == Route::Engine && c.source->quickTime) {
    input = dir.file("source.media");
    fs::rename(made, input);
  }
  const std::string output = dir.file("out.avi");
  const CommandResult converted =
      runConverter(std::string("-t ") + (c.divx ? "divx" : "avi") + " -o " + shellQuote(output) + " " + shellQuote(input));
  ASSERT_EQ(converted.exitCode, 0) << converted.output;

  const AviFacts facts = probeAvi(output);
  EXPECT_EQ(facts.videoTag, c.divx ? "DIVX" : "MJPG");
  EXPECT_EQ(facts.audioCodec, c.divx ? "mp3" : "pcm_s16le");
  EXPECT_EQ(facts.channels, c.source->extension == std::string("mkv") ? 2 : 1);
  // Constant rate: a picture in every slot of the stream, none missing, none empty.
  EXPECT_TRUE(facts.gapless);
  EXPECT_EQ(facts.videoPackets, facts.headerFrames);
  EXPECT_NEAR(facts.videoSeconds, kSeconds, kTolerance);
  EXPECT_NEAR(facts.audioSeconds, facts.videoSeconds, kTolerance);
  const CommandResult decoded = decodeStrictly(output);
  EXPECT_EQ(decoded.exitCode, 0) << decoded.output;
  expectOurReaderOpens(output, facts);

  const std::string program = dir.file("disc.mpg");
  const CommandResult mpeg =
      runConverter(std::string("-t ") + (c.source->dvdSound ? "dvd" : "vcd") + " -o " + shellQuote(program) + " " +
                   shellQuote(output));
  ASSERT_EQ(mpeg.exitCode, 0) << mpeg.output;
  const CommandResult authored =
      c.source->dvdSound ? authorDvd(dir, program, true) : buildVideoCdImage(dir, program, false);
  EXPECT_EQ(authored.exitCode, 0) << authored.output;
}

INSTANTIATE_TEST_SUITE_P(Sources, TranscodeMatrix, ::testing::ValuesIn(allCases()), caseName);

}  // namespace
}  // namespace quorlane::test
