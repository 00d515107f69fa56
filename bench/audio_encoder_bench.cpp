// Encodes 10 minutes of 48 kHz stereo with the audio stage (Layer II, 224 kbit/s, model 2,
// the stereo preset) and with ffmpeg's mp2 encoder on the same input, one core each, and
// prints the speed ratio; then measures both encoders' signal-to-noise ratio on a sine sweep
// and on a tones-and-noise signal, decoding each stream with ffmpeg.
// Usage: bench_audio_encoder [minutes]   (default 10)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "engine/audio/audio_stage.h"
#include "platform/files.h"
#include "tests/audio/audio_test_support.h"
#include "tests/support/test_support.h"

namespace {

using quorlane::JobContext;
using quorlane::SampleBlock;
using quorlane::SampleSource;

constexpr int kRate = 48000;
constexpr int kSamplesPerUnit = 1920;  // one 25 fps frame

class MemorySource : public SampleSource {
 public:
  explicit MemorySource(const std::vector<int16_t>& pcm) : pcm_(pcm) {}
  int32_t fetchSamples(int32_t, SampleBlock& block) override {
    const size_t want = 2 * kSamplesPerUnit;
    if (position_ >= pcm_.size()) return quorlane::kSourceFailed;
    const size_t take = std::min(want, pcm_.size() - position_);
    block.data = reinterpret_cast<const uint8_t*>(pcm_.data() + position_);
    block.byteCount = static_cast<int32_t>(2 * take);
    block.framesCovered = 1;
    position_ += take;
    return quorlane::kSourceOk;
  }

 private:
  const std::vector<int16_t>& pcm_;
  size_t position_ = 0;
};

std::vector<int16_t> musicLike(double seconds, unsigned seed) {
  const size_t n = static_cast<size_t>(seconds * kRate);
  std::vector<int16_t> pcm(2 * n);
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 0.02);
  const double tones[5] = {110.0, 440.0, 1250.0, 3300.0, 7100.0};
  const double levels[5] = {0.25, 0.2, 0.12, 0.08, 0.05};
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double swell = 0.6 + 0.4 * std::sin(2.0 * std::numbers::pi * 0.25 * t);
    for (int c = 0; c < 2; ++c) {
      double v = noise(random);
      for (int j = 0; j < 5; ++j) v += swell * levels[j] * std::sin(2.0 * std::numbers::pi * tones[j] * (1.0 + 0.01 * c) * t);
      pcm[2 * i + c] = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
    }
  }
  return pcm;
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool encodeOurs(const std::vector<int16_t>& pcm, const std::string& path) {
  MemorySource source(pcm);
  JobContext job;
  job.params.audio.layer = 2;
  job.params.audio.mode = 0;
  job.params.audio.psychoacousticModel = 2;
  job.params.audio.bitrateIndex = 11;
  job.audioSampleRate = kRate;
  job.audioStereo = 1;
  job.audioBitsPerSample = 16;
  job.audioStreamName = path;
  job.firstFrame = 0;
  job.frameCount = static_cast<int32_t>((pcm.size() / 2 + kSamplesPerUnit - 1) / kSamplesPerUnit);
  job.sources.samples = &source;
  return quorlane::encodeAudioStream(job);
}

bool run(const std::string& command) { return quorlane::test::runCommand(command).exitCode == 0; }

void writeRaw(const std::string& path, const std::vector<int16_t>& pcm) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
}

std::vector<int16_t> readRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> pcm(bytes.size() / 2);
  std::copy_n(reinterpret_cast<const int16_t*>(bytes.data()), pcm.size(), pcm.data());
  return pcm;
}

bool ffmpegEncode(const std::string& raw, const std::string& out) {
  return run("ffmpeg -hide_banner -nostdin -y -threads 1 -f s16le -ar 48000 -ac 2 -i '" + raw +
             "' -c:a mp2 -b:a 224k -f mp2 '" + out + "'");
}

// SNR at the best alignment (0..2500 samples) over the middle of the signal.
double decodedSnr(const std::string& stream, const std::vector<int16_t>& ref, const std::string& work) {
  const std::string raw = work + ".dec.raw";
  if (!run("ffmpeg -hide_banner -nostdin -y -i '" + stream + "' -f s16le -ac 2 '" + raw + "'")) return NAN;
  return quorlane::test::measureSnrDb(ref, readRaw(raw), 2, 2500);
}

}  // namespace

int main(int argc, char** argv) {
  const double minutes = argc > 1 ? std::atof(argv[1]) : 10.0;
  auto folder = quorlane::platform::TemporaryFile::create("bench_audio");
  if (!folder) return 1;
  const std::string base = folder->path();
  const std::vector<int16_t> pcm = musicLike(minutes * 60.0, 1);

  auto start = std::chrono::steady_clock::now();
  if (!encodeOurs(pcm, base + ".ours.mp2")) return 1;
  const double ours = seconds(start);
  const double audioSeconds = minutes * 60.0;
  std::printf("audio encoder: %.1f min of 48 kHz stereo in %.2f s = %.1fx real time (goal 50x: %s)\n", minutes, ours,
              audioSeconds / ours, audioSeconds / ours >= 50.0 ? "met" : "MISSED");

  writeRaw(base + ".in.raw", pcm);
  start = std::chrono::steady_clock::now();
  const bool ffmpegOk = ffmpegEncode(base + ".in.raw", base + ".ffmpeg.mp2");
  const double theirs = seconds(start);
  if (ffmpegOk)
    std::printf("ffmpeg mp2:    %.2f s = %.1fx real time; ours takes %.2fx its time\n", theirs, audioSeconds / theirs,
                ours / theirs);

  struct Signal {
    const char* name;
    std::vector<int16_t> pcm;
  };
  const Signal signals[] = {{"sine sweep 40 Hz-16 kHz", quorlane::test::sineSweep(kRate, 2, 10.0, 40.0, 16000.0, 0.5)}, {"tones and noise", musicLike(10.0, 2)}};
  for (const Signal& s : signals) {
    const std::string work = base + ".q";
    encodeOurs(s.pcm, work + ".ours.mp2");
    writeRaw(work + ".raw", s.pcm);
    const double snrOurs = decodedSnr(work + ".ours.mp2", s.pcm, work);
    const double snrFfmpeg = ffmpegEncode(work + ".raw", work + ".ffmpeg.mp2")
                                 ? decodedSnr(work + ".ffmpeg.mp2", s.pcm, work)
                                 : NAN;
    std::printf("SNR at 224 kbit/s, %-24s ours %.2f dB, ffmpeg mp2 %.2f dB\n", s.name, snrOurs, snrFfmpeg);
  }
  for (const char* suffix : {".ours.mp2", ".in.raw", ".ffmpeg.mp2", ".q.ours.mp2", ".q.raw", ".q.ffmpeg.mp2",
                             ".q.dec.raw"})
    std::remove((base + suffix).c_str());
  return 0;
}
