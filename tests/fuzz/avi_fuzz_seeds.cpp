// Writes the seed corpus of the AVI reader's fuzz target: small crafted files with every kind of
// index, stream and damage the reader knows. Usage: avi_fuzz_seeds FOLDER
#include <cstdio>
#include <string>
#include <vector>

#include "tests/fixtures/riff_writer.h"
#include "tests/support/test_support.h"

namespace {

using namespace quorlane::test;

std::vector<uint8_t> bytesOf(size_t size, uint8_t seed) {
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(seed * 37 + i * 11);
  return data;
}

AviLayout videoAndAudio(AviIndexKind index, uint16_t bitCount, std::vector<uint32_t> colors = {}) {
  AviLayout layout;
  AviStreamDescription video;
  video.format = bitmapFormat(8, 4, bitCount, 0, colors);
  AviStreamDescription audio;
  audio.type = "auds";
  audio.scale = 2;
  audio.rate = 22050 * 2;
  audio.sampleSize = 2;
  audio.format = waveFormat(1, 1, 22050, 44100, 2, 16);
  layout.streams = {video, audio};
  const size_t frameBytes = (8 * bitCount + 31) / 32 * 4 * 4;
  for (int i = 0; i < 6; ++i) {
    layout.chunks.emplace_back(0, bytesOf(i == 3 ? 0 : frameBytes, static_cast<uint8_t>(i)), i % 3 == 0);
    layout.chunks.emplace_back(1, bytesOf(10 + 2 * i, static_cast<uint8_t>(50 + i)), true, "wb");
  }
  layout.index = index;
  return layout;
}

AviLayout variableRateAudio() {
  AviLayout layout;
  AviStreamDescription audio;
  audio.type = "auds";
  audio.scale = 1152;
  audio.rate = 44100;
  audio.format = waveFormat(0x55, 2, 44100, 16000, 1152, 0, std::vector<uint8_t>(12, 0));
  layout.streams = {audio};
  for (int i = 0; i < 8; ++i) layout.chunks.emplace_back(0, bytesOf(40 + i % 2, static_cast<uint8_t>(i)), true, "wb");
  return layout;
}

AviLayout manyStreams() {
  AviLayout layout;
  for (int s = 0; s < 11; ++s) {
    AviStreamDescription video;
    video.format = bitmapFormat(2, 2, 8);
    layout.streams.push_back(video);
  }
  layout.chunks = {{0, bytesOf(8, 1)}, {10, bytesOf(8, 2)}, {0, bytesOf(8, 3), true, "dc", "0adc"}};
  return layout;
}

bool save(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
  return writeFileBytes(folder + "/" + name, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const std::vector<uint32_t> grey = {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF};
  struct Seed {
    const char* name;
    AviLayout layout;
  };
  std::vector<Seed> seeds = {
      {"legacy24.avi", videoAndAudio(AviIndexKind::Legacy, 24)},
      {"relative16.avi", videoAndAudio(AviIndexKind::LegacyRelative, 16)},
      {"opendml32.avi", videoAndAudio(AviIndexKind::OpenDml, 32)},
      {"scan8.avi", videoAndAudio(AviIndexKind::None, 8, grey)},
      {"palette4.avi", videoAndAudio(AviIndexKind::Legacy, 4, grey)},
      {"mono1.avi", videoAndAudio(AviIndexKind::Legacy, 1, {0x000000, 0xFFFFFF})},
      {"vbr.avi", variableRateAudio()},
      {"streams.avi", manyStreams()},
  };
  seeds[2].layout.chunksPerRiff = 5;
  seeds[2].layout.legacyIndexToo = true;
  seeds[3].layout.movieListSizeZero = true;
  bool ok = true;
  for (const auto& seed : seeds) ok = save(folder, seed.name, buildAvi(seed.layout).bytes) && ok;

  std::vector<uint8_t> damaged = buildAvi(videoAndAudio(AviIndexKind::None, 24)).bytes;
  damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(damaged.size() / 2), {0x01, 0xFF, '0', '0', 'd', 'c', 0xF0, 0xFF, 0xFF, 0xFF});
  ok = save(folder, "garbage.avi", damaged) && ok;
  ok = save(folder, "tone.wav", buildWave(waveFormat(1, 1, 8000, 16000, 2, 16), bytesOf(64, 9))) && ok;
  return ok ? 0 : 1;
}
