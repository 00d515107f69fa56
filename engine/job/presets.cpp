#include "engine/job/presets.h"

namespace quorlane {
namespace {

// The values that differ between the five targets; PAL/NTSC differences are applied in code.
struct TargetPreset {
  const char* name;  // inserted into the description
  int32_t constrainedParameters;
  double bitRate;
  double maxBitRate;
  int32_t vbvBufferSize;
  int32_t constantBitRate;
  int32_t fixedQuantiser;
  int32_t progressiveSequence;
  int32_t writeSequenceDisplayExtension;
  int32_t displayWidth;
  bool mpeg2;
  int32_t minFramePercent;
  int32_t padFramePercent;
  int32_t errorProtection;
  // Multiplex
  int32_t leadInMs;
  int32_t startDelayMs;
  int32_t sectorSize;
  int32_t videoBufferKB;
  int32_t videoRateSource;
  int32_t muxPulldown;
  int32_t iPictureStartsPacket;
  int32_t fixedMuxRate;
  int32_t navPackPrivateStreams;
  int32_t timestampPictures;
  int32_t variableRate;  // -1: the inverse of constantBitRate
  int32_t svcdScanOffsets;
  int32_t splitFileFlags;  // resetClocksPerFile, endCodePerFile, splitFileOption
};

constexpr TargetPreset kPresets[5] = {
    {"MPEG-1", 0, 1800000, 0, 23, 0, 4, 1, 1, 352, false, 25, 90, 0,
     0, 180, 2048, 46, 2, 0, 0, 0, 0, 0, -1, 0, 1},
    {"MPEG-1 VideoCD", 1, 1150000, 1151929, 20, 1, 4, 1, 1, 352, false, 25, 90, 0,
     400, 344, 2324, 46, 0, 0, 0, 3528, 0, 0, 0, 0, 1},
    {"MPEG-2", 0, 6000000, 0, 112, 0, 4, 0, 1, 720, true, 25, 90, 0,
     0, 180, 2048, 224, 2, 3, 0, 0, 0, 0, -1, 0, 1},
    {"MPEG-2 SuperVCD", 0, 2300000, 2376000, 112, 0, 10, 0, 0, 720, true, 25, 90, 1,
     0, 180, 2324, 230, 2, 3, 1, 6972, 0, 0, 1, 1, 1},
    {"MPEG-2 DVD", 0, 6000000, 9800000, 112, 0, 4, 0, 1, 720, true, 0, 0, 1,
     0, 180, 2048, 232, 2, 3, 1, 25200, 1, 2, -1, 0, 0},
};

void applyJobFlags(EncodeSettings& s, const TargetPreset& p, bool pal) {
  s.referenceKernels = 0;
  s.verbose = 0;
  s.multiplexVideo = s.multiplexAudio = 1;
  s.videoWanted = s.audioWanted = 1;
  s.encodeVideo = s.encodeAudio = 1;
  s.keepVideoStream = s.keepAudioStream = 0;
  s.luminanceOnly = 0;
  s.description = std::string(p.name) + (pal ? " PAL" : " NTSC") + " video and MPEG audio";
  s.intraMatrixFile.clear();
  s.nonIntraMatrixFile.clear();
}

void applyVideo(VideoSettings& v, const TargetPreset& p, bool pal, bool dvd) {
  const bool mpeg2 = p.mpeg2;
  v.pulldown = 0;
  v.constrained_parameters_flag = p.constrainedParameters;
  v.gopSize = (dvd && pal) ? 12 : 15;
  v.anchorDistance = 3;
  v.timeCodeStart = 0;
  v.fieldPictures = 0;
  v.writeSequenceEnd = 1;
  v.svcdUserData = 0;
  v.aspect_ratio_information = mpeg2 ? 2 : (pal ? 8 : 12);
  v.frame_rate_code = pal ? 3 : 4;
  v.frameRate = frameRateOfCode(v.frame_rate_code);
  v.bitRate = p.bitRate;
  v.maxBitRate = p.maxBitRate;
  v.avgBitRate = 0;
  v.minBitRate = 0;
  v.vbv_buffer_size = p.vbvBufferSize;
  v.constantBitRate = p.constantBitRate;
  v.fixedQuantiser = p.fixedQuantiser;
  v.profile = 4;
  v.level = 8;
  v.progressive_sequence = p.progressiveSequence;
  v.chroma_format = 1;
  v.vbvCheckDisabled = 0;
  v.horizontalMotion = 3;
  v.verticalMotion = 3;
  v.autoMotion = 1;
  v.motionSearchEffort = 58;
  v.writeSequenceDisplayExtension = p.writeSequenceDisplayExtension;
  v.video_format = pal ? 1 : 2;
  v.colour_primaries = pal ? 5 : 4;
  v.transfer_characteristics = pal ? 5 : 4;
  v.matrix_coefficients = 5;
  v.display_horizontal_size = p.displayWidth;
  v.display_vertical_size = mpeg2 ? (pal ? 576 : 480) : (pal ? 288 : 240);
  v.intra_dc_precision = mpeg2 ? 1 : 0;
  v.top_field_first = mpeg2 ? 1 : 0;
  v.writePictureDisplayExtension = 0;
  v.frame_centre_horizontal_offset = 0;
  v.frame_centre_vertical_offset = 0;
  v.frame_pred_frame_dct = {1, 1, 1};
  v.concealment_motion_vectors = {0, 0, 0};
  v.q_scale_type = mpeg2 ? PerPictureType{1, 1, 1} : PerPictureType{0, 0, 0};
  v.intra_vlc_format = mpeg2 ? PerPictureType{1, 0, 0} : PerPictureType{0, 0, 0};
  v.alternate_scan = mpeg2 ? PerPictureType{1, 1, 1} : PerPictureType{0, 0, 0};
  v.repeat_first_field = 0;
  v.progressive_frame = mpeg2 ? 0 : 1;
  v.sliceEveryRow = mpeg2 ? 1 : 0;
  v.initialXi = v.initialXp = v.initialXb = 0;
  v.reactionParameter = 0;
  v.initialD0i = v.initialD0p = v.initialD0b = 0;
  v.resetD0EachGop = 1;
  v.initialAvgActivity = 0;
  v.fixedVbvDelay = mpeg2 ? 1 : 0;
  v.minFramePercent = p.minFramePercent;
  v.padFramePercent = p.padFramePercent;
}

void applyAudio(AudioSettings& a, const TargetPreset& p, bool requestStereo) {
  a.mode = requestStereo ? 0 : 3;
  a.layer = 2;
  a.psychoacousticModel = 2;
  a.bitrateIndex = 11;
  a.emphasis = 0;
  a.privateBit = 0;
  a.copyright = 0;
  a.original = 0;
  a.errorProtection = p.errorProtection;
}

void applyMux(MuxSettings& m, const TargetPreset& p, TargetFormat target, int32_t constantBitRate) {
  m.leadInMs = p.leadInMs;
  m.videoStartDelayMs = m.audioStartDelayMs = m.audio2StartDelayMs = p.startDelayMs;
  m.sectorSize = p.sectorSize;
  m.packetsPerPack = 1;
  m.audioBufferKB = m.audio2BufferKB = 4;
  m.videoBufferKB = p.videoBufferKB;
  m.alwaysSystemHeader = 0;
  m.videoRateSource = p.videoRateSource;
  m.muxFormat = target;
  m.muxPulldown = p.muxPulldown;
  m.vcdAudioZeroFill = 0;
  m.iPictureStartsPacket = p.iPictureStartsPacket;
  m.fixedMuxRate = p.fixedMuxRate;
  m.navPackPrivateStreams = p.navPackPrivateStreams;
  m.timestampPictures = p.timestampPictures;
  m.variableRate = p.variableRate < 0 ? (constantBitRate ? 0 : 1) : p.variableRate;
  m.writeEndCode = 1;
  m.svcdScanOffsets = p.svcdScanOffsets;
  m.splitSizeMb = m.muxStartSeconds = m.muxStopSeconds = 0;
  m.resetClocksPerFile = m.endCodePerFile = m.splitFileOption = p.splitFileFlags;
}

}  // namespace

int32_t horizontalFCode(const VideoSettings& v, int32_t a) {
  const bool mpeg1 = !usesMpeg2Syntax(v.target);
  if (a < 8) return 1;
  if (a < 16) return 2;
  if (a < 32) return 3;
  if (a < 64 || v.constrained_parameters_flag) return 4;
  if (a < 128) return 5;
  if (a < 256) return 6;
  if (a < 512 || v.level == 10 || mpeg1) return 7;
  if (a < 1024 || v.level == 8) return 8;
  return 9;
}

int32_t verticalFCode(const VideoSettings& v, int32_t a) {
  if (a < 8) return 1;
  if (a < 16) return 2;
  if (a < 32) return 3;
  if (a < 64 || v.level == 10 || v.constrained_parameters_flag) return 4;
  return 5;
}

void deriveMotionRows(VideoSettings& v) {
  const int32_t h = v.horizontalMotion;
  const int32_t vm = v.verticalMotion;
  const int32_t m = v.anchorDistance;
  auto setForward = [&](MotionRow& row, int32_t x, int32_t y) {
    row.forwardSearchX = x;
    row.forwardSearchY = y;
    row.forwardHorizontalFCode = horizontalFCode(v, x);
    row.forwardVerticalFCode = verticalFCode(v, y);
  };
  auto setBackward = [&](MotionRow& row, int32_t x, int32_t y) {
    row.backwardSearchX = x;
    row.backwardSearchY = y;
    row.backwardHorizontalFCode = horizontalFCode(v, x);
    row.backwardVerticalFCode = verticalFCode(v, y);
  };
  setForward(v.motionRows[0], m * h, m * vm);
  for (int32_t i = 1; i < m && i < kMotionRowCount; ++i) {
    setForward(v.motionRows[i], i * h, i * vm);
    setBackward(v.motionRows[i], (m - i) * h, (m - i) * vm);
  }
}

void fixStreamExtension(std::string& name, TargetFormat target) {
  const auto dot = name.rfind('.');
  if (name.empty() || dot == std::string::npos) return;
  const std::string from = usesMpeg2Syntax(target) ? ".m1v" : ".m2v";
  if (name.compare(dot, std::string::npos, from) == 0) name[dot + 2] = usesMpeg2Syntax(target) ? '2' : '1';
}

void applyPreset(EncodeSettings& record, TargetFormat target, bool pal, bool requestStereo,
                 std::string& videoStreamName) {
  record.video.target = target;
  if (target < 0 || target > 4) return;
  const TargetPreset& preset = kPresets[target];
  applyJobFlags(record, preset, pal);
  applyVideo(record.video, preset, pal, target == kTargetDvd);
  applyAudio(record.audio, preset, requestStereo);
  applyMux(record.mux, preset, target, record.video.constantBitRate);
  deriveMotionRows(record.video);
  fixStreamExtension(videoStreamName, target);
}

}  // namespace quorlane
