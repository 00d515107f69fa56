// Encodes a 720x576 25 fps clip with the DVD preset and a 352x288 clip with the VideoCD preset
// through the video stage, with one thread and with one per core, and the same pre-sized input with
// ffmpeg -target pal-dvd / pal-vcd, with -threads 1 and with its default threads; prints frames per
// second, the speed ratios and both luma PSNRs, and checks that our two streams are identical.
// Every encoding runs `runs` times and the fastest counts, which keeps out most of the noise of a
// shared machine.
// Usage: bench_video_encoder [frames] [--runs N] [--quorlane-only]   (default 100 frames, 3 runs;
// the option skips ffmpeg's encodings and the PSNRs, for profiling)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/job/job_context.h"
#include "engine/job/presets.h"
#include "engine/video/video_stage.h"
#include "engine/video/worker_pool.h"
#include "platform/files.h"
#include "video_bench_support.h"

namespace {

using quorlane::bench::lumaPsnr;
using quorlane::bench::RawFileSource;
using quorlane::bench::readAll;
using quorlane::bench::run;
using quorlane::bench::secondsSince;

// Counts the group re-encodings that the verbose texts announce.
void countRedo(intptr_t context, const char* text) {
  if (std::strstr(text, "new mquant") != nullptr) ++*reinterpret_cast<int*>(context);
}

struct Clip {
  const char* name;
  quorlane::TargetFormat target;
  const char* ffmpegTarget;
  int32_t width, height;
};

struct OurRun {
  bool ok = false;
  double seconds = 0;
  int redone = 0;  // group re-encodings
  std::string stream;
};

OurRun encodeOnce(const Clip& clip, int32_t frames, const std::string& rgb, int32_t threads, const std::string& stream) {
  quorlane::JobContext job;
  quorlane::bench::prepareVideoJob(job, clip.target, clip.width, clip.height, frames, stream);
  RawFileSource source(rgb, clip.width, clip.height);
  job.sources.frames = &source;
  OurRun run;
  run.stream = stream;
  job.params.verbose = 1;
  const quorlane::DiagnosticSink sink(countRedo, reinterpret_cast<intptr_t>(&run.redone));
  job.sink = &sink;
  quorlane::VideoEncoderOptions options;
  options.threads = threads;
  const auto start = std::chrono::steady_clock::now();
  run.ok = quorlane::encodeVideoStream(job, options);
  run.seconds = secondsSince(start);
  return run;
}

// The fastest of `runs` encodings.
OurRun encodeOurs(const Clip& clip, int32_t frames, const std::string& rgb, int32_t threads, const std::string& stream,
                  int32_t runs) {
  OurRun best = encodeOnce(clip, frames, rgb, threads, stream);
  for (int32_t r = 1; r < runs && best.ok; ++r) {
    const OurRun again = encodeOnce(clip, frames, rgb, threads, stream);
    if (again.seconds < best.seconds) best = again;
  }
  return best;
}

// Seconds of the fastest of `runs` ffmpeg encodings of the planar input, or a negative value when
// it fails.
double encodeTheirs(const Clip& clip, const std::string& size, const std::string& yuv, const std::string& threads,
                    const std::string& stream, int32_t runs) {
  double best = -1;
  for (int32_t r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    if (!run("ffmpeg -nostdin -v error -y " + threads + " -f rawvideo -pix_fmt yuv420p -s " + size + " -r 25 -i '" +
             yuv + "' -target " + clip.ffmpegTarget + " -an '" + stream + "'"))
      return -1;
    const double seconds = secondsSince(start);
    if (best < 0 || seconds < best) best = seconds;
  }
  return best;
}

void benchmark(const Clip& clip, int32_t frames, int32_t runs, const std::string& work, bool quorlaneOnly) {
  const std::string size = std::to_string(clip.width) + "x" + std::to_string(clip.height);
  const std::string lavfi = "testsrc2=size=" + std::to_string(2 * clip.width) + "x" + std::to_string(2 * clip.height) +
                            ":rate=25,zoompan=z='1+0.004*on':d=1:s=" + size + ":fps=25,noise=alls=12:allf=t,format=bgr0";
  const std::string rgb = work + ".rgb", yuv = work + ".yuv";
  if (!run("ffmpeg -nostdin -v error -y -f lavfi -i \"" + lavfi + "\" -frames:v " + std::to_string(frames) +
           " -f rawvideo -pix_fmt bgr0 '" + rgb + "'") ||
      !run("ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgr0 -s " + size + " -i '" + rgb +
           "' -f rawvideo -pix_fmt yuv420p '" + yuv + "'")) {
    std::printf("%s: ffmpeg could not make the input\n", clip.name);
    return;
  }
  const std::string extension = quorlane::usesMpeg2Syntax(clip.target) ? ".m2v" : ".m1v";
  const int32_t cores = quorlane::WorkerPool::coreCount();
  const OurRun single = encodeOurs(clip, frames, rgb, 1, work + ".ours1" + extension, runs);
  const OurRun all = encodeOurs(clip, frames, rgb, cores, work + ".ours" + extension, runs);
  std::printf("%s %s, %d frames, %d cores, fastest of %d runs\n", clip.name, size.c_str(), frames, cores, runs);
  if (!single.ok || !all.ok) {
    std::printf("  Quorlane: the video stage failed\n");
    return;
  }
  const bool identical = readAll(single.stream) == readAll(all.stream);
  const std::string allThreads = "Quorlane " + std::to_string(cores) + " threads";
  std::printf("  %-28s %6.1f fps\n", "Quorlane 1 thread", frames / single.seconds);
  std::printf("  %-28s %6.1f fps", allThreads.c_str(), frames / all.seconds);
  if (!quorlaneOnly) {
    std::printf("   luma PSNR %.2f dB (%d group re-encodings)", lumaPsnr(all.stream, yuv, clip.width, clip.height, work),
                all.redone);
  }
  std::printf("\n  the streams of 1 and %d threads are %s\n", cores, identical ? "identical" : "DIFFERENT");
  const std::string theirStream = work + ".ffmpeg.mpg";
  if (!quorlaneOnly) {
    const double theirsSingle = encodeTheirs(clip, size, yuv, "-threads 1", theirStream, runs);
    const double theirsAll = encodeTheirs(clip, size, yuv, "", theirStream, runs);
    if (theirsSingle < 0 || theirsAll < 0) {
      std::printf("  ffmpeg -target %s failed\n", clip.ffmpegTarget);
    } else {
      std::printf("  %-28s %6.1f fps   luma PSNR %.2f dB (-target %s)\n", "ffmpeg -threads 1", frames / theirsSingle,
                  lumaPsnr(theirStream, yuv, clip.width, clip.height, work), clip.ffmpegTarget);
      std::printf("  %-28s %6.1f fps\n", "ffmpeg, its default threads", frames / theirsAll);
      std::printf("  speed ratio Quorlane / ffmpeg: %.2f with one thread each, %.2f with all threads\n",
                  theirsSingle / single.seconds, theirsAll / all.seconds);
    }
  }
  for (const std::string& file : {rgb, yuv, single.stream, all.stream, theirStream}) quorlane::platform::removeFile(file);
}

}  // namespace

int main(int argc, char** argv) {
  int32_t frames = 100;
  int32_t runs = 3;
  bool quorlaneOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quorlane-only") == 0) {
      quorlaneOnly = true;
    } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      frames = std::max(1, std::atoi(argv[i]));
    }
  }
  if (!run("ffmpeg -version")) {
    std::printf("bench_video_encoder: ffmpeg not found\n");
    return 0;
  }
  const std::string work = quorlane::platform::temporaryFolder() + "/quorlane-video-bench-" + std::to_string(::getpid());
  benchmark({"DVD", quorlane::kTargetDvd, "pal-dvd", 720, 576}, frames, runs, work, quorlaneOnly);
  benchmark({"VideoCD", quorlane::kTargetVideoCd, "pal-vcd", 352, 288}, frames, runs, work, quorlaneOnly);
  return 0;
}
