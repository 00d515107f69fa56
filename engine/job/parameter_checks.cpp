#include "engine/job/parameter_checks.h"

namespace quorlane {
namespace {

constexpr LevelBounds kLevels[] = {
    {4, 9, 5, 1920, 1152, 62668800.0, 80000000.0, 597},   // High
    {6, 9, 5, 1440, 1152, 47001600.0, 60000000.0, 448},   // High-1440
    {8, 8, 5, 720, 576, 10368000.0, 15000000.0, 112},     // Main
    {10, 7, 4, 352, 288, 3041280.0, 4000000.0, 29},       // Low
};

constexpr int32_t kProfileHigh = 1;
constexpr int32_t kProfileMain = 4;
constexpr int32_t kProfileSimple = 5;

bool inRange(double value, double low, double high) { return value >= low && value <= high; }
bool validColourCode(int32_t code) { return code >= 1 && code <= 7 && code != 3; }

// Calls check(fCodeH, fCodeV, rangeX, rangeY) for every half of the rows the stream uses:
// forward halves of rows 0..M-1, backward halves from row 1 on.
template <typename Check>
bool forEachMotionHalf(const VideoSettings& v, Check check) {
  const int32_t rows = v.anchorDistance < kMotionRowCount ? v.anchorDistance : kMotionRowCount;
  for (int32_t r = 0; r < rows; ++r) {
    const MotionRow& row = v.motionRows[r];
    if (!check(row.forwardHorizontalFCode, row.forwardVerticalFCode, row.forwardSearchX, row.forwardSearchY))
      return false;
    if (r > 0 && !check(row.backwardHorizontalFCode, row.backwardVerticalFCode, row.backwardSearchX,
                        row.backwardSearchY))
      return false;
  }
  return true;
}

bool fail(const DiagnosticSink& sink, const char* reason) {
  sink.format("Invalid video parameters: %s.", reason);
  return false;
}

bool checkRanges(const VideoSettings& v, const DiagnosticSink& sink) {
  const bool mpeg2 = usesMpeg2Syntax(v.target);
  if (!inRange(v.aspect_ratio_information, 1, mpeg2 ? 4 : 14)) return fail(sink, "aspect_ratio_information");
  if (!inRange(v.frame_rate_code, 1, 8)) return fail(sink, "frame_rate_code");
  if (!(v.bitRate > 0) || v.bitRate > (mpeg2 ? 429496729200.0 : 104857200.0)) return fail(sink, "bit rate");
  if (!inRange(v.vbv_buffer_size, 1, mpeg2 ? 262143 : 1023)) return fail(sink, "vbv_buffer_size");
  if (!inRange(v.chroma_format, 1, 3)) return fail(sink, "chroma_format");
  if (!inRange(v.video_format, 0, 4)) return fail(sink, "video_format");
  if (!validColourCode(v.colour_primaries) || !validColourCode(v.transfer_characteristics) ||
      !validColourCode(v.matrix_coefficients))
    return fail(sink, "colour description");
  if (!inRange(v.display_horizontal_size, 0, 16383) || !inRange(v.display_vertical_size, 0, 16383))
    return fail(sink, "display size");
  if (!inRange(v.intra_dc_precision, 0, 3)) return fail(sink, "intra_dc_precision");
  const int32_t maxFCode = mpeg2 ? 9 : 7;
  const bool motionOk = forEachMotionHalf(v, [&](int32_t fh, int32_t fv, int32_t x, int32_t y) {
    return inRange(fh, 1, maxFCode) && inRange(fv, 1, maxFCode) && x >= 1 && y >= 1;
  });
  return motionOk || fail(sink, "f_code or search range");
}

bool checkConstrainedParameters(const VideoSettings& v, int32_t width, int32_t height, const DiagnosticSink& sink) {
  if (width > 768 || height > 576) return fail(sink, "constrained parameters: picture size");
  const int32_t macroblocks = ((width + 15) / 16) * ((height + 15) / 16);
  if (macroblocks > 396) return fail(sink, "constrained parameters: macroblocks per picture");
  if (macroblocks * v.frameRate > 9900.0) return fail(sink, "constrained parameters: macroblock rate");
  if (v.frameRate > 30.0) return fail(sink, "constrained parameters: frame rate");
  const bool fCodesOk = forEachMotionHalf(v, [](int32_t fh, int32_t fv, int32_t, int32_t) { return fh <= 4 && fv <= 4; });
  return fCodesOk || fail(sink, "constrained parameters: f_code");
}

bool checkProfileAndLevel(const VideoSettings& v, int32_t width, int32_t height, const DiagnosticSink& sink) {
  const int32_t profile = v.profile;
  const int32_t level = v.level;
  if (profile != kProfileHigh && profile != kProfileMain && profile != kProfileSimple) return fail(sink, "profile");
  const LevelBounds* bounds = boundsOfLevel(level);
  if (bounds == nullptr) return fail(sink, "level");
  if (profile == kProfileHigh && level == 10) return fail(sink, "profile and level combination");
  if (profile == kProfileSimple && level != 8) return fail(sink, "profile and level combination");
  if (profile == kProfileSimple && v.anchorDistance != 1) return fail(sink, "Simple profile with B pictures");
  if (profile != kProfileHigh && v.chroma_format != 1) return fail(sink, "chroma_format for the profile");
  if (profile == kProfileHigh && v.chroma_format != 1 && v.chroma_format != 2)
    return fail(sink, "chroma_format for the profile");
  if (profile != kProfileHigh) {
    if (v.frame_rate_code <= 2 && v.repeat_first_field) return fail(sink, "repeat_first_field at this frame rate");
    if (v.frame_rate_code <= 6 && v.progressive_sequence && v.repeat_first_field)
      return fail(sink, "repeat_first_field in a progressive sequence");
  }
  if (v.intra_dc_precision == 3 && profile != kProfileHigh) return fail(sink, "intra_dc_precision for the profile");
  if (v.frame_rate_code > 5 && (level == 8 || level == 10)) return fail(sink, "frame_rate_code for the level");
  const bool fCodesOk = forEachMotionHalf(v, [&](int32_t fh, int32_t fv, int32_t, int32_t) {
    return fh <= bounds->maxHorizontalFCode && fv <= bounds->maxVerticalFCode;
  });
  if (!fCodesOk) return fail(sink, "f_code for the level");
  if (width > bounds->maxWidth || height > bounds->maxHeight) return fail(sink, "picture size for the level");
  if (static_cast<double>(width) * height * v.frameRate > bounds->maxLumaSampleRate)
    return fail(sink, "luminance sample rate for the level");
  if (v.bitRate > bounds->maxBitRate) return fail(sink, "bit rate for the level");
  if (v.vbv_buffer_size > bounds->maxVbvBufferSize) return fail(sink, "vbv_buffer_size for the level");
  return true;
}

bool checkSyntaxFlags(const VideoSettings& v, const DiagnosticSink& sink) {
  if (usesMpeg2Syntax(v.target)) {
    return v.constrained_parameters_flag == 0 || fail(sink, "constrained_parameters_flag in MPEG-2");
  }
  if (v.progressive_sequence != 1 || v.chroma_format != 1 || v.intra_dc_precision != 0)
    return fail(sink, "MPEG-1 needs progressive 4:2:0 with 8-bit DC");
  for (int t = 0; t < 3; ++t) {
    if (v.q_scale_type[t] || v.intra_vlc_format[t] || v.alternate_scan[t])
      return fail(sink, "MPEG-2 picture coding flags in MPEG-1");
  }
  return true;
}

bool checkFrameStructure(const VideoSettings& v, const DiagnosticSink& sink) {
  if (v.progressive_sequence && !v.progressive_frame) return fail(sink, "progressive_sequence needs progressive_frame");
  if (v.progressive_frame && v.fieldPictures) return fail(sink, "progressive_frame forbids field pictures");
  if (v.repeat_first_field && !v.progressive_frame) return fail(sink, "repeat_first_field needs progressive_frame");
  if (v.progressive_frame && (!v.frame_pred_frame_dct[0] || !v.frame_pred_frame_dct[1] || !v.frame_pred_frame_dct[2]))
    return fail(sink, "progressive_frame needs frame_pred_frame_dct");
  if (v.progressive_sequence && v.top_field_first && !v.repeat_first_field)
    return fail(sink, "top_field_first in a progressive sequence needs repeat_first_field");
  return true;
}

}  // namespace

const LevelBounds* boundsOfLevel(int32_t level) {
  for (const LevelBounds& bounds : kLevels) {
    if (bounds.level == level) return &bounds;
  }
  return nullptr;
}

void adjustParameters(JobContext& job) {
  VideoSettings& v = job.params.video;
  if (job.videoPresent) {
    const int32_t width = job.horizontal_size;
    const int32_t height = job.vertical_size;
    const bool valid = inRange(width, 1, 1920) && inRange(height, 1, 1152) && width % 2 == 0 && height % 2 == 0;
    if (valid) {
      if (width > 1440 && v.level != 4) {
        v.level = 4;
        if (v.profile > 4) v.profile = 4;
      }
      if ((width > 720 || height > 576) && v.level > 6) {
        v.level = 6;
        if (v.profile > 4) v.profile = 4;
      }
      if ((width > 352 || height > 288) && v.level > 8) v.level = 8;
      if (v.frame_rate_code > 3) {
        const LevelBounds* bounds = boundsOfLevel(v.level);
        while (bounds != nullptr && v.frame_rate_code > 3 &&
               static_cast<double>(width) * height * v.frameRate > bounds->maxLumaSampleRate) {
          --v.frame_rate_code;
          v.frameRate = frameRateOfCode(v.frame_rate_code);
        }
      }
    } else {
      job.videoPresent = 0;
    }
  }
  if (job.audioPresent) {
    AudioSettings& a = job.params.audio;
    if (a.mode == 3 && a.bitrateIndex > 10) a.bitrateIndex = 10;
    const int32_t rate = job.audioSampleRate;
    if (job.audioBitsPerSample != 16 || (rate != 32000 && rate != 44100 && rate != 48000)) job.audioPresent = 0;
  }
}

bool checkVideoParameters(const EncodeSettings& settings, int32_t width, int32_t height, const DiagnosticSink& sink) {
  const VideoSettings& v = settings.video;
  if (!inRange(v.gopSize, 1, 32)) return fail(sink, "gopSize");
  if (!inRange(v.anchorDistance, 1, 16) || v.gopSize % v.anchorDistance != 0) return fail(sink, "anchorDistance");
  if (!checkRanges(v, sink)) return false;
  if (!usesMpeg2Syntax(v.target) && v.constrained_parameters_flag &&
      !checkConstrainedParameters(v, width, height, sink))
    return false;
  if (usesMpeg2Syntax(v.target) && !checkProfileAndLevel(v, width, height, sink)) return false;
  if (!checkSyntaxFlags(v, sink) || !checkFrameStructure(v, sink)) return false;
  const bool rangesFit = forEachMotionHalf(v, [](int32_t fh, int32_t fv, int32_t x, int32_t y) {
    return x <= (4 << fh) - 1 && y <= (4 << fv) - 1;
  });
  return rangesFit || fail(sink, "search range too large for its f_code");
}

bool checkAudioParameters(const AudioSettings& a, const DiagnosticSink& sink) {
  const bool valid = inRange(a.layer, 1, 2) && inRange(a.psychoacousticModel, 1, 2) && inRange(a.bitrateIndex, 0, 14) &&
                     (a.emphasis == 0 || a.emphasis == 1 || a.emphasis == 3) && inRange(a.privateBit, 0, 1) &&
                     inRange(a.errorProtection, 0, 1) && inRange(a.copyright, 0, 1) && inRange(a.original, 0, 1);
  if (!valid) sink.post("Invalid audio parameters.");
  return valid;
}

}  // namespace quorlane
