#pragma once
#include <cstdint>
#include <string>

#include "engine/job/job_context.h"
#include "engine/mux/stream_info.h"
#include "engine/mux/stream_scan.h"

namespace quorlane {

// What the scans hand to the multiplexer.
struct MuxInputs {
  StreamSet streams;
  std::string videoUnitsPath;
  std::string audioUnitsPath;
  VideoStreamInfo video;
  AudioStreamInfo audio;
  uint32_t videoUnits = 0;
  uint32_t audioUnits = 0;
};

// Sizes and rates derived from the settings and the stream summaries.
struct MuxPlan {
  uint32_t sectorSize = 0;
  uint32_t videoPayload = 0;  // payload bytes of a video packet
  uint32_t audioPayload = 0;  // payload bytes of an audio packet
  uint32_t videoRate = 0;     // bytes/s
  uint32_t audioRate = 0;     // bytes/s
  uint32_t dataRate = 0;      // bytes/s, both streams
  uint32_t computedMuxRate = 0;  // 50 bytes/s units
  uint32_t muxRate = 0;          // 50 bytes/s units
  uint32_t packsPerSecond = 0;
  double packTicks = 0;          // 27 MHz ticks per pack
};

// Payload bytes of one video and one audio packet when a pack of sectorSize bytes carries
// `packets` packets. VideoCD audio packets are 15 bytes shorter than video ones, all others 5
// bytes longer (their headers are shorter).
struct PacketPayloads {
  uint32_t video = 0;
  uint32_t audio = 0;
};
PacketPayloads packetPayloads(TargetFormat format, uint32_t sectorSize, uint32_t packets);

MuxPlan planMultiplex(const MuxSettings& mux, const MuxInputs& inputs);

// The message for settings this multiplexer does not offer (split files, a multiplexed range,
// a system header in every pack, several packets per pack, unusable sizes); empty when fine.
std::string unsupportedMuxSettings(const MuxSettings& mux);

// Interleaves the scanned streams into the program stream at job.programFileName.
bool multiplexProgram(JobContext& job, const MuxInputs& inputs);

}  // namespace quorlane
