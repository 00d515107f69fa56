#include "tests/audio/audio_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#include "engine/audio/audio_stage.h"
#include "tests/support/test_support.h"

namespace quorlane::test {

int32_t SyntheticSampleSource::fetchSamples(int32_t outputFrame, SampleBlock& block) {
  requestedUnits.push_back(outputFrame);
  if (failAtUnit >= 0 && outputFrame >= failAtUnit) return failureCode;
  const size_t want = static_cast<size_t>(samplesPerUnit_) * channels_;
  const size_t take = std::min(want, pcm_.size() - std::min(position_, pcm_.size()));
  if (take == 0) return kSourceFailed;
  block_.assign(pcm_.begin() + static_cast<long>(position_), pcm_.begin() + static_cast<long>(position_ + take));
  position_ += take;
  block.data = reinterpret_cast<const uint8_t*>(block_.data());
  block.byteCount = static_cast<int32_t>(take * 2);
  block.framesCovered = 1;
  return kSourceOk;
}

namespace {

struct Capture {
  StageResult* result;
  int abortAt;
};

uint8_t captureProgress(int32_t percent, intptr_t context) {
  auto* capture = reinterpret_cast<Capture*>(context);
  capture->result->progress.push_back(percent);
  return static_cast<int>(capture->result->progress.size()) == capture->abortAt ? 0 : 1;
}

void captureMessage(intptr_t context, const char* text) {
  reinterpret_cast<StageResult*>(context)->messages.emplace_back(text);
}

}  // namespace

StageResult runAudioStage(const AudioJob& setup, SampleSource& source, int unitCount, const std::string& path) {
  StageResult result;
  Capture capture{&result, setup.abortAfterReports};
  DiagnosticSink sink(captureMessage, reinterpret_cast<intptr_t>(&result));
  JobContext job;
  job.params.referenceKernels = setup.referenceKernels ? 1 : 0;
  job.params.verbose = 1;
  AudioSettings& a = job.params.audio;
  a.layer = setup.layer;
  a.mode = setup.mode >= 0 ? setup.mode : (setup.channels == 2 ? 0 : 3);
  a.psychoacousticModel = setup.model;
  a.bitrateIndex = setup.bitrateIndex;
  a.errorProtection = setup.errorProtection;
  job.audioSampleRate = setup.sampleRate;
  job.audioStereo = setup.channels == 2 ? 1 : 0;
  job.audioBitsPerSample = 16;
  job.audioStreamName = path;
  job.firstFrame = 0;
  job.frameCount = unitCount;
  job.sources.samples = &source;
  job.sink = &sink;
  job.progressCallback = captureProgress;
  job.progressContext = reinterpret_cast<intptr_t>(&capture);
  job.jobRunning = 1;
  result.ok = encodeAudioStream(job);
  if (setup.readStream) result.stream = readFileBytes(path);
  return result;
}

StageResult runAudioStage(const AudioJob& setup, const std::vector<int16_t>& pcm, const std::string& path) {
  SyntheticSampleSource source(pcm, setup.channels, setup.samplesPerUnit);
  const size_t perUnit = static_cast<size_t>(setup.samplesPerUnit) * setup.channels;
  const int units = static_cast<int>((pcm.size() + perUnit - 1) / perUnit);
  return runAudioStage(setup, source, units, path);
}

std::vector<FrameInfo> walkFrames(const std::vector<uint8_t>& s) {
  static const int layer1[15] = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};
  static const int layer2[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
  static const int rates[3] = {44100, 48000, 32000};
  std::vector<FrameInfo> frames;
  size_t at = 0;
  while (at + 4 <= s.size()) {
    if (s[at] != 0xFF || (s[at + 1] & 0xF0) != 0xF0) return {};
    const int layer = 4 - ((s[at + 1] >> 1) & 3);
    const int index = s[at + 2] >> 4;
    const int rate = (s[at + 2] >> 2) & 3;
    if (index == 0 || index == 15 || rate == 3 || layer < 1 || layer > 2) return {};
    const int padding = (s[at + 2] >> 1) & 1;
    const int kbps = layer == 1 ? layer1[index] : layer2[index];
    const size_t size = layer == 1 ? (12000u * kbps / rates[rate] + padding) * 4
                                   : 144000u * kbps / rates[rate] + padding;
    frames.push_back({at, size, padding, (s[at + 1] & 1) == 0 ? 1 : 0, s[at + 3] >> 6});
    at += size;
  }
  if (at != s.size()) return {};
  return frames;
}

namespace {

Decoded readDecoded(const CommandResult& run, const std::string& rawPath) {
  Decoded d;
  d.log = run.output;
  d.ok = run.exitCode == 0;
  const std::vector<uint8_t> bytes = readFileBytes(rawPath);
  d.pcm.resize(bytes.size() / 2);
  std::memcpy(d.pcm.data(), bytes.data(), d.pcm.size() * 2);
  return d;
}

}  // namespace

Decoded decodeWithFfmpeg(const std::string& path, int channels) {
  const std::string raw = path + ".ffmpeg.raw";
  const CommandResult run = runFfmpeg("-xerror -err_detect crccheck+bitstream -i " + shellQuote(path) +
                                      " -f s16le -ac " + std::to_string(channels) + " " + shellQuote(raw));
  Decoded d = readDecoded(run, raw);
  if (!d.log.empty()) d.ok = false;  // any complaint at log level error counts
  return d;
}

Decoded decodeWithMpg123(const std::string& path) {
  const std::string raw = path + ".mpg123.raw";
  const CommandResult run = runCommand("mpg123 -q --no-resync -s " + shellQuote(path) + " > " + shellQuote(raw));
  Decoded d = readDecoded(run, raw);
  if (d.log.find("rror") != std::string::npos || d.log.find("arning") != std::string::npos) d.ok = false;
  return d;
}

std::vector<int16_t> sineWave(int sampleRate, int channels, double seconds, double hz, double amplitude) {
  const size_t n = static_cast<size_t>(seconds * sampleRate);
  std::vector<int16_t> pcm(n * channels);
  for (size_t i = 0; i < n; ++i) {
    const double v = amplitude * 32767.0 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / sampleRate);
    for (int c = 0; c < channels; ++c) pcm[i * channels + c] = static_cast<int16_t>(std::lround(v));
  }
  return pcm;
}

