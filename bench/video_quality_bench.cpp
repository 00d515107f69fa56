// Picture quality at the same rate: encodes test clips made by ffmpeg with the VideoCD and the DVD
// preset in the standard and the high-quality mode, and the same pre-sized input with
// ffmpeg -target pal-vcd / pal-dvd (elementary stream, no sound); prints for each the luma PSNR
// (mean over the frames), the luma SSIM (ffmpeg's ssim filter), the size of the video stream, its
// share of ffmpeg's size and our encoding speed.
// Usage: bench_video_quality [frames] [--clip NAME] [--target vcd|dvd] [--ours-only] [--anchors M]
//                           [--only standard|high] [--keep]
//   (default 50 frames, every clip, both targets; clips: pan, fractal, testcard, gradient; --anchors
//   codes our streams with anchor distance M and the preset's group length rounded down to a multiple;
//   --only codes ours in one mode, for profiling; --keep leaves the streams and the 4:2:0 source in the
//   temporary folder, for a closer look)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "bench/bench_clips.h"
#include "engine/job/job_context.h"
#include "engine/job/presets.h"
#include "engine/video/video_stage.h"
#include "platform/files.h"
#include "video_bench_support.h"

namespace {

using quorlane::bench::Clip;
using quorlane::bench::kClips;
using quorlane::bench::lumaPsnr;
using quorlane::bench::RawFileSource;
using quorlane::bench::run;
using quorlane::bench::secondsSince;

struct Target {
  const char* name;
  quorlane::TargetFormat target;
  const char* ffmpegTarget;
  const char* ffmpegFormat;  // the elementary stream format
  int32_t width, height;
};

// Mean luma SSIM of a stream against the planar 4:2:0 source, from ffmpeg's ssim filter.
double lumaSsim(const std::string& stream, const std::string& source, const std::string& size,
                const std::string& work) {
  const std::string log = work + ".ssim.txt";
  const std::string command = "ffmpeg -nostdin -v info -i '" + stream + "' -f rawvideo -pix_fmt yuv420p -s " + size +
                              " -r 25 -i '" + source +
                              "' -lavfi '[0:v]settb=1/25,setpts=N[a];[1:v]settb=1/25,setpts=N[b];[a][b]ssim' -f null - "
                              ">/dev/null 2>'" +
                              log + "'";
  if (std::system(command.c_str()) != 0) return NAN;
  const std::vector<uint8_t> text = quorlane::bench::readAll(log);
  quorlane::platform::removeFile(log);
  const std::string all(text.begin(), text.end());
  const size_t at = all.rfind("SSIM Y:");
  return at == std::string::npos ? NAN : std::atof(all.c_str() + at + 7);
}

// CPU time of all the process's threads.
double processCpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

struct Result {
  bool ok = false;
  double psnr = NAN, ssim = NAN, seconds = 0;
  double cpuSeconds = 0;  // ours only: the process's CPU time while encoding
  size_t bytes = 0;
};

Result measured(Result result, const std::string& stream, const std::string& yuv, const Target& t,
                const std::string& work, bool keep) {
  const std::string size = std::to_string(t.width) + "x" + std::to_string(t.height);
  result.bytes = quorlane::bench::readAll(stream).size();
  result.psnr = lumaPsnr(stream, yuv, t.width, t.height, work);
  result.ssim = lumaSsim(stream, yuv, size, work);
  if (keep) {
    std::printf("    kept %s\n", stream.c_str());
  } else {
    quorlane::platform::removeFile(stream);
  }
  return result;
}

struct Options {
  int32_t frames = 50;
  int32_t anchors = 0;  // anchor distance of our streams, 0 for the preset's
  int32_t onlyMode = -1;  // 0 standard, 1 high, -1 both
  bool oursOnly = false;
  bool keep = false;
};

void setAnchorDistance(quorlane::VideoSettings& v, int32_t m) {
  if (m <= 0) return;
  v.anchorDistance = m;
  v.gopSize = std::max(m, v.gopSize / m * m);
  quorlane::deriveMotionRows(v);
}

Result encodeOurs(const Target& t, const Options& options, int32_t qualityMode, const std::string& rgb,
                  const std::string& yuv, const std::string& work) {
  const std::string stream = work + (qualityMode ? ".high" : ".standard") +
                             (quorlane::usesMpeg2Syntax(t.target) ? ".m2v" : ".m1v");
  const int32_t frames = options.frames;
  quorlane::JobContext job;
  quorlane::bench::prepareVideoJob(job, t.target, t.width, t.height, frames, stream);
  setAnchorDistance(job.params.video, options.anchors);
  job.options.qualityMode = qualityMode;
  RawFileSource source(rgb, t.width, t.height);
  job.sources.frames = &source;
  Result result;
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = processCpuSeconds();
  result.ok = quorlane::encodeVideoStream(job);
  result.cpuSeconds = processCpuSeconds() - cpuStart;
  result.seconds = secondsSince(start);
  return result.ok ? measured(result, stream, yuv, t, work, options.keep) : result;
}

Result encodeTheirs(const Target& t, const std::string& yuv, const std::string& work, bool keep) {
  const std::string size = std::to_string(t.width) + "x" + std::to_string(t.height);
  const std::string stream = work + ".ffmpeg.mpv";
  Result result;
  const auto start = std::chrono::steady_clock::now();
  result.ok = run("ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt yuv420p -s " + size + " -r 25 -i '" + yuv +
                  "' -target " + t.ffmpegTarget + " -an -f " + t.ffmpegFormat + " '" + stream + "'");
  result.seconds = secondsSince(start);
  return result.ok ? measured(result, stream, yuv, t, work, keep) : result;
}

void print(const char* label, const Result& r, int32_t frames, size_t theirBytes) {
  if (!r.ok) {
    std::printf("    %-22s failed\n", label);
    return;
  }
  std::printf("    %-22s PSNR %6.2f dB  SSIM %.4f  %9zu bytes (%5.1f %%)  %6.1f fps\n", label, r.psnr, r.ssim, r.bytes,
              theirBytes ? 100.0 * static_cast<double>(r.bytes) / static_cast<double>(theirBytes) : 0.0,
              frames / r.seconds);
  if (r.cpuSeconds > 0) std::printf("    %-22s CPU %.2f s\n", "", r.cpuSeconds);
}

void benchmark(const Clip& clip, const Target& t, const Options& options, const std::string& work) {
  const int32_t frames = options.frames;
  const bool oursOnly = options.oursOnly;
  const std::string size = std::to_string(t.width) + "x" + std::to_string(t.height);
  // The pan crosses in 2 s sideways and 3 s down, whatever the number of frames.
  const std::string graph = quorlane::bench::clipGraph(clip, t.width, t.height, 2) + ",format=bgr0";
  const std::string rgb = work + ".rgb", yuv = work + ".yuv";
  if (!run("ffmpeg -nostdin -v error -y -f lavfi -i \"" + graph + "\" -frames:v " + std::to_string(frames) +
           " -f rawvideo -pix_fmt bgr0 '" + rgb + "'") ||
      !run("ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgr0 -s " + size + " -i '" + rgb +
           "' -f rawvideo -pix_fmt yuv420p '" + yuv + "'")) {
    std::printf("%s: ffmpeg could not make the input\n", clip.name);
    return;
  }
  std::printf("%s, %s %s, %d frames\n", clip.name, t.name, size.c_str(), frames);
  const Result theirs = oursOnly ? Result{} : encodeTheirs(t, yuv, work, options.keep);
  const Result standard = options.onlyMode != 1 ? encodeOurs(t, options, 0, rgb, yuv, work) : Result{};
  const Result high = options.onlyMode != 0 ? encodeOurs(t, options, 1, rgb, yuv, work) : Result{};
  const size_t theirBytes = theirs.ok ? theirs.bytes : 0;
  if (options.onlyMode != 1) print("Quorlane standard", standard, frames, theirBytes);
  if (options.onlyMode != 0) print("Quorlane high", high, frames, theirBytes);
  if (!oursOnly) print((std::string("ffmpeg -target ") + t.ffmpegTarget).c_str(), theirs, frames, theirBytes);
  if (standard.ok && high.ok)
    std::printf("    high - standard: %+.2f dB, speed %.2f of standard (CPU time %.2f)\n", high.psnr - standard.psnr,
                standard.seconds / high.seconds, standard.cpuSeconds / high.cpuSeconds);
  if (high.ok && theirs.ok) std::printf("    high - ffmpeg: %+.2f dB\n", high.psnr - theirs.psnr);
  quorlane::platform::removeFile(rgb);
  if (options.keep) {
    std::printf("    kept %s\n", yuv.c_str());
  } else {
    quorlane::platform::removeFile(yuv);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string onlyClip, onlyTarget;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--clip") == 0 && i + 1 < argc) {
      onlyClip = argv[++i];
    } else if (std::strcmp(argv[i], "--target") == 0 && i + 1 < argc) {
      onlyTarget = argv[++i];
    } else if (std::strcmp(argv[i], "--keep") == 0) {
      options.keep = true;
    } else if (std::strcmp(argv[i], "--ours-only") == 0) {
      options.oursOnly = true;
    } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
      options.onlyMode = std::strcmp(argv[++i], "high") == 0 ? 1 : 0;
    } else if (std::strcmp(argv[i], "--anchors") == 0 && i + 1 < argc) {
      options.anchors = std::clamp(std::atoi(argv[++i]), 1, 16);
    } else {
      options.frames = std::max(1, std::atoi(argv[i]));
    }
  }
  if (!run("ffmpeg -version")) {
    std::printf("bench_video_quality: ffmpeg not found\n");
    return 0;
  }
  const Target targets[] = {
      {"vcd", quorlane::kTargetVideoCd, "pal-vcd", "mpeg1video", 352, 288},
      {"dvd", quorlane::kTargetDvd, "pal-dvd", "mpeg2video", 720, 576},
  };
  const std::string work = quorlane::platform::temporaryFolder() + "/quorlane-quality-bench-" + std::to_string(::getpid());
  for (const Target& t : targets) {
    if (!onlyTarget.empty() && onlyTarget != t.name) continue;
    for (const Clip& clip : kClips) {
      if (onlyClip.empty() || onlyClip == clip.name) benchmark(clip, t, options, work);
    }
  }
  return 0;
}
