// Whole conversions against the command a user would otherwise type: `quorlane-convert -q -t dvd|vcd`
// against `ffmpeg -target pal-dvd|pal-vcd` on the same input, each the whole process (reading,
// decoding, encoding, sound, multiplexing). The inputs are made by ffmpeg first: MJPEG AVI with PCM
// stereo sound at the target's size, 25 fps, so that neither side scales:
//   pan-dvd      the pan of bench_video_quality (soft detail, camera pan, light grain), 720x576, 48 kHz
//   fractal-dvd  its fractal zoom with strong grain, 720x576, 48 kHz
//   pan-vcd      the pan at 352x288, 44.1 kHz
// and an everyday input that both sides decode, scale and bring to 25 fps:
//   hd-dvd       the pan at 1280x720, 30 fps, as H.264 with AAC sound in MP4, 48 kHz
// Runs come in pairs whose order alternates; prints the medians of the wall-clock time, of the
// processor time (user + system of the child, from wait4) and of the peak memory (ru_maxrss), and
// ours / ffmpeg's of each. On a shared machine the processor time is the steadier figure.
// Then a batch: copies of the pan-dvd clip (2 s at most) converted by one quorlane-convert, -j 1
// against -j 2 (the processor time includes the jobs' processes).
// Usage: bench_conversion [[--seconds] S] [--clip NAME|batch] [--runs N] [--batch N] [--ours PATH]...
//   (default 10 s, every clip, 3 runs, a batch of 8 (0: none), the quorlane-convert of this build;
//    each --ours adds a build to time in the same runs, the first replacing this one: an older
//    build beside a new one; the batch runs the first)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_clips.h"
#include "platform/files.h"

extern char** environ;

namespace {

using quorlane::bench::clipGraph;
using quorlane::bench::kClips;

struct Conversion {
  const char* name;
  const char* clip;  // of bench::kClips
  const char* target;
  const char* ffmpegTarget;
  int width, height;
  int sampleRate;
  bool everyday = false;  // H.264 and AAC in MP4 at 30 fps, not MJPEG and PCM in AVI at 25
};

constexpr Conversion kConversions[] = {
    {"pan-dvd", "pan", "dvd", "pal-dvd", 720, 576, 48000},
    {"fractal-dvd", "fractal", "dvd", "pal-dvd", 720, 576, 48000},
    {"pan-vcd", "pan", "vcd", "pal-vcd", 352, 288, 44100},
    {"hd-dvd", "pan", "dvd", "pal-dvd", 1280, 720, 48000, true},
};

std::string inputName(const std::string& work, const Conversion& c) {
  return work + "-" + c.name + (c.everyday ? ".mp4" : ".avi");
}

// One run of a program: whole-process wall-clock and processor seconds and peak memory.
struct Usage {
  bool ok = false;
  double wall = 0, processor = 0, peakMegabytes = 0;
};

double seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6; }

