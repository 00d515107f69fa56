#include "tests/mux/client_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorlane::test {

std::vector<ProbedStream> probeStreams(const std::string& path) {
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

std::vector<ProbedStream> streamsOfType(const std::vector<ProbedStream>& streams, const std::string& type) {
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

void expectClientsAccept(const TempDir& dir, const std::string& program, const TargetCase& target,
                         long videoFrames, std::optional<long> audioFrames, double seconds) {
  const auto streams = probeStreams(program);
  const auto video = streamsOfType(streams, "video");
  const auto audio = streamsOfType(streams, "audio");
  ASSERT_EQ(video.size(), 1u);
  ASSERT_EQ(audio.size(), 1u);
  EXPECT_EQ(video[0].codec, target.target > kTargetVideoCd ? "mpeg2video" : "mpeg1video");
  EXPECT_EQ(audio[0].codec, "mp2");
  EXPECT_EQ(video[0].frames, videoFrames);
  if (audioFrames) {
    EXPECT_EQ(audio[0].frames, *audioFrames);
  }
  const double frame = 1.0 / target.frameRate();
  const double audioFrame = 1152.0 / target.audioRate;
  EXPECT_NEAR(video[0].frames * frame, seconds, frame);
  EXPECT_NEAR(audio[0].frames * audioFrame, seconds, 2 * audioFrame);
  EXPECT_LE(std::fabs(video[0].startTime - audio[0].startTime), frame);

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

}  // namespace quorlane::test
