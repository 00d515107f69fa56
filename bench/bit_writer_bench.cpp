// Writes 1 GiB of mixed-width fields through BitWriter and reports the throughput.
// Usage: bench_bit_writer [output path] [MiB]   (default: a temporary file, 1024 MiB)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "engine/job/bit_writer.h"
#include "platform/files.h"

int main(int argc, char** argv) {
  std::optional<quorlane::platform::TemporaryFile> temporary;
  std::string path;
  if (argc > 1) {
    path = argv[1];
  } else {
    temporary = quorlane::platform::TemporaryFile::create("bench_bits");
    if (!temporary) return 1;
    path = temporary->path();
  }
  const uint64_t mebibytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
  const uint64_t totalBits = mebibytes * 8ull * 1024 * 1024;

  // Field widths and values like those of an MPEG stream: start codes, VLCs, escapes, flags.
  const int widths[] = {32, 3, 1, 12, 6, 2, 18, 5, 8, 1, 24, 4, 11, 7, 16, 9};
  quorlane::BitWriter writer;
  if (!writer.open(path)) return 1;
  const auto start = std::chrono::steady_clock::now();
  uint32_t value = 0x9E3779B9u;
  for (size_t i = 0; writer.bitCountExact() < totalBits; ++i) {
    value = value * 1664525u + 1013904223u;
    writer.writeBits(value, widths[i & 15]);
  }
  writer.padToByte();
  writer.close();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double megabytes = static_cast<double>(totalBits) / 8.0 / 1e6;
  std::printf("bit writer: %.0f MB in %.2f s = %.0f MB/s%s\n", megabytes, seconds, megabytes / seconds,
              writer.writeFailed() ? " (write failed)" : "");
  return writer.writeFailed() ? 1 : 0;
}