// Runs the program (found on PATH when the name has no slash) without a shell, its standard
// streams on /dev/null.
Usage timed(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  Usage usage;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return usage;
  int status = 0;
  rusage resources{};
  while (::wait4(pid, &status, 0, &resources) < 0) {
    if (errno != EINTR) return usage;
  }
  usage.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  usage.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  usage.processor = seconds(resources.ru_utime) + seconds(resources.ru_stime);
  usage.peakMegabytes = static_cast<double>(resources.ru_maxrss) / 1024.0;
  return usage;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

// The medians of a program's runs; failed when one run failed.
struct Runs {
  std::vector<double> wall, processor, peak;
  bool failed = false;
  void add(const Usage& usage) {
    failed = failed || !usage.ok;
    wall.push_back(usage.wall);
    processor.push_back(usage.processor);
    peak.push_back(usage.peakMegabytes);
  }
};

bool makeInput(const Conversion& c, double length, const std::string& path) {
  const quorlane::bench::Clip* clip =
      std::find_if(std::begin(kClips), std::end(kClips), [&c](const auto& k) { return std::strcmp(k.name, c.clip) == 0; });
  const std::string sound = "aevalsrc=0.3*sin(440*2*PI*t)|0.3*sin(660*2*PI*t):s=" + std::to_string(c.sampleRate);
  std::vector<std::string> command{"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   clipGraph(*clip, c.width, c.height, length), "-f", "lavfi", "-i", sound, "-t",
                                   std::to_string(length)};
  const std::vector<std::string> codecs =
      c.everyday ? std::vector<std::string>{"-r", "30", "-c:v", "libx264", "-preset", "fast", "-pix_fmt", "yuv420p",
                                            "-c:a", "aac"}
                 : std::vector<std::string>{"-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj420p", "-c:a", "pcm_s16le"};
  command.insert(command.end(), codecs.begin(), codecs.end());
  command.push_back(path);
  return timed(command).ok;
}

// A program's medians; with `against`, each as a share of those (named by `versus`).
void printRow(const std::string& label, const Runs& runs, const Runs* against, const char* versus = "ours/ffmpeg") {
  if (runs.failed) {
    std::printf("    %-26s failed\n", label.c_str());
    return;
  }
  std::printf("    %-26s wall %7.3f s  processor %7.3f s  peak %6.1f MB", label.c_str(), median(runs.wall),
              median(runs.processor), median(runs.peak));
  if (against != nullptr && !against->failed)
    std::printf("   %s: wall %.2f  processor %.2f  peak %.2f", versus, median(runs.wall) / median(against->wall),
                median(runs.processor) / median(against->processor), median(runs.peak) / median(against->peak));
  std::printf("\n");
}

// "quorlane-convert", or "ours #2" when several builds are timed.
std::string oursLabel(const std::vector<std::string>& ours, size_t index) {
  return ours.size() == 1 ? std::string("quorlane-convert") : "ours #" + std::to_string(index + 1);
}

// The wall-clock ratio of each of ours, or a negative value when a side failed.
std::vector<double> benchmark(const Conversion& c, double length, int runs, const std::vector<std::string>& ours,
                              const std::string& work) {
  const std::string input = inputName(work, c);
  const std::string output = work + "-" + c.name + ".mpg";
  std::vector<double> ratios(ours.size(), -1.0);
  if (!makeInput(c, length, input)) {
    std::printf("%s: ffmpeg could not make the input\n", c.name);
    return ratios;
  }
  std::printf("%s: %s %dx%d %d fps, %.1f kHz stereo, %g s %s; median of %d runs\n", c.name, c.clip, c.width,
              c.height, c.everyday ? 30 : 25, c.sampleRate / 1000.0, length, c.everyday ? "H.264/AAC MP4" : "MJPEG AVI",
              runs);
  const std::vector<std::string> ffmpeg{"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", input, "-target",
                                        c.ffmpegTarget, output};
  std::vector<std::vector<std::string>> commands{ffmpeg};
  for (const std::string& program : ours) commands.push_back({program, "-q", "-t", c.target, "-o", output, input});
  std::vector<Runs> results(commands.size());
  for (int run = 0; run < runs; ++run) {
    for (size_t i = 0; i < commands.size(); ++i) {
      const size_t which = run % 2 == 0 ? i : commands.size() - 1 - i;
      results[which].add(timed(commands[which]));
      quorlane::platform::removeFile(output);
    }
  }
  for (size_t i = 0; i < ours.size(); ++i) {
    printRow(oursLabel(ours, i) + " -t " + c.target, results[i + 1], &results[0]);
    if (!results[0].failed && !results[i + 1].failed) ratios[i] = median(results[i + 1].wall) / median(results[0].wall);
  }
  printRow(std::string("ffmpeg -target ") + c.ffmpegTarget, results[0], nullptr);
  quorlane::platform::removeFile(input);
  return ratios;
}

// Copies of the pan-dvd clip converted by one batch of quorlane-convert, one job at a time against
// two at a time (-j 2); the wall-clock ratio, negative when a run failed.
double benchmarkBatch(int clips, double length, int runs, const std::string& program, const std::string& work) {
  const std::string first = work + "-batch-1.avi";
  if (!makeInput(kConversions[0], length, first)) {
    std::printf("batch: ffmpeg could not make the input\n");
    return -1;
  }
  std::vector<std::string> inputs{first};
  for (int i = 2; i <= clips; ++i) {
    inputs.push_back(work + "-batch-" + std::to_string(i) + ".avi");
    std::filesystem::copy_file(first, inputs.back(), std::filesystem::copy_options::overwrite_existing);
  }
  const std::string folder = work + "-batch-out";
  std::printf("batch: %d copies of pan-dvd, %g s, one quorlane-convert -t dvd; median of %d runs\n", clips, length,
              runs);
  Runs results[2];
  for (int run = 0; run < runs; ++run) {
    for (int i = 0; i < 2; ++i) {
      const int jobs = (run % 2 == 0) == (i == 0) ? 1 : 2;
      std::vector<std::string> command{program, "-q", "-j", std::to_string(jobs), "-t", "dvd", "-o", folder};
      command.insert(command.end(), inputs.begin(), inputs.end());
      std::filesystem::create_directory(folder);
      results[jobs - 1].add(timed(command));
      std::filesystem::remove_all(folder);
    }
  }
  printRow("-j 1", results[0], nullptr);
  printRow("-j 2", results[1], &results[0], "-j 2/-j 1");
  for (const std::string& input : inputs) quorlane::platform::removeFile(input);
  if (results[0].failed || results[1].failed) return -1;
  return median(results[1].wall) / median(results[0].wall);
}

// quorlane-convert of this build: build/bin beside build/bench.
std::string convertBesideThisBuild() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return (self.parent_path().parent_path() / "bin" / "quorlane-convert").string();
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it comes, also through a pipe
  double length = 10;
  int runs = 3;
  int batchClips = 8;
  std::string onlyClip;
  std::vector<std::string> ours;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--seconds") == 0 && hasValue) ++i;
    if (std::isdigit(static_cast<unsigned char>(argv[i][0]))) {
      length = std::max(0.2, std::atof(argv[i]));
    } else if (std::strcmp(argv[i], "--clip") == 0 && hasValue) {
      onlyClip = argv[++i];
    } else if (std::strcmp(argv[i], "--runs") == 0 && hasValue) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--batch") == 0 && hasValue) {
      batchClips = std::max(0, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--ours") == 0 && hasValue) {
      ours.push_back(argv[++i]);
    } else {
      std::printf("Usage: %s [[--seconds] S] [--clip pan-dvd|fractal-dvd|pan-vcd|hd-dvd|batch] [--runs N] [--batch N] "
                  "[--ours PATH]...\n", argv[0]);
      return 2;
    }
  }
  if (ours.empty()) ours.push_back(convertBesideThisBuild());
  if (!timed({"ffmpeg", "-version"}).ok) {
    std::printf("bench_conversion: ffmpeg not found\n");
    return 0;
  }
  for (const std::string& program : ours) {
    if (::access(program.c_str(), X_OK) != 0) {
      std::printf("bench_conversion: %s not found\n", program.c_str());
      return 0;
    }
  }
  const std::string work = quorlane::platform::temporaryFolder() + "/quorlane-conversion-bench-" + std::to_string(::getpid());
  for (size_t i = 0; i < ours.size(); ++i) std::printf("%s: %s\n", oursLabel(ours, i).c_str(), ours[i].c_str());
  std::vector<std::string> summary(ours.size());
  for (const Conversion& c : kConversions) {
    if (!onlyClip.empty() && onlyClip != c.name) continue;
    const std::vector<double> ratios = benchmark(c, length, runs, ours, work);
    for (size_t i = 0; i < ours.size(); ++i) {
      char ratio[32] = "failed";
      if (ratios[i] >= 0) std::snprintf(ratio, sizeof ratio, "%.2f", ratios[i]);
      summary[i] += std::string("  ") + c.name + " " + ratio;
    }
  }
  for (size_t i = 0; i < ours.size(); ++i) {
    if (!summary[i].empty())
      std::printf("whole conversion, wall %s/ffmpeg:%s\n", oursLabel(ours, i).c_str(), summary[i].c_str());
  }
  if (batchClips > 1 && (onlyClip.empty() || onlyClip == "batch")) {
    const double ratio = benchmarkBatch(batchClips, std::min(length, 2.0), runs, ours.front(), work);
    if (ratio >= 0) std::printf("batch of %d, wall -j 2/-j 1: %.2f\n", batchClips, ratio);
  }
  return 0;
}
