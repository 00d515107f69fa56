#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/mux/mux_test_support.h"

namespace quorlane::test {
namespace {

struct ProbedStream {
  std::string type;
  std::string codec;
  double startTime = 0;
  long frames = 0;
};

// The streams ffprobe finds, with their decoded frame counts.
std::vector<ProbedStream> probe(const std::string& path) {
  const auto result = runCommand("ffprobe -v error -count_frames -show_entries "
                                 "stream=codec_type,codec_name,start_time,nb_read_frames -of csv=p=0 " +
                                 shellQuote(path));
  std::vector<ProbedStream> streams;
  std::istringstream lines(result.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    std::string field;
    while (std::getline(parts, field, ',')) fields.push_back(field);
    if (fields.size() < 4) continue;
    ProbedStream stream{fields[1], fields[0]};
    stream.startTime = fields[2] == "N/A" ? 0 : std::stod(fields[2]);
    stream.frames = fields[3] == "N/A" ? 0 : std::stol(fields[3]);
    streams.push_back(stream);
  }
  return streams;
}

std::vector<ProbedStream> ofType(const std::vector<ProbedStream>& streams, const std::string& type) {
  std::vector<ProbedStream> found;
  for (const auto& stream : streams)
    if (stream.type == type) found.push_back(stream);
  return found;
}

CommandResult authorDvd(const TempDir& dir, const std::string& program, bool pal) {
  const std::string xml = dir.file("dvd.xml");
  std::ofstream(xml) << "<dvdauthor dest=\"" << dir.file("dvd") << "\"><vmgm/><titleset><titles><pgc><vob file=\""
                     << program << "\"/></pgc></titles></titleset></dvdauthor>\n";
  std::filesystem::create_directories(dir.file("dvd"));
  return runCommand(std::string("VIDEO_FORMAT=") + (pal ? "PAL" : "NTSC") + " dvdauthor -x " + shellQuote(xml));
}

CommandResult buildVideoCdImage(const TempDir& dir, const std::string& program, bool superVcd) {
  return runCommand(std::string("vcdimager -t ") + (superVcd ? "svcd" : "vcd2") + " -c " +
                    shellQuote(dir.file("image.cue")) + " -b " + shellQuote(dir.file("image.bin")) + " " +
                    shellQuote(program));
}

class MuxClientsTest : public ::testing::TestWithParam<TargetCase> {};

// Two seconds of moving picture and a tone, as ffmpeg makes them for the target: the program
// stream decodes whole, keeps every frame, starts both streams together, and the authoring
// tools take it.
TEST_P(MuxClientsTest, ClientsAcceptTheProgramStream) {
  const TargetCase& target = GetParam();
  TempDir dir;
  MuxJob mux(dir, target.target, target.pal);
  ASSERT_TRUE(makeVideoStream(target, mux.job.videoStreamName, 2.0));
  ASSERT_TRUE(makeAudioStream(mux.job.audioStreamName, target.audioRate, 2.0));
  const auto videoIn = probe(mux.job.videoStreamName);
  const auto audioIn = probe(mux.job.audioStreamName);
  ASSERT_EQ(videoIn.size(), 1u);
  ASSERT_EQ(audioIn.size(), 1u);
  {
    ScopedTemporaryFolder temporary(dir.file("tmp"));
    ASSERT_TRUE(mux.multiplex()) << mux.transcript();
    EXPECT_TRUE(temporary.files().empty());
  }
  EXPECT_FALSE(mux.saw("underflow")) << mux.transcript();
  const std::string& program = mux.job.programFileName;

  const auto streams = probe(program);
  const auto video = ofType(streams, "video");
  const auto audio = ofType(streams, "audio");
  ASSERT_EQ(video.size(), 1u);
  ASSERT_EQ(audio.size(), 1u);
  EXPECT_EQ(video[0].codec, target.target > kTargetVideoCd ? "mpeg2video" : "mpeg1video");
  EXPECT_EQ(audio[0].codec, "mp2");
  EXPECT_EQ(video[0].frames, videoIn[0].frames);
  EXPECT_EQ(audio[0].frames, audioIn[0].frames);
  const double videoSeconds = video[0].frames / target.frameRate();
  const double audioSeconds = audio[0].frames * 1152.0 / target.audioRate;
  EXPECT_NEAR(videoSeconds, 2.0, 1.0 / target.frameRate());
  EXPECT_NEAR(audioSeconds, 2.0, 2 * 1152.0 / target.audioRate);
  EXPECT_LE(std::fabs(video[0].startTime - audio[0].startTime), 1.0 / target.frameRate());

  const auto decoded = runCommand("ffmpeg -v error -xerror -i " + shellQuote(program) + " -f null -");
  EXPECT_EQ(decoded.exitCode, 0) << decoded.output;

  if (target.target == kTargetVideoCd || target.target == kTargetSuperVcd) {
    const auto image = buildVideoCdImage(dir, program, target.target == kTargetSuperVcd);
    EXPECT_EQ(image.exitCode, 0) << image.output;
    EXPECT_NE(image.output.find("finished ok"), std::string::npos) << image.output;
  }
  if (target.target == kTargetDvd) {
    const auto authored = authorDvd(dir, program, target.pal);
    EXPECT_EQ(authored.exitCode, 0) << authored.output;
    EXPECT_EQ(authored.output.find("WARN"), std::string::npos) << authored.output;
    EXPECT_EQ(authored.output.find("ERR"), std::string::npos) << authored.output;
  }
}

INSTANTIATE_TEST_SUITE_P(AllTargets, MuxClientsTest, ::testing::ValuesIn(allTargets()),
                         [](const auto& info) { return caseName(info.param); });

struct AbortWatch {
  const std::vector<std::string>* messages;
  int calls = 0;
};

uint8_t stopDuringMultiplexing(int32_t percent, intptr_t context) {
  auto* watch = reinterpret_cast<AbortWatch*>(context);
  ++watch->calls;
  bool multiplexing = false;
  for (const auto& message : *watch->messages) multiplexing |= message.rfind("  Multiplexing file", 0) == 0;
  return multiplexing && percent >= 30 ? 0 : 1;
}

TEST(MuxAbortTest, AbortMidMultiplexFailsAndLeavesNoTemporaryFiles) {
  for (const TargetFormat format : {kTargetDvd, kTargetSuperVcd}) {
    TempDir dir;
    const TargetCase target = format == kTargetDvd ? allTargets()[8] : allTargets()[6];
    MuxJob mux(dir, target.target, target.pal);
    ASSERT_TRUE(makeVideoStream(target, mux.job.videoStreamName, 2.0));
    ASSERT_TRUE(makeAudioStream(mux.job.audioStreamName, target.audioRate, 2.0));
    AbortWatch watch{&mux.messages};
    mux.job.progressCallback = stopDuringMultiplexing;
    mux.job.progressContext = reinterpret_cast<intptr_t>(&watch);
    ScopedTemporaryFolder temporary(dir.file("tmp"));
    EXPECT_FALSE(mux.multiplex());
    EXPECT_TRUE(mux.job.abortPending());
    EXPECT_FALSE(mux.saw("  Finished multiplexing"));
    EXPECT_TRUE(temporary.files().empty());
    EXPECT_GT(watch.calls, 3);
  }
}

}  // namespace
}  // namespace quorlane::test
