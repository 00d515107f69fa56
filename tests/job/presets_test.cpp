#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "engine/job/job_driver.h"
#include "engine/job/presets.h"

namespace quorlane {
namespace {

// Expected values in the order MPEG-1 P/N, VideoCD P/N, MPEG-2 P/N, SuperVCD P/N, DVD P/N.
using Ten = std::array<double, 10>;
constexpr Ten same5(double a, double b, double c, double d, double e) { return {a, a, b, b, c, c, d, d, e, e}; }
constexpr Ten palNtsc(double p, double n) { return {p, n, p, n, p, n, p, n, p, n}; }

struct FieldRow {
  const char* name;
  std::function<double(const EncodeSettings&)> get;
  Ten expected;
};

#define FIELD(expr) #expr, [](const EncodeSettings& s) { return static_cast<double>(s.expr); }

const std::vector<FieldRow>& presetTable() {
  static const std::vector<FieldRow> rows = {
      {FIELD(referenceKernels), same5(0, 0, 0, 0, 0)},
      {FIELD(verbose), same5(0, 0, 0, 0, 0)},
      {FIELD(multiplexVideo), same5(1, 1, 1, 1, 1)},
      {FIELD(multiplexAudio), same5(1, 1, 1, 1, 1)},
      {FIELD(videoWanted), same5(1, 1, 1, 1, 1)},
      {FIELD(audioWanted), same5(1, 1, 1, 1, 1)},
      {FIELD(encodeVideo), same5(1, 1, 1, 1, 1)},
      {FIELD(encodeAudio), same5(1, 1, 1, 1, 1)},
      {FIELD(keepVideoStream), same5(0, 0, 0, 0, 0)},
      {FIELD(keepAudioStream), same5(0, 0, 0, 0, 0)},
      {FIELD(luminanceOnly), same5(0, 0, 0, 0, 0)},
      {FIELD(video.pulldown), same5(0, 0, 0, 0, 0)},
      {FIELD(video.constrained_parameters_flag), same5(0, 1, 0, 0, 0)},
      {FIELD(video.gopSize), {15, 15, 15, 15, 15, 15, 15, 15, 12, 15}},
      {FIELD(video.anchorDistance), same5(3, 3, 3, 3, 3)},
      {FIELD(video.timeCodeStart), same5(0, 0, 0, 0, 0)},
      {FIELD(video.fieldPictures), same5(0, 0, 0, 0, 0)},
      {FIELD(video.writeSequenceEnd), same5(1, 1, 1, 1, 1)},
      {FIELD(video.svcdUserData), same5(0, 0, 0, 0, 0)},
      {FIELD(video.aspect_ratio_information), {8, 12, 8, 12, 2, 2, 2, 2, 2, 2}},
      {FIELD(video.frame_rate_code), palNtsc(3, 4)},
      {FIELD(video.frameRate), palNtsc(25.0, 30000.0 / 1001.0)},
      {FIELD(video.bitRate), same5(1800000, 1150000, 6000000, 2300000, 6000000)},
      {FIELD(video.maxBitRate), same5(0, 1151929, 0, 2376000, 9800000)},
      {FIELD(video.avgBitRate), same5(0, 0, 0, 0, 0)},
      {FIELD(video.minBitRate), same5(0, 0, 0, 0, 0)},
      {FIELD(video.vbv_buffer_size), same5(23, 20, 112, 112, 112)},
      {FIELD(video.constantBitRate), same5(0, 1, 0, 0, 0)},
      {FIELD(video.fixedQuantiser), same5(4, 4, 4, 10, 4)},
      {FIELD(video.profile), same5(4, 4, 4, 4, 4)},
      {FIELD(video.level), same5(8, 8, 8, 8, 8)},
      {FIELD(video.progressive_sequence), same5(1, 1, 0, 0, 0)},
      {FIELD(video.chroma_format), same5(1, 1, 1, 1, 1)},
      {FIELD(video.vbvCheckDisabled), same5(0, 0, 0, 0, 0)},
      {FIELD(video.horizontalMotion), same5(3, 3, 3, 3, 3)},
      {FIELD(video.verticalMotion), same5(3, 3, 3, 3, 3)},
      {FIELD(video.autoMotion), same5(1, 1, 1, 1, 1)},
      {FIELD(video.motionSearchEffort), same5(58, 58, 58, 58, 58)},
      {FIELD(video.writeSequenceDisplayExtension), same5(1, 1, 1, 0, 1)},
      {FIELD(video.video_format), palNtsc(1, 2)},
      {FIELD(video.colour_primaries), palNtsc(5, 4)},
      {FIELD(video.transfer_characteristics), palNtsc(5, 4)},
      {FIELD(video.matrix_coefficients), same5(5, 5, 5, 5, 5)},
      {FIELD(video.display_horizontal_size), same5(352, 352, 720, 720, 720)},
      {FIELD(video.display_vertical_size), {288, 240, 288, 240, 576, 480, 576, 480, 576, 480}},
      {FIELD(video.intra_dc_precision), same5(0, 0, 1, 1, 1)},
      {FIELD(video.top_field_first), same5(0, 0, 1, 1, 1)},
      {FIELD(video.writePictureDisplayExtension), same5(0, 0, 0, 0, 0)},
      {FIELD(video.frame_centre_horizontal_offset), same5(0, 0, 0, 0, 0)},
      {FIELD(video.frame_centre_vertical_offset), same5(0, 0, 0, 0, 0)},
      {FIELD(video.frame_pred_frame_dct[0]), same5(1, 1, 1, 1, 1)},
      {FIELD(video.frame_pred_frame_dct[1]), same5(1, 1, 1, 1, 1)},
      {FIELD(video.frame_pred_frame_dct[2]), same5(1, 1, 1, 1, 1)},
      {FIELD(video.concealment_motion_vectors[0]), same5(0, 0, 0, 0, 0)},
      {FIELD(video.concealment_motion_vectors[1]), same5(0, 0, 0, 0, 0)},
      {FIELD(video.concealment_motion_vectors[2]), same5(0, 0, 0, 0, 0)},
      {FIELD(video.q_scale_type[0]), same5(0, 0, 1, 1, 1)},
      {FIELD(video.q_scale_type[1]), same5(0, 0, 1, 1, 1)},
      {FIELD(video.q_scale_type[2]), same5(0, 0, 1, 1, 1)},
      {FIELD(video.intra_vlc_format[0]), same5(0, 0, 1, 1, 1)},
      {FIELD(video.intra_vlc_format[1]), same5(0, 0, 0, 0, 0)},
      {FIELD(video.intra_vlc_format[2]), same5(0, 0, 0, 0, 0)},
      {FIELD(video.alternate_scan[0]), same5(0, 0, 1, 1, 1)},
      {FIELD(video.alternate_scan[1]), same5(0, 0, 1, 1, 1)},
      {FIELD(video.alternate_scan[2]), same5(0, 0, 1, 1, 1)},
      {FIELD(video.repeat_first_field), same5(0, 0, 0, 0, 0)},
      {FIELD(video.progressive_frame), same5(1, 1, 0, 0, 0)},
      {FIELD(video.sliceEveryRow), same5(0, 0, 1, 1, 1)},
      {FIELD(video.initialXi), same5(0, 0, 0, 0, 0)},
      {FIELD(video.initialXp), same5(0, 0, 0, 0, 0)},
      {FIELD(video.initialXb), same5(0, 0, 0, 0, 0)},
      {FIELD(video.reactionParameter), same5(0, 0, 0, 0, 0)},
      {FIELD(video.initialD0i), same5(0, 0, 0, 0, 0)},
      {FIELD(video.initialD0p), same5(0, 0, 0, 0, 0)},
      {FIELD(video.initialD0b), same5(0, 0, 0, 0, 0)},
      {FIELD(video.resetD0EachGop), same5(1, 1, 1, 1, 1)},
      {FIELD(video.initialAvgActivity), same5(0, 0, 0, 0, 0)},
      {FIELD(video.fixedVbvDelay), same5(0, 0, 1, 1, 1)},
      {FIELD(video.minFramePercent), same5(25, 25, 25, 25, 0)},
      {FIELD(video.padFramePercent), same5(90, 90, 90, 90, 0)},
      {FIELD(audio.mode), same5(0, 0, 0, 0, 0)},
      {FIELD(audio.layer), same5(2, 2, 2, 2, 2)},
      {FIELD(audio.psychoacousticModel), same5(2, 2, 2, 2, 2)},
      {FIELD(audio.bitrateIndex), same5(11, 11, 11, 11, 11)},
      {FIELD(audio.emphasis), same5(0, 0, 0, 0, 0)},
      {FIELD(audio.privateBit), same5(0, 0, 0, 0, 0)},
      {FIELD(audio.copyright), same5(0, 0, 0, 0, 0)},
      {FIELD(audio.original), same5(0, 0, 0, 0, 0)},
      {FIELD(audio.errorProtection), same5(0, 0, 0, 1, 1)},
      {FIELD(mux.leadInMs), same5(0, 400, 0, 0, 0)},
      {FIELD(mux.videoStartDelayMs), same5(180, 344, 180, 180, 180)},
      {FIELD(mux.audioStartDelayMs), same5(180, 344, 180, 180, 180)},
      {FIELD(mux.audio2StartDelayMs), same5(180, 344, 180, 180, 180)},
      {FIELD(mux.sectorSize), same5(2048, 2324, 2048, 2324, 2048)},
      {FIELD(mux.packetsPerPack), same5(1, 1, 1, 1, 1)},
      {FIELD(mux.audioBufferKB), same5(4, 4, 4, 4, 4)},
      {FIELD(mux.audio2BufferKB), same5(4, 4, 4, 4, 4)},
      {FIELD(mux.videoBufferKB), same5(46, 46, 224, 230, 232)},
      {FIELD(mux.alwaysSystemHeader), same5(0, 0, 0, 0, 0)},
      {FIELD(mux.videoRateSource), same5(2, 0, 2, 2, 2)},
      {FIELD(mux.muxFormat), same5(0, 1, 2, 3, 4)},
      {FIELD(mux.muxPulldown), same5(0, 0, 3, 3, 3)},
      {FIELD(mux.vcdAudioZeroFill), same5(0, 0, 0, 0, 0)},
      {FIELD(mux.iPictureStartsPacket), same5(0, 0, 0, 1, 1)},
      {FIELD(mux.fixedMuxRate), same5(0, 3528, 0, 6972, 25200)},
      {FIELD(mux.navPackPrivateStreams), same5(0, 0, 0, 0, 1)},
      {FIELD(mux.timestampPictures), same5(0, 0, 0, 0, 2)},
      {FIELD(mux.variableRate), same5(1, 0, 1, 1, 1)},
      {FIELD(mux.writeEndCode), same5(1, 1, 1, 1, 1)},
      {FIELD(mux.svcdScanOffsets), same5(0, 0, 0, 1, 0)},
      {FIELD(mux.splitSizeMb), same5(0, 0, 0, 0, 0)},
      {FIELD(mux.muxStartSeconds), same5(0, 0, 0, 0, 0)},
      {FIELD(mux.muxStopSeconds), same5(0, 0, 0, 0, 0)},
      {FIELD(mux.resetClocksPerFile), same5(1, 1, 1, 1, 0)},
      {FIELD(mux.endCodePerFile), same5(1, 1, 1, 1, 0)},
      {FIELD(mux.splitFileOption), same5(1, 1, 1, 1, 0)},
      // Motion rows derived with h = v = 3, M = 3.
      {FIELD(video.motionRows[0].forwardSearchX), same5(9, 9, 9, 9, 9)},
      {FIELD(video.motionRows[0].forwardHorizontalFCode), same5(2, 2, 2, 2, 2)},
      {FIELD(video.motionRows[0].forwardVerticalFCode), same5(2, 2, 2, 2, 2)},
      {FIELD(video.motionRows[1].forwardSearchY), same5(3, 3, 3, 3, 3)},
      {FIELD(video.motionRows[1].backwardSearchX), same5(6, 6, 6, 6, 6)},
      {FIELD(video.motionRows[1].backwardHorizontalFCode), same5(1, 1, 1, 1, 1)},
      {FIELD(video.motionRows[2].forwardSearchX), same5(6, 6, 6, 6, 6)},
      {FIELD(video.motionRows[2].backwardSearchY), same5(3, 3, 3, 3, 3)},
      {FIELD(video.motionRows[2].forwardVerticalFCode), same5(1, 1, 1, 1, 1)},
  };
  return rows;
}

const char* kDescriptions[10] = {
    "MPEG-1 PAL video and MPEG audio",          "MPEG-1 NTSC video and MPEG audio",
    "MPEG-1 VideoCD PAL video and MPEG audio",  "MPEG-1 VideoCD NTSC video and MPEG audio",
    "MPEG-2 PAL video and MPEG audio",          "MPEG-2 NTSC video and MPEG audio",
    "MPEG-2 SuperVCD PAL video and MPEG audio", "MPEG-2 SuperVCD NTSC video and MPEG audio",
    "MPEG-2 DVD PAL video and MPEG audio",      "MPEG-2 DVD NTSC video and MPEG audio",
};

EncodeSettings presetSettings(int index, bool stereo = true) {
  EncodeSettings settings;
  std::string name;
  applyPreset(settings, index / 2, index % 2 == 0, stereo, name);
  return settings;
}

TEST(Presets, EveryFieldOfAllTenPresets) {
  for (int index = 0; index < 10; ++index) {
    const EncodeSettings settings = presetSettings(index);
    SCOPED_TRACE(kDescriptions[index]);
    EXPECT_EQ(settings.video.target, index / 2);
    EXPECT_EQ(settings.description, kDescriptions[index]);
    EXPECT_TRUE(settings.intraMatrixFile.empty());
    EXPECT_TRUE(settings.nonIntraMatrixFile.empty());
    for (const FieldRow& row : presetTable()) {
      EXPECT_DOUBLE_EQ(row.get(settings), row.expected[index]) << row.name;
    }
  }
}

TEST(Presets, PresetOverwritesEarlierChangesButNotUnlistedState) {
  EncodeSettings settings = presetSettings(8);
  settings.video.gopSize = 3;
  settings.verbose = 1;
  settings.intraMatrixFile = "m.txt";
  std::string name = "x.m2v";
  applyPreset(settings, kTargetDvd, true, true, name);
  EXPECT_EQ(settings, presetSettings(8));
}

TEST(Presets, TargetOutsideRangeOnlyStoresTarget) {
  EncodeSettings settings = presetSettings(2);
  EncodeSettings expected = settings;
  std::string name = "out.m1v";
  applyPreset(settings, 5, true, true, name);
  expected.video.target = 5;
  EXPECT_EQ(settings, expected);
  EXPECT_EQ(name, "out.m1v");
}

TEST(Presets, AudioModeFollowsRequestChannels) {
  for (int index = 0; index < 10; ++index) {
    EXPECT_EQ(presetSettings(index, true).audio.mode, 0);
    EXPECT_EQ(presetSettings(index, false).audio.mode, 3);
  }
}

TEST(Presets, StreamExtensionFollowsSyntax) {
  struct Case {
    const char* before;
    TargetFormat target;
    const char* after;
  };
  const Case cases[] = {
      {"a/b.m2v", kTargetVideoCd, "a/b.m1v"}, {"a/b.m1v", kTargetMpeg2, "a/b.m2v"},
      {"a/b.m1v", kTargetMpeg1, "a/b.m1v"},   {"a/b.M1V", kTargetDvd, "a/b.M1V"},
      {"a.m1v/b", kTargetDvd, "a.m1v/b"},     {"", kTargetDvd, ""},
      {"b.m1vx", kTargetDvd, "b.m1vx"},
  };
  for (const Case& c : cases) {
    EncodeSettings settings;
    std::string name = c.before;
    applyPreset(settings, c.target, true, true, name);
    EXPECT_EQ(name, c.after) << c.before;
  }
}

TEST(Presets, FCodeDerivation) {
  struct Case {
    int32_t range;
    bool constrained;
    TargetFormat target;
    int32_t level;
    int32_t horizontal;
    int32_t vertical;
  };
  const Case cases[] = {
      {7, false, kTargetMpeg2, 8, 1, 1},     {8, false, kTargetMpeg2, 8, 2, 2},
      {200, false, kTargetMpeg2, 8, 6, 5},   {200, true, kTargetMpeg1, 8, 4, 4},
      {200, false, kTargetMpeg1, 8, 6, 5},   {600, false, kTargetMpeg1, 8, 7, 5},
      {600, false, kTargetMpeg2, 8, 8, 5},   {600, false, kTargetMpeg2, 6, 8, 5},
      {600, false, kTargetMpeg2, 10, 7, 4},  {40, false, kTargetMpeg2, 10, 4, 4},
      {1500, false, kTargetMpeg2, 4, 9, 5},  {31, false, kTargetMpeg2, 8, 3, 3},
  };
  for (const Case& c : cases) {
    VideoSettings video;
    video.target = c.target;
    video.level = c.level;
    video.constrained_parameters_flag = c.constrained ? 1 : 0;
    EXPECT_EQ(horizontalFCode(video, c.range), c.horizontal) << c.range;
    EXPECT_EQ(verticalFCode(video, c.range), c.vertical) << c.range;
  }
}

TEST(Presets, MotionRowsForLargerAnchorDistance) {
  VideoSettings video;
  video.target = kTargetMpeg2;
  video.level = 8;
  video.horizontalMotion = 10;
  video.verticalMotion = 4;
  video.anchorDistance = 4;
  video.motionRows[0].backwardSearchX = 77;  // left alone
  deriveMotionRows(video);
  EXPECT_EQ(video.motionRows[0], (MotionRow{4, 3, 40, 16, 0, 0, 77, 0}));
  EXPECT_EQ(video.motionRows[1], (MotionRow{2, 1, 10, 4, 3, 2, 30, 12}));
  EXPECT_EQ(video.motionRows[3], (MotionRow{3, 2, 30, 12, 2, 1, 10, 4}));
}

TEST(Presets, ResetRequestDefaultsAppliesMpeg1Pal) {
  EngineState engine;
  engine.job.videoStreamName = "old.m2v";
  engine.request.frameWidth = 640;
  resetRequestDefaults(engine, platform::CpuFeatures{});
  EXPECT_EQ(engine.record, presetSettings(0));
  EXPECT_TRUE(engine.job.videoStreamName.empty());
  EXPECT_EQ(engine.job.outputExtension, ".mpg");
  EXPECT_EQ(engine.request.audioStereo, 1);
  EXPECT_EQ(engine.request.frameWidth, 0);
  EXPECT_TRUE(engine.job.frameCacheEnabled);
}

TEST(ProcessorClass, FromFeatures) {
  using platform::CpuFeatures;
  auto with = [](auto setter) {
    CpuFeatures cpu;
    setter(cpu);
    return processorClassOf(cpu);
  };
  EXPECT_EQ(processorClassOf(CpuFeatures{}), ProcessorClass::Plain);
  EXPECT_EQ(with([](CpuFeatures& c) { c.mmx = true; }), ProcessorClass::Mmx);
  EXPECT_EQ(with([](CpuFeatures& c) { c.mmx = c.sse = true; }), ProcessorClass::IntegerSse);
  EXPECT_EQ(with([](CpuFeatures& c) { c.mmx = c.amdMmxExtensions = true; }), ProcessorClass::IntegerSse);
  EXPECT_EQ(with([](CpuFeatures& c) { c.mmx = c.sse = c.amd3dNow = true; }), ProcessorClass::AmdNow);
  EXPECT_EQ(with([](CpuFeatures& c) { c.sse = c.amd3dNowExtended = true; }), ProcessorClass::ExtendedAmdNow);
}

}  // namespace
}  // namespace quorlane
