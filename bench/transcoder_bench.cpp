// The media graph against ffmpeg at the same settings, side by side on the same inputs:
//  "ALL to AVI":  Motion JPEG at quantiser 2 (full-range 4:2:0) and 16-bit PCM, against
//                 `ffmpeg -c:v mjpeg -q:v 2 -pix_fmt yuvj420p -c:a pcm_s16le`;
//  "ALL to DivX": MPEG-4 Part 2 at quantiser 3, no B-pictures, and MP3 at 192 kbit/s (stereo),
//                 against `ffmpeg -c:v mpeg4 -q:v 3 -bf 0 -g 250 -c:a libmp3lame`.
// Both use the encoders' default threads. Prints, best of three runs each, the wall-clock time and
// the processor time (user + system, all threads; ffmpeg's as a child process), and ours / ffmpeg's:
// on a shared machine the processor time is the steadier figure.
// Usage: bench_transcoder [folder for the files]   (default: the temporary folder)
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "bench/bench_support.h"
#include "platform/files.h"
#include "platform/mediagraph/media_graph.h"
#include "tests/support/test_support.h"

namespace {

using namespace quorlane;
using bench::bestOf;

bool run(const std::string& command) { return test::runCommand(command).exitCode == 0; }

double processorSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The best wall-clock and the best processor time of three runs of work; who is RUSAGE_SELF or
// RUSAGE_CHILDREN.
struct Times {
  double wall = 1e30;
  double processor = 1e30;
};
Times bestTimes(int who, const std::function<void()>& work) {
  Times best;
  for (int i = 0; i < 3; ++i) {
    const double before = processorSeconds(who);
    best.wall = std::min(best.wall, bestOf(1, work));
    best.processor = std::min(best.processor, processorSeconds(who) - before);
  }
  return best;
}

bool transcode(const std::string& input, const std::string& output, const char* fourCC, int32_t tag) {
  auto graph = platform::mediagraph::MediaGraph::render(input);
  if (!graph) return false;
  if (!graph->build({output, fourCC, tag, nullptr})) return false;
  for (;;) {
    const auto step = graph->run();
    if (step == platform::mediagraph::MediaGraph::Step::Completed) return true;
    if (step == platform::mediagraph::MediaGraph::Step::Failed) return false;
  }
}

struct Kind {
  const char* name;
  const char* fourCC;
  int32_t tag;
  const char* ffmpegCodecs;
};

const Kind kKinds[] = {
    {"avi", "IV50", 1, "-c:v mjpeg -q:v 2 -pix_fmt yuvj420p -c:a pcm_s16le"},
    {"divx", "Divx", 85, "-c:v mpeg4 -q:v 3 -bf 0 -g 250 -vtag DIVX -c:a libmp3lame -b:a 192k"},
};

void benchInput(const std::string& folder, const char* name, const std::string& codecs, Times& oursTotal,
                Times& peerTotal) {
  const std::string input = folder + "/bench-transcode-" + name;
  if (!run("ffmpeg -y -f lavfi -i testsrc2=size=640x480:rate=25 -f lavfi -i sine=sample_rate=48000 -t 10 -ac 2 " +
           codecs + " " + test::shellQuote(input))) {
    std::printf("%s: ffmpeg could not make the input\n", name);
    return;
  }
  for (const Kind& kind : kKinds) {
    const std::string ours = folder + "/bench-transcode-ours.avi";
    const std::string peer = folder + "/bench-transcode-ffmpeg.avi";
    bool ok = true;
    const Times oursTime = bestTimes(RUSAGE_SELF, [&] { ok = transcode(input, ours, kind.fourCC, kind.tag) && ok; });
    const Times peerTime = bestTimes(RUSAGE_CHILDREN, [&] {
      ok = run("ffmpeg -y -i " + test::shellQuote(input) + " -ac 2 " + kind.ffmpegCodecs + " " +
               test::shellQuote(peer)) &&
           ok;
    });
    std::printf("%-18s %-5s wall: ours %6.3f s ffmpeg %6.3f s ratio %.2f   processor: ours %6.3f s ffmpeg %6.3f s "
                "ratio %.2f   bytes: ours %llu ffmpeg %llu%s\n",
                name, kind.name, oursTime.wall, peerTime.wall, oursTime.wall / peerTime.wall, oursTime.processor,
                peerTime.processor, oursTime.processor / peerTime.processor,
                static_cast<unsigned long long>(platform::fileSize(ours).value_or(0)),
                static_cast<unsigned long long>(platform::fileSize(peer).value_or(0)), ok ? "" : "   (a run failed)");
    oursTotal.wall += oursTime.wall;
    oursTotal.processor += oursTime.processor;
    peerTotal.wall += peerTime.wall;
    peerTotal.processor += peerTime.processor;
    platform::removeFile(ours);
    platform::removeFile(peer);
  }
  platform::removeFile(input);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : platform::temporaryFolder();
  Times ours{0, 0};
  Times peer{0, 0};
  benchInput(folder, "h264-aac.mkv", "-c:v libx264 -preset veryfast -c:a aac", ours, peer);
  benchInput(folder, "wmv2-wma2.wmv", "-c:v wmv2 -c:a wmav2", ours, peer);
  benchInput(folder, "mpeg-ps.mpg", "-c:v mpeg2video -q:v 3 -c:a mp2 -f vob", ours, peer);
  std::printf("%-24s wall: ours %6.3f s ffmpeg %6.3f s ratio %.2f   processor: ours %6.3f s ffmpeg %6.3f s ratio %.2f\n",
              "all", ours.wall, peer.wall, ours.wall / peer.wall, ours.processor, peer.processor,
              ours.processor / peer.processor);
  return 0;
}
