// The job's frame and sample sources against ffmpeg on the same files, run side by side:
//  1. 720x576 frames as 32-bit pictures: uncompressed 24-bit and Motion JPEG AVIs, against
//     `ffmpeg -pix_fmt bgr0 -f null`;
//  2. MPEG Layer-3 audio decoded through the sample source, against `ffmpeg -f null` on the file.
// Usage: bench_job_source [folder for the files]   (default: the temporary folder)
#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "engine/job/encode_settings.h"
#include "engine/source/job_source.h"
#include "platform/files.h"
#include "tests/support/test_support.h"

namespace {

using namespace quorlane;
using bench::bestOf;

bool run(const std::string& command) { return test::runCommand(command).exitCode == 0; }

void compare(const char* what, double ours, double peer) {
  std::printf("%-40s ours %7.3f s   ffmpeg %7.3f s   ratio %.2f\n", what, ours, peer, ours / peer);
}

void benchFrames(const std::string& folder, const char* name, const std::string& codec) {
  const std::string path = folder + "/bench-source-" + name + ".avi";
  if (!run("ffmpeg -y -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 150 " + codec + " " + path)) {
    std::printf("%s: ffmpeg could not make the input\n", name);
    return;
  }
  VideoSettings video;
  video.frame_rate_code = 3;
  JobSource source;
  int32_t frames = 0;
  const double ours = bestOf(3, [&] {
    if (!source.openInput(path, video) || !source.openStreams()) return;
    EncodeRequest request;
    source.fillRequest(request);
    source.beginJob();
    SourceFrame frame;
    for (frames = 0; frames <= request.lastFrame && source.fetchFrame(frames, frame) == kSourceOk;) ++frames;
    source.endJob();
  });
  const double peer = bestOf(3, [&] { run("ffmpeg -i " + path + " -pix_fmt bgr0 -f null -"); });
  compare((std::string(name) + " frames (" + std::to_string(frames) + ")").c_str(), ours, peer);
  platform::removeFile(path);
}

void benchLayer3(const std::string& folder) {
  const std::string path = folder + "/bench-source-mp3.avi";
  if (!run("ffmpeg -y -f lavfi -i color=size=32x32:rate=25 -f lavfi -i sine=sample_rate=44100 -t 300 -ac 2 "
           "-c:v mjpeg -c:a libmp3lame -b:a 192k " +
           path)) {
    std::printf("mp3: ffmpeg could not make the input\n");
    return;
  }
  VideoSettings video;
  JobSource source;
  size_t bytes = 0;
  const double ours = bestOf(3, [&] {
    if (!source.openInput(path, video) || !source.openStreams()) return;
    source.beginJob();
    SampleBlock block;
    bytes = 0;
    for (int32_t n = 0; source.fetchSamples(n, block) == kSourceOk; ++n) bytes += static_cast<size_t>(block.byteCount);
    source.endJob();
  });
  const double peer = bestOf(3, [&] { run("ffmpeg -i " + path + " -vn -f null -"); });
  compare(("Layer-3 audio, 300 s (" + std::to_string(bytes / 4 / 44100) + " s decoded)").c_str(), ours, peer);
  platform::removeFile(path);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : platform::temporaryFolder();
  benchFrames(folder, "24-bit", "-c:v rawvideo -pix_fmt bgr24");
  benchFrames(folder, "mjpeg", "-c:v mjpeg");
  benchLayer3(folder);
  return 0;
}
