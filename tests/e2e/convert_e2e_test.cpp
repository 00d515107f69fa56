#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/mux/client_checks.h"
#include "tests/mux/mux_test_support.h"

namespace quorlane::test {
namespace {

namespace fs = std::filesystem;

std::string converter() { return binaryDir() + "/quorlane-convert"; }

#define SKIP_WITHOUT_CONVERTER() QUORLANE_REQUIRE(fs::exists(converter()), converter() << " is not built yet")

const char* targetOption(TargetFormat target) {
  static const char* const kNames[] = {"mpeg1", "vcd", "mpeg2", "svcd", "dvd"};
  return kNames[target];
}

// An AVI of MJPEG pictures and/or 16-bit stereo PCM, as a user might hand in.
bool makeAvi(const std::string& path, const TargetCase& target, bool video, bool audio, double seconds) {
  std::string inputs;
  std::string codecs;
  if (video) {
    inputs += " -f lavfi -i testsrc2=size=" + std::to_string(target.width) + "x" + std::to_string(target.height) +
              ":rate=" + (target.pal ? "25" : "30000/1001");
    codecs += " -c:v mjpeg -q:v 4 -pix_fmt yuvj420p";
  }
  if (audio) {
    inputs += " -f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(target.audioRate);
    codecs += " -ac 2 -c:a pcm_s16le";
  }
  return runFfmpeg(inputs + " -t " + std::to_string(seconds) + codecs + " " + shellQuote(path)).exitCode == 0;
}

// A job run from an empty working folder, with an empty temporary folder of its own.
struct ConvertRun {
  CommandResult result;
  std::vector<std::string> workingFolderFiles;
  std::vector<std::string> temporaryFiles;
  std::vector<std::string> outputFolderFiles;
};

ConvertRun convert(const TempDir& dir, const std::string& arguments) {
  for (const char* folder : {"work", "tmp", "out"}) fs::create_directories(dir.file(folder));
  ConvertRun run;
  run.result = runCommand("cd " + shellQuote(dir.file("work")) + " && TMPDIR=" + shellQuote(dir.file("tmp")) + " " +
                          shellQuote(converter()) + " " + arguments);
  run.workingFolderFiles = fileNamesIn(dir.file("work"));
  run.temporaryFiles = fileNamesIn(dir.file("tmp"));
  run.outputFolderFiles = fileNamesIn(dir.file("out"));
  return run;
}

std::string targetArguments(const TargetCase& target) {
  return std::string("-t ") + targetOption(target.target) + (target.pal ? "" : " --ntsc");
}

// AVI in, program stream out: the elementary streams and the multiplexer's files are gone, and
// the players and authoring tools accept the result.
void expectConvertedStreamPasses(const TargetCase& target, const std::string& extraArguments) {
  TempDir dir;
  const std::string input = dir.file("input.avi");
  ASSERT_TRUE(makeAvi(input, target, true, true, 2.0));
  const std::string program = dir.file("out/program.mpg");
  const ConvertRun run = convert(dir, targetArguments(target) + extraArguments + " -o " + shellQuote(program) + " " +
                                          shellQuote(input));
  ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
  EXPECT_EQ(run.outputFolderFiles, std::vector<std::string>{"program.mpg"});
  EXPECT_TRUE(run.workingFolderFiles.empty());
  EXPECT_TRUE(run.temporaryFiles.empty());
  const long frames = target.pal ? 50 : 60;
  expectClientsAccept(dir, program, target, frames, std::nullopt, 2.0);
}

class ConvertTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(ConvertTest, ProgramStreamPassesTheClients) {
  SKIP_WITHOUT_CONVERTER();
  expectConvertedStreamPasses(GetParam(), "");
}

// The high-quality mode keeps the targets' syntax, rates and buffers: the same clients accept it.
TEST_P(ConvertTest, HighQualityProgramStreamPassesTheClients) {
  SKIP_WITHOUT_CONVERTER();
  expectConvertedStreamPasses(GetParam(), " --quality high");
}

INSTANTIATE_TEST_SUITE_P(AllTargets, ConvertTest, ::testing::ValuesIn(allTargets()),
                         [](const auto& info) { return caseName(info.param); });

// Seconds of one stream of a file, counted by decoding: frames over the rate for the picture,
// audio frames of 1152 samples over the sample rate for the sound.
double decodedSeconds(const std::string& path, const std::string& stream) {
  auto fields = probeStreamEntries(path, stream, "nb_read_frames,r_frame_rate,sample_rate", "-count_frames");
  const double frames = std::stod(fields["nb_read_frames"]);
  if (stream[0] == 'a') return frames * 1152.0 / std::stod(fields["sample_rate"]);
  const std::string& rate = fields["r_frame_rate"];
  const size_t slash = rate.find('/');
  return frames * std::stod(rate.substr(slash + 1)) / std::stod(rate.substr(0, slash));
}

class SoundLengthTest : public ::testing::TestWithParam<TargetCase> {};

// Sound that ends before the picture is completed with silence (and the command line says so);
// sound that runs longer is cut at the picture's end. Either way the job succeeds and the sound
// lasts as long as the picture within one audio frame.
TEST_P(SoundLengthTest, SoundLastsAsLongAsThePicture) {
  SKIP_WITHOUT_CONVERTER();
  QUORLANE_REQUIRE_TOOLS("ffmpeg", "ffprobe");
  const TargetCase& target = GetParam();
  constexpr double kPicture = 2.5;
  for (const double sound : {kPicture - 0.1, kPicture - 0.5, kPicture - 2.0, kPicture + 1.0}) {
    SCOPED_TRACE("sound of " + std::to_string(sound) + " s");
    TempDir dir;
    const std::string input = dir.file("input.avi");
    const std::string rate = target.pal ? "25" : "30000/1001";
    ASSERT_EQ(runFfmpeg("-f lavfi -i testsrc2=size=176x" + std::string(target.pal ? "144" : "120") + ":rate=" +
                        rate + ":duration=" + std::to_string(kPicture) +
                        " -f lavfi -i sine=sample_rate=" + std::to_string(target.audioRate) +
                        ":duration=" + std::to_string(sound) + " -ac 2 -c:v mjpeg -c:a pcm_s16le " +
                        shellQuote(input))
                  .exitCode,
              0);
    const std::string program = dir.file("out/program.mpg");
    const ConvertRun run =
        convert(dir, targetArguments(target) + " -o " + shellQuote(program) + " " + shellQuote(input) + " 2>&1");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    EXPECT_EQ(run.outputFolderFiles, std::vector<std::string>{"program.mpg"});
    EXPECT_EQ(run.result.output.find("Sound ends ") != std::string::npos, sound < kPicture) << run.result.output;
    EXPECT_EQ(runCommand("ffmpeg -v error -xerror -i " + shellQuote(program) + " -f null -").exitCode, 0);

    const double picture = decodedSeconds(program, "v:0");
    const double audio = decodedSeconds(program, "a:0");
    EXPECT_NEAR(picture, kPicture, 0.05);
    EXPECT_NEAR(audio, picture, 1152.0 / target.audioRate) << "picture " << picture << " s, sound " << audio << " s";
  }
}

INSTANTIATE_TEST_SUITE_P(AllTargets, SoundLengthTest, ::testing::ValuesIn(allTargets()),
                         [](const auto& info) { return caseName(info.param); });

// With only one stream in the input and the size kept, the output is that elementary stream alone,
// and the command line says so.
TEST(ConvertSingleStreamTest, LeavesExactlyTheElementaryStream) {
  SKIP_WITHOUT_CONVERTER();
  struct Case {
    bool video;
    const char* codec;
  };
  const TargetCase& target = allTargets()[8];  // DVD PAL
  for (const Case& single : {Case{true, "mpeg2video"}, Case{false, "mp2"}}) {
    SCOPED_TRACE(single.codec);
    TempDir dir;
    const std::string input = dir.file("input.avi");
    ASSERT_TRUE(makeAvi(input, target, single.video, !single.video, 1.0));
    const std::string output = dir.file("out/single.mpg");
    // Fitted to the disc, a video-only input would get a silent track: the bare stream comes without it.
    const ConvertRun run = convert(dir, targetArguments(target) + " --keep-size -o " + shellQuote(output) + " " +
                                            shellQuote(input));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    EXPECT_NE(run.result.output.find(single.video ? "the output is a bare MPEG video stream, not a program stream"
                                                  : "the output is a bare MPEG audio stream, not a program stream"),
              std::string::npos)
        << run.result.output;
    EXPECT_EQ(run.outputFolderFiles, std::vector<std::string>{"single.mpg"});
    EXPECT_TRUE(run.temporaryFiles.empty());
    const auto bytes = readFileBytes(output);
    ASSERT_GE(bytes.size(), 4u);
    if (single.video) {
      EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<uint8_t>{0, 0, 1, 0xB3}));
    } else {
      EXPECT_EQ(bytes[0], 0xFF);
      EXPECT_EQ(bytes[1] & 0xF0, 0xF0);
    }
    const auto streams = probeStreams(output);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].codec, single.codec);
  }
}

// What `make run` does: the bundled sample to a DVD program stream.
TEST(ConvertSampleTest, BundledSampleBecomesADvdProgramStream) {
  SKIP_WITHOUT_CONVERTER();
  TempDir dir;
  const std::string sample = sourceDir() + "/samples/sample.avi";
  ASSERT_TRUE(fs::exists(sample));
  const std::string program = dir.file("out/sample.mpg");
  const ConvertRun run = convert(dir, "-t dvd -o " + shellQuote(program) + " " + shellQuote(sample));
  ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
  TargetCase sampleTarget = allTargets()[8];
  sampleTarget.width = 352;
  sampleTarget.height = 288;
  sampleTarget.audioRate = 48000;
  expectClientsAccept(dir, program, sampleTarget, 75, std::nullopt, 3.0);
}

}  // namespace
}  // namespace quorlane::test