std::vector<int16_t> sineSweep(int sampleRate, int channels, double seconds, double fromHz, double toHz,
                               double amplitude) {
  const size_t n = static_cast<size_t>(seconds * sampleRate);
  std::vector<int16_t> pcm(n * channels);
  const double k = std::log(toHz / fromHz) / seconds;
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / sampleRate;
    const double phase = 2.0 * std::numbers::pi * fromHz * (std::exp(k * t) - 1.0) / k;
    const double v = amplitude * 32767.0 * std::sin(phase);
    for (int c = 0; c < channels; ++c) pcm[i * channels + c] = static_cast<int16_t>(std::lround(v));
  }
  return pcm;
}

std::vector<int16_t> tonesAndNoise(int sampleRate, int channels, double seconds, unsigned seed) {
  const size_t n = static_cast<size_t>(seconds * sampleRate);
  std::vector<int16_t> pcm(n * channels);
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 0.02);
  const double tones[5] = {110.0, 440.0, 1250.0, 3300.0, 7100.0};
  const double levels[5] = {0.25, 0.2, 0.12, 0.08, 0.05};
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / sampleRate;
    for (int c = 0; c < channels; ++c) {
      double v = noise(random);
      for (int j = 0; j < 5; ++j) v += levels[j] * std::sin(2.0 * std::numbers::pi * tones[j] * (1.0 + 0.01 * c) * t);
      pcm[i * channels + c] = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
    }
  }
  return pcm;
}

double measureSnrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded, int channels,
                    int maxDelay, int* delayFound) {
  const size_t frames = std::min(reference.size(), decoded.size()) / channels;
  const size_t from = frames / 8;
  const size_t to = frames - frames / 8 - static_cast<size_t>(maxDelay);
  double bestNoise = -1.0;
  double signal = 0.0;
  int bestDelay = 0;
  for (int delay = 0; delay <= maxDelay; ++delay) {
    double noiseEnergy = 0.0;
    double signalEnergy = 0.0;
    for (size_t i = from; i < to; ++i) {
      for (int c = 0; c < channels; ++c) {
        const double r = reference[i * channels + c];
        const double d = decoded[(i + delay) * channels + c];
        noiseEnergy += (r - d) * (r - d);
        signalEnergy += r * r;
      }
    }
    if (bestNoise < 0.0 || noiseEnergy < bestNoise) {
      bestNoise = noiseEnergy;
      signal = signalEnergy;
      bestDelay = delay;
    }
  }
  if (delayFound) *delayFound = bestDelay;
  return 10.0 * std::log10(signal / std::max(bestNoise, 1e-9));
}

double rmsDb(const std::vector<int16_t>& pcm, size_t from, size_t to) {
  double sum = 0.0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(pcm[i]) * pcm[i];
  return 10.0 * std::log10(sum / static_cast<double>(to - from) / (32767.0 * 32767.0));
}

}  // namespace quorlane::test
