#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "engine/job/target_format.h"

namespace quorlane {

// One row of motion ranges: row 0 serves P pictures, row d the B picture d after its past anchor.
struct MotionRow {
  int32_t forwardHorizontalFCode = 0;
  int32_t forwardVerticalFCode = 0;
  int32_t forwardSearchX = 0;
  int32_t forwardSearchY = 0;
  int32_t backwardHorizontalFCode = 0;
  int32_t backwardVerticalFCode = 0;
  int32_t backwardSearchX = 0;
  int32_t backwardSearchY = 0;
  bool operator==(const MotionRow&) const = default;
};

inline constexpr int kMotionRowCount = 16;
// Per picture type tables: index 0 I, 1 P, 2 B.
using PerPictureType = std::array<int32_t, 3>;

struct VideoSettings {
  TargetFormat target = 0;
  int32_t pulldown = 0;
  int32_t constrained_parameters_flag = 0;
  int32_t gopSize = 0;
  int32_t anchorDistance = 0;
  int32_t timeCodeStart = 0;
  int32_t fieldPictures = 0;
  int32_t writeSequenceEnd = 0;
  int32_t svcdUserData = 0;
  int32_t aspect_ratio_information = 0;
  int32_t frame_rate_code = 0;
  double frameRate = 0.0;
  double bitRate = 0.0;
  double maxBitRate = 0.0;
  double avgBitRate = 0.0;
  double minBitRate = 0.0;
  int32_t vbv_buffer_size = 0;
  int32_t constantBitRate = 0;
  int32_t fixedQuantiser = 0;
  int32_t profile = 0;
  int32_t level = 0;
  int32_t progressive_sequence = 0;
  int32_t chroma_format = 0;
  int32_t vbvCheckDisabled = 0;
  std::array<MotionRow, kMotionRowCount> motionRows{};
  int32_t horizontalMotion = 0;
  int32_t verticalMotion = 0;
  int32_t autoMotion = 0;
  int32_t motionSearchEffort = 0;
  int32_t writeSequenceDisplayExtension = 0;
  int32_t video_format = 0;
  int32_t colour_primaries = 0;
  int32_t transfer_characteristics = 0;
  int32_t matrix_coefficients = 0;
  int32_t display_horizontal_size = 0;
  int32_t display_vertical_size = 0;
  int32_t intra_dc_precision = 0;
  int32_t top_field_first = 0;
  int32_t writePictureDisplayExtension = 0;
  int32_t frame_centre_horizontal_offset = 0;
  int32_t frame_centre_vertical_offset = 0;
  PerPictureType frame_pred_frame_dct{};
  PerPictureType concealment_motion_vectors{};
  PerPictureType q_scale_type{};
  PerPictureType intra_vlc_format{};
  PerPictureType alternate_scan{};
  int32_t repeat_first_field = 0;
  int32_t progressive_frame = 0;
  int32_t sliceEveryRow = 0;
  int32_t initialXi = 0;
  int32_t initialXp = 0;
  int32_t initialXb = 0;
  int32_t reactionParameter = 0;
  int32_t initialD0i = 0;
  int32_t initialD0p = 0;
  int32_t initialD0b = 0;
  int32_t resetD0EachGop = 0;
  int32_t initialAvgActivity = 0;
  int32_t fixedVbvDelay = 0;
  int32_t minFramePercent = 0;
  int32_t padFramePercent = 0;
  bool operator==(const VideoSettings&) const = default;
};

// ISO/IEC 11172-3 header values.
struct AudioSettings {
  int32_t mode = 0;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
  int32_t layer = 0;
  int32_t psychoacousticModel = 0;
  int32_t bitrateIndex = 0;
  int32_t emphasis = 0;
  int32_t privateBit = 0;
  int32_t errorProtection = 0;
  int32_t copyright = 0;
  int32_t original = 0;
  bool operator==(const AudioSettings&) const = default;
};

// Multiplex rules; times in milliseconds.
struct MuxSettings {
  int32_t leadInMs = 0;
  int32_t videoStartDelayMs = 0;
  int32_t audioStartDelayMs = 0;
  int32_t audio2StartDelayMs = 0;
  int32_t sectorSize = 0;
  int32_t packetsPerPack = 0;
  int32_t audioBufferKB = 0;
  int32_t audio2BufferKB = 0;
  int32_t videoBufferKB = 0;
  int32_t alwaysSystemHeader = 0;
  int32_t videoRateSource = 0;
  TargetFormat muxFormat = 0;
  int32_t muxPulldown = 0;
  int32_t vcdAudioZeroFill = 0;
  int32_t iPictureStartsPacket = 0;
  int32_t fixedMuxRate = 0;
  int32_t navPackPrivateStreams = 0;
  int32_t timestampPictures = 0;
  int32_t variableRate = 0;
  int32_t writeEndCode = 0;
  int32_t svcdScanOffsets = 0;
  int32_t splitSizeMb = 0;
  int32_t muxStartSeconds = 0;
  int32_t muxStopSeconds = 0;
  int32_t resetClocksPerFile = 0;
  int32_t endCodePerFile = 0;
  int32_t splitFileOption = 0;
  bool operator==(const MuxSettings&) const = default;
};

// The engine's settings record: job flags, then the three groups. Presets write it;
// the stages read a working copy of it (JobContext::params).
struct EncodeSettings {
  int32_t referenceKernels = 0;
  int32_t verbose = 0;
  int32_t multiplexVideo = 0;
  int32_t multiplexAudio = 0;
  int32_t videoWanted = 0;
  int32_t audioWanted = 0;
  int32_t encodeVideo = 0;
  int32_t encodeAudio = 0;
  int32_t keepVideoStream = 0;
  int32_t keepAudioStream = 0;
  int32_t luminanceOnly = 0;
  std::string description;
  std::string intraMatrixFile;
  std::string nonIntraMatrixFile;  // "mpeg default" selects the flat, untransmitted matrix

  VideoSettings video;
  AudioSettings audio;
  MuxSettings mux;
  bool operator==(const EncodeSettings&) const = default;
};

}  // namespace quorlane
