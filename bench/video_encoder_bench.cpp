// Encodes a 720x576 25 fps clip with the DVD preset and a 352x288 clip with the VideoCD preset
// through the video stage, and the same pre-sized input with ffmpeg -target pal-dvd / pal-vcd
// (one thread), and prints frames per second, the speed ratio and both luma PSNRs.
// Usage: bench_video_encoder [frames]   (default 100)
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
#include "platform/files.h"

namespace {

using quorlane::FrameSource;
using quorlane::SourceFrame;

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Frames of a raw bgr0 file (top row first), served bottom row first as the FrameSource does.
class RawFileSource : public FrameSource {
 public:
  RawFileSource(const std::string& path, int32_t width, int32_t height)
      : fd_(::open(path.c_str(), O_RDONLY)), width_(width), height_(height),
        topDown_(static_cast<size_t>(width) * height * 4), bottomUp_(topDown_.size()) {}
  ~RawFileSource() override {
    if (fd_ >= 0) ::close(fd_);
  }
  int32_t fetchFrame(int32_t frame, SourceFrame& out) override {
    const off_t offset = static_cast<off_t>(frame) * static_cast<off_t>(topDown_.size());
    if (::pread(fd_, topDown_.data(), topDown_.size(), offset) != static_cast<ssize_t>(topDown_.size()))
      return quorlane::kSourceNoMoreVideo;
    const size_t row = static_cast<size_t>(width_) * 4;
    for (int32_t y = 0; y < height_; ++y)
      std::memcpy(&bottomUp_[(height_ - 1 - y) * row], &topDown_[y * row], row);
    out.pixels = bottomUp_.data();
    out.pitch = static_cast<int32_t>(row);
    out.repeatCount = 0;
    return quorlane::kSourceOk;
  }

 private:
  int fd_;
  int32_t width_, height_;
  std::vector<uint8_t> topDown_, bottomUp_;
};

std::vector<uint8_t> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Mean luma PSNR of a stream decoded by ffmpeg against the planar 4:2:0 source.
double lumaPsnr(const std::string& stream, const std::string& source, int32_t width, int32_t height,
                const std::string& work) {
  const std::string decoded = work + ".decoded.yuv";
  if (!run("ffmpeg -nostdin -v error -y -i '" + stream + "' -fps_mode passthrough -f rawvideo -pix_fmt yuv420p '" +
           decoded + "'"))
    return NAN;
  const std::vector<uint8_t> a = readAll(decoded), b = readAll(source);
  quorlane::platform::removeFile(decoded);
  const size_t frameSize = static_cast<size_t>(width) * height * 3 / 2;
  const size_t luma = static_cast<size_t>(width) * height;
  const size_t frames = std::min(a.size(), b.size()) / frameSize;
  double sum = 0;
  for (size_t f = 0; f < frames; ++f) {
    double error = 0;
    for (size_t i = 0; i < luma; ++i) {
      const double d = static_cast<double>(a[f * frameSize + i]) - b[f * frameSize + i];
      error += d * d;
    }
    sum += error == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * luma / error);
  }
  return frames ? sum / frames : NAN;
}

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

void benchmark(const Clip& clip, int32_t frames, const std::string& work) {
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

  quorlane::JobContext job;
  std::string unusedName;
  quorlane::applyPreset(job.params, clip.target, true, true, unusedName);
  job.horizontal_size = clip.width;
  job.vertical_size = clip.height;
  job.firstFrame = 0;
  job.frameCount = frames;
  job.videoStreamName = work + (quorlane::usesMpeg2Syntax(clip.target) ? ".ours.m2v" : ".ours.m1v");
  RawFileSource source(rgb, clip.width, clip.height);
  job.sources.frames = &source;
  int redone = 0;
  job.params.verbose = 1;
  const quorlane::DiagnosticSink sink(countRedo, reinterpret_cast<intptr_t>(&redone));
  job.sink = &sink;
  const auto ourStart = std::chrono::steady_clock::now();
  const bool ok = quorlane::encodeVideoStream(job);
  const double ours = secondsSince(ourStart);

  const std::string theirStream = work + ".ffmpeg.mpg";
  const auto theirStart = std::chrono::steady_clock::now();
  const bool ffmpegOk = run("ffmpeg -nostdin -v error -y -threads 1 -f rawvideo -pix_fmt yuv420p -s " + size +
                            " -r 25 -i '" + yuv + "' -target " + clip.ffmpegTarget + " -an '" + theirStream + "'");
  const double theirs = secondsSince(theirStart);

  std::printf("%s %s, %d frames\n", clip.name, size.c_str(), frames);
  if (!ok) {
    std::printf("  Quorlane: the video stage failed\n");
  } else {
    std::printf("  Quorlane:               %6.1f fps   luma PSNR %.2f dB (%d group re-encodings)\n", frames / ours,
                lumaPsnr(job.videoStreamName, yuv, clip.width, clip.height, work), redone);
  }
  if (ffmpegOk) {
    std::printf("  ffmpeg -target %-8s %6.1f fps   luma PSNR %.2f dB (one thread)\n", clip.ffmpegTarget, frames / theirs,
                lumaPsnr(theirStream, yuv, clip.width, clip.height, work));
    if (ok) std::printf("  speed ratio Quorlane / ffmpeg: %.2f\n", theirs / ours);
  } else {
    std::printf("  ffmpeg -target %s failed\n", clip.ffmpegTarget);
  }
  for (const std::string& file : {rgb, yuv, job.videoStreamName, theirStream}) quorlane::platform::removeFile(file);
}

}  // namespace

int main(int argc, char** argv) {
  const int32_t frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  if (!run("ffmpeg -version")) {
    std::printf("bench_video_encoder: ffmpeg not found\n");
    return 0;
  }
  const std::string work = quorlane::platform::temporaryFolder() + "/quorlane-video-bench-" + std::to_string(::getpid());
  benchmark({"DVD", quorlane::kTargetDvd, "pal-dvd", 720, 576}, frames, work);
  benchmark({"VideoCD", quorlane::kTargetVideoCd, "pal-vcd", 352, 288}, frames, work);
  return 0;
}
