// Pictures coded with chosen macroblock decisions (every prediction mode, skips, escapes, both
// syntaxes, frame and field pictures) must decode in ffmpeg and mpeg2dec to exactly what the
// encoder reconstructed; rows coded on their own join to the bytes of one pass.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/job/presets.h"
#include "engine/video/encoder_state.h"
#include "engine/video/headers.h"
#include "engine/video/picture_encoder.h"
#include "tests/support/test_support.h"
#include "tests/video/video_test_support.h"

namespace quorlane {
namespace {

// One coding mode: a target preset with picture structure, prediction restrictions, quantiser, GOP
// shape and chroma format overridden.
struct PipelineCase {
  const char* name;
  TargetFormat target;
  // 1 codes each frame as two field pictures.
  int32_t fieldPictures;
  // 1 limits decide() to a single motion kind: frame motion in frame pictures, 16x16 field motion
  // in field pictures.
  int32_t framePredFrameDct;
  int32_t quantiserCode;  // low codes give large levels and escapes
  int32_t anchorDistance; // 1: I P P P (dual prime allowed), 2: I P B P B
  // 1, 2 and 3 select 4:2:0, 4:2:2 and 4:4:4, matching the pixel formats the test asks ffmpeg for.
  int32_t chromaFormat;
  // Also makes every frame identical and every vector zero, so predictions match and skips can
  // occur.
  bool expectSkips;  // coarse enough that skipped macroblocks occur
  // The share of rows coded one quantiser code coarser.
  double coarserShare = 0;  // of the rows coded with quantiserCode + 1
};

// Content with edges, gradients, motion and noise so that every code length occurs.
void paintFrame(const FrameGeometry& g, const PicturePlanes& planes, int32_t t, std::mt19937& noise) {
  // Noise only in the bottom-right quadrant leaves the rest smooth, so both short and long codes
  // occur.
  std::uniform_int_distribution<int> jitter(-40, 40);
  for (int32_t y = 0; y < g.height; ++y) {
    for (int32_t x = 0; x < g.width; ++x) {
      // A moving product of sine waves: t shifts it 3 pixels across and 2 down a frame.
      double v = 128 + 70 * std::sin((x + 3 * t) * 0.09) * std::cos((y - 2 * t) * 0.07);
      // Bands of +50 that move with t give sharp edges.
      if (((x + t) / 24 + y / 20) % 3 == 0) v += 50;
      if (x > g.width / 2 && y > g.height / 2) v += jitter(noise);
      // Writes at stride g.width over the whole coded height, so any padding rows beyond the
      // display are painted too.
      planes.y[y * g.width + x] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
    }
  }
  for (int32_t y = 0; y < g.chrom_height; ++y) {
    for (int32_t x = 0; x < g.chrom_width; ++x) {
      const double u = 128 + 60 * std::sin((x + t) * 0.2 + y * 0.05);
      // Every 13th chroma column gets +40 for hard chroma edges.
      const double v = 128 + 50 * std::cos((y - t) * 0.15) + (x % 13 == 0 ? 40 : 0);
      planes.cb[y * g.chrom_width + x] = static_cast<uint8_t>(std::clamp(u, 0.0, 255.0));
      planes.cr[y * g.chrom_width + x] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
    }
  }
}

// Chooses macroblock decisions at random within what the syntax allows for the picture.
class DecisionMaker {
 public:
  // still: zero vectors only (for a still picture, where predictions match and skips occur).
  DecisionMaker(const FrameGeometry& g, uint32_t seed, bool still) : g_(g), random_(seed), still_(still) {}

  // Fills every macroblock of the picture in raster order; a B-picture macroblock may copy the
  // decision just made to its left, which is read before this macroblock's slot is cleared.
  void decide(const PictureCoding& p, bool dualPrimeAllowed, bool onlyOppositeParity, MacroblockInfo* mbInfo) {
    const bool framePicture = p.pict_struct == kFramePicture;
    const int parity = p.pict_struct == kBottomField ? 1 : 0;
    for (int32_t row = 0; row < g_.mb_height2; ++row) {
      for (int32_t col = 0; col < g_.mb_width; ++col) {
        MacroblockInfo& mb = mbInfo[row * g_.mb_width + col];
        const MacroblockInfo previous = col > 0 ? mbInfo[row * g_.mb_width + col - 1] : MacroblockInfo{};
        mb = MacroblockInfo{};
        const int32_t x = 16 * col;
        const int32_t y = 16 * row;
        if (p.pict_type == kPictureI || pick(10) == 0) {
          mb.mb_type = kMbIntra;
          continue;
        }
        // One B macroblock in three repeats a non-intra left neighbour when its vectors still fit
        // here; equal vectors and predictors give the coder a chance to skip.
        if (p.pict_type == kPictureB && col > 0 && !(previous.mb_type & kMbIntra) && pick(3) == 0 &&
            vectorsFit(previous, x, y, framePicture)) {
          // Repeat the previous decision: a skip candidate when the vectors equal the predictors.
          mb = previous;
          continue;
        }
        // No motion compensation selects the field of the picture's own parity, so it is left out
        // when only the opposite parity may be referenced.
        if (p.pict_type == kPictureP && !onlyOppositeParity && pick(6) == 0) {
          mb.mb_type = 0;  // no motion compensation
          mb.motion_type = framePicture ? kMotionFrame : kMotionField;
          mb.mv_field_sel[0][0] = parity;
          continue;
        }
        // P macroblocks predict forward only; B macroblocks pick forward, backward or both with
        // equal odds.
        mb.mb_type = p.pict_type == kPictureP ? kMbForward : std::array{kMbForward, kMbBackward, kMbForward | kMbBackward}[pick(3)];
        // Dual-prime vectors come from small() without a bounds check, so they are kept to
        // macroblocks with a neighbour on every side.
        const bool interior = col > 0 && row > 0 && col < g_.mb_width - 1 && row < g_.mb_height2 - 1;
        // Kind 0 is 16x16 frame or field motion, kind 1 field motion in frames or 16x8 in fields,
        // kind 2 dual prime.
        const int choices = p.frame_pred_frame_dct ? 1 : (dualPrimeAllowed && !onlyOppositeParity && interior ? 3 : 2);
        const int kind = pick(choices);
        // A field picture addresses half the frame's lines.
        const int32_t lines = framePicture ? g_.height : g_.height / 2;
        if (kind == 2) {
          mb.motion_type = kMotionDualPrime;
          if (framePicture) {
            mb.MV[0][0][0] = small();
            mb.MV[0][0][1] = small();
          } else {
            mb.MV[0][0][0] = small();
            mb.MV[0][0][1] = small();
          }
          // Differential vectors from -1 to 1.
          mb.dmvector[0] = pick(3) - 1;
          mb.dmvector[1] = pick(3) - 1;
          continue;
        }
        // s = 0 fills the forward vectors, s = 1 the backward ones.
        for (int s = 0; s < 2; ++s) {
          if (!(mb.mb_type & (s == 0 ? kMbForward : kMbBackward))) continue;
          auto field = [&] { return onlyOppositeParity ? 1 - parity : pick(2); };
          if (framePicture && kind == 0) {
            mb.motion_type = kMotionFrame;
            vector(mb.MV[0][s], x, y, 16, g_.width, lines);
          } else if (framePicture) {
            mb.motion_type = kMotionField;
            for (int r = 0; r < 2; ++r) {
              mb.mv_field_sel[r][s] = field();
              // A frame macroblock at row y starts at line y / 2 of each field, and each field has
              // half the lines.
              vector(mb.MV[r][s], x, y / 2, 8, g_.width, lines / 2);
            }
          } else if (kind == 0) {
            mb.motion_type = kMotionField;
            mb.mv_field_sel[0][s] = field();
            vector(mb.MV[0][s], x, y, 16, g_.width, lines);
          } else {
            mb.motion_type = kMotion16x8;
            for (int r = 0; r < 2; ++r) {
              mb.mv_field_sel[r][s] = field();
              // The two 16x8 halves start 8 lines apart and each gets its own vector and field.
              vector(mb.MV[r][s], x, y + 8 * r, 8, g_.width, lines);
            }
          }
        }
      }
    }
  }

 private:
  // Whether a repeated decision's vectors keep its blocks inside the picture at (x, y).
  bool vectorsFit(const MacroblockInfo& mb, int32_t x, int32_t y, bool framePicture) const {
    // Applies the bounds vector() keeps to a decision copied to a new position: in half samples, x
    // = 80 in a 96-wide picture allows only mv[0] <= 0.
    const int32_t lines = framePicture ? g_.height : g_.height / 2;
    auto fits = [&](const int32_t mv[2], int32_t top, int32_t h, int32_t height) {
      return 2 * x + mv[0] >= 0 && 2 * x + mv[0] <= 2 * (g_.width - 16) && 2 * top + mv[1] >= 0 &&
             2 * top + mv[1] <= 2 * (height - h);
    };
    // Only the directions the macroblock predicts from are checked.
    for (int s = 0; s < 2; ++s) {
      if (!(mb.mb_type & (s == 0 ? kMbForward : kMbBackward))) continue;
      if (mb.motion_type == kMotionFrame && framePicture && !fits(mb.MV[0][s], y, 16, lines)) return false;
      if (mb.motion_type == kMotionField && framePicture &&
          (!fits(mb.MV[0][s], y / 2, 8, lines / 2) || !fits(mb.MV[1][s], y / 2, 8, lines / 2)))
        return false;
      if (mb.motion_type == kMotionField && !framePicture && !fits(mb.MV[0][s], y, 16, lines)) return false;
      if (mb.motion_type == kMotion16x8 && !framePicture &&
          (!fits(mb.MV[0][s], y, 8, lines) || !fits(mb.MV[1][s], y + 8, 8, lines)))
        return false;
    }
    return true;
  }

  // Uniform in 0..n-1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  // Dual-prime base vectors within ±6 half samples.
  int32_t small() { return std::uniform_int_distribution<int32_t>(-6, 6)(random_); }
  // A vector in half samples keeping the w x 16-wide block at (x, y) inside width x lines.
  void vector(int32_t mv[2], int32_t x, int32_t y, int32_t h, int32_t width, int32_t lines) {
    if (still_) {
      mv[0] = mv[1] = 0;
      return;
    }
    // The horizontal range is capped at ±60 half samples and cut so 2x + mv stays in 0..2*(width -
    // 16): at x = 0 in a 96-wide picture it is 0..60.
    mv[0] = std::uniform_int_distribution<int32_t>(std::max(-60, -2 * x), std::min(60, 2 * (width - 16 - x)))(random_);
    // Vertically ±40, cut so the h-line block stays inside lines.
    mv[1] = std::uniform_int_distribution<int32_t>(std::max(-40, -2 * y), std::min(40, 2 * (lines - h - y)))(random_);
  }

  // A reference: the geometry must outlive the maker.
  const FrameGeometry& g_;
  std::mt19937 random_;
  bool still_;
};

// Copies the coded picture area (display size) of a frame store into a 4:2:0/4:2:2/4:4:4 frame.
std::vector<uint8_t> displayedFrame(const FrameGeometry& g, const PicturePlanes& p, const test::YuvFrames& shape) {
  // Planar Y, then Cb, then Cr, at display size; rows are read at the store's stride, which may be
  // wider than the display.
  std::vector<uint8_t> frame(shape.lumaSize() + 2 * shape.chromaSize());
  for (int32_t y = 0; y < shape.height; ++y)
    std::copy_n(p.y + y * g.width, shape.width, &frame[static_cast<size_t>(y) * shape.width]);
  for (int32_t y = 0; y < shape.chromaHeight; ++y) {
    std::copy_n(p.cb + y * g.chrom_width, shape.chromaWidth,
                &frame[shape.lumaSize() + static_cast<size_t>(y) * shape.chromaWidth]);
    std::copy_n(p.cr + y * g.chrom_width, shape.chromaWidth,
                &frame[shape.lumaSize() + shape.chromaSize() + static_cast<size_t>(y) * shape.chromaWidth]);
  }
  return frame;
}

class PictureCodingTest : public ::testing::TestWithParam<PipelineCase> {};

// Codes seven pictures with the decisions above, keeps each reconstruction in display order, and
// compares it with what each decoder outputs.
TEST_P(PictureCodingTest, DecodersReproduceTheReconstruction) {
  const PipelineCase& c = GetParam();
  EncodeSettings settings;
  std::string unusedName;
  applyPreset(settings, c.target, true, true, unusedName);
  VideoSettings& v = settings.video;
  v.fieldPictures = c.fieldPictures;
  v.frame_pred_frame_dct = {c.framePredFrameDct, c.framePredFrameDct, c.framePredFrameDct};
  v.fixedQuantiser = c.quantiserCode;
  v.chroma_format = c.chromaFormat;
  // 4:2:2 and 4:4:4 need the profile the comment names; 4:2:0 keeps the preset's.
  if (c.chromaFormat != 1) v.profile = 1;  // High profile for 4:2:2
  v.constantBitRate = 0;
  v.maxBitRate = 0;
  const int32_t width = 96;
  // Both heights are whole macroblock rows; 64 leaves each field 32 lines, two macroblock rows,
  // for field pictures.
  const int32_t height = usesMpeg2Syntax(c.target) ? 64 : 48;
  const FrameGeometry g = computeGeometry(v, width, height);

  test::TempDir dir;
  const std::string path = dir.file("pictures.m2v");
  BitWriter out;
  ASSERT_TRUE(out.open(path));
  QuantMatrices matrices;
  ASSERT_TRUE(loadQuantMatrices(settings, matrices, DiagnosticSink::discard()));
  EncodeStatistics statistics;
  HeaderWriter headers(out, v, g, matrices, statistics);
  RateControl rateControl(v, g, statistics, DiagnosticSink::discard(), false);
  const dsp::TransformKernels kernels = dsp::plainTransformKernels(usesMpeg2Syntax(c.target));
  const CodingContext context{out, headers, rateControl, v, g, matrices, kernels, statistics, DiagnosticSink::discard(), false};
  WorkerPool pool;
  PictureEncoder encoder(context, pool);
  PictureBuffers buffers;
  ASSERT_TRUE(buffers.allocate(g, DiagnosticSink::discard()));
  FrameStore source;
  ASSERT_TRUE(source.allocate(g));

  const std::string pixelFormat = c.chromaFormat == 1 ? "yuv420p" : (c.chromaFormat == 2 ? "yuv422p" : "yuv444p");
  test::YuvFrames shape;
  shape.width = width;
  shape.height = height;
  // 4:4:4 keeps full chroma width; 4:2:0 and 4:2:2 halve it, and only 4:2:0 halves the height.
  shape.chromaWidth = c.chromaFormat == 3 ? width : width / 2;
  shape.chromaHeight = c.chromaFormat == 1 ? height / 2 : height;

  // Sequence headers and one group header come before any picture.
  headers.sequenceHeaders();
  headers.groupHeader(0, true);
  const int32_t frames = 7;
  std::vector<std::vector<uint8_t>> reconstructed(frames);
  // Seed 11 fixes the decisions; skip cases get still decisions with zero vectors.
  DecisionMaker decisions(g, 11, c.expectSkips);
  const int32_t m = c.anchorDistance;
  // Indexed by whether the picture is a B picture.
  int32_t skipped[2] = {0, 0};  // P, B
  for (int32_t i = 0; i < frames; ++i) {
    // Coding order against display order: with m = 2 the coded pictures I P B P B P B show as 0,
    // 2, 1, 4, 3, 6, 5; with m = 1 each picture shows in its coding position.
    const bool anchor = i == 0 || (i - 1) % m == 0;
    const int32_t display = anchor ? (i == 0 ? 0 : std::min(i + m - 1, frames - 1)) : i - 1;
    PictureCoding p;
    p.pict_type = i == 0 ? kPictureI : (anchor ? kPictureP : kPictureB);
    p.temporal_reference = display;
    // Index into the per-type arrays, which assumes I, P and B are numbered 1 to 3.
    const int t = p.pict_type - 1;
    p.frame_pred_frame_dct = c.fieldPictures ? 0 : v.frame_pred_frame_dct[t];
    p.q_scale_type = v.q_scale_type[t];
    p.intra_vlc_format = v.intra_vlc_format[t];
    p.alternate_scan = v.alternate_scan[t];
    p.top_field_first = v.top_field_first;
    p.progressive_frame = v.progressive_frame;
    // f_code 4 both ways for forward vectors in P and B pictures, and for backward vectors in B.
    if (p.pict_type != kPictureI) p.f_code[0][0] = p.f_code[0][1] = 4;
    if (p.pict_type == kPictureB) p.f_code[1][0] = p.f_code[1][1] = 4;
    if (anchor) {
      buffers.frames[kOldRefFrame].swap(buffers.frames[kNewRefFrame]);
    }
    const PicturePlanes& recon = buffers.frame(anchor ? kNewRefFrame : kAuxFrame);
    // The content depends only on the display index, never on coding order; in still mode every
    // frame is the same.
    std::mt19937 noise(c.expectSkips ? 7 : 7 + display);
    paintFrame(g, source.planes(), c.expectSkips ? 0 : display, noise);
    const PictureStores stores{source.planes(), {buffers.frame(kOldRefFrame), buffers.frame(kNewRefFrame)},
                               buffers.frame(kPredFrame), recon};
    const int fieldCount = c.fieldPictures ? 2 : 1;
    for (int field = 0; field < fieldCount; ++field) {
      PictureCoding fp = p;
      if (c.fieldPictures) {
        // The first field coded is the top one when top_field_first is set.
        fp.pict_struct = (field == 0) == (p.top_field_first != 0) ? kTopField : kBottomField;
        fp.secondField = field;
        fp.progressive_frame = 0;
        if (field == 1 && p.pict_type == kPictureI) {
          fp.pict_type = kPictureP;
          fp.f_code[0][0] = fp.f_code[0][1] = 4;
        }
      }
      const bool onlyOpposite = field == 1 && p.pict_type == kPictureI;
      // Dual prime is offered only without B pictures (m = 1).
      decisions.decide(fp, m == 1, onlyOpposite, buffers.mbInfo.data());
      // Rows are coded with quantiserCode, and the coarserShare of them with quantiserCode + 1.
      const RowQuantisers quantisers{c.quantiserCode, c.quantiserCode + 1, c.coarserShare};
      ASSERT_TRUE(encoder.encode(fp, quantisers, stores, buffers.mbInfo.data(), buffers.blocks.data(), display));
      // Counted after each field, since the next field's decisions overwrite the records.
      for (const MacroblockInfo& mb : buffers.mbInfo) skipped[fp.pict_type == kPictureB] += mb.skipped;
    }
    // Read after both fields are coded, since they fill the same frame.
    reconstructed[display] = displayedFrame(g, recon, shape);
  }
  headers.sequenceEnd();
  out.padToByte();
  out.close();
  // Skips are demanded only in still mode, and B skips only when B pictures exist.
  if (c.expectSkips) {
    EXPECT_GT(skipped[0], 0);
    if (m > 1) {
      EXPECT_GT(skipped[1], 0);
    }
  }

  const test::DecodeResult ffmpeg = test::decodeWithFfmpeg(path, width, height, pixelFormat);
  EXPECT_EQ(ffmpeg.exitCode, 0) << ffmpeg.log;
  // Empty means ffmpeg reported nothing at all.
  EXPECT_EQ(ffmpeg.log, "");
  EXPECT_EQ(ffmpeg.video.frames.size(), static_cast<size_t>(frames));
  // Indexing stops at the shorter count, so a missing frame fails the size check above instead of
  // reading out of range.
  for (int32_t f = 0; f < std::min<int>(frames, ffmpeg.video.frames.size()); ++f) {
    const auto& decoded = ffmpeg.video.frames[f];
    // Over all three planes of the frame.
    EXPECT_GT(test::psnr(decoded.data(), reconstructed[f].data(), decoded.size()), 50.0) << "ffmpeg frame " << f;
  }
  // mpeg2dec is run only for 4:2:0.
  if (c.chromaFormat == 1) {
    const test::DecodeResult libmpeg2 = test::decodeWithMpeg2dec(path, width, height);
    EXPECT_EQ(libmpeg2.exitCode, 0) << libmpeg2.log;
    // ASSERT, because the loop below indexes all seven frames.
    ASSERT_EQ(libmpeg2.video.frames.size(), static_cast<size_t>(frames));
    for (int32_t f = 0; f < frames; ++f) {
      const auto& decoded = libmpeg2.video.frames[f];
      EXPECT_GT(test::psnr(decoded.data(), reconstructed[f].data(), decoded.size()), 50.0) << "mpeg2dec frame " << f;
    }
  }
}

// Fields in order: name, target, field pictures, frame_pred_frame_dct, quantiser code, anchor
// distance, chroma format, expected skips, coarser share; quantiser 31 with still content gives
// the skip cases, and anchor distance 1 allows dual prime.
INSTANTIATE_TEST_SUITE_P(
    Modes, PictureCodingTest,
    ::testing::Values(PipelineCase{"Mpeg1Frames", kTargetMpeg1, 0, 1, 3, 2, 1, false},
                      PipelineCase{"Mpeg1SmallQuantiser", kTargetVideoCd, 0, 1, 1, 2, 1, false},
                      PipelineCase{"Mpeg1Skips", kTargetMpeg1, 0, 1, 31, 2, 1, true},
                      PipelineCase{"Mpeg2FrameMotion", kTargetMpeg2, 0, 1, 2, 2, 1, false},
                      PipelineCase{"Mpeg2FieldMotionInFrames", kTargetDvd, 0, 0, 1, 2, 1, false},
                      PipelineCase{"Mpeg2FrameSkips", kTargetDvd, 0, 0, 31, 2, 1, true},
                      PipelineCase{"Mpeg2DualPrimeFrames", kTargetMpeg2, 0, 0, 4, 1, 1, false},
                      PipelineCase{"Mpeg2FieldPictures", kTargetSuperVcd, 1, 0, 2, 2, 1, false},
                      PipelineCase{"Mpeg2FieldSkips", kTargetSuperVcd, 1, 0, 31, 2, 1, true},
                      PipelineCase{"Mpeg2DualPrimeFields", kTargetMpeg2, 1, 0, 6, 1, 1, false},
                      PipelineCase{"Mpeg2Chroma422", kTargetMpeg2, 0, 0, 2, 2, 2, false},
                      // Rows of two quantisers: switched in the macroblocks of MPEG-1's one slice,
                      // by the slice headers of MPEG-2.
                      PipelineCase{"Mpeg1RowQuantisers", kTargetMpeg1, 0, 1, 3, 2, 1, false, 0.5},
                      PipelineCase{"Mpeg2RowQuantisers", kTargetDvd, 0, 1, 5, 2, 1, false, 0.4}),
    [](const ::testing::TestParamInfo<PipelineCase>& info) { return std::string(info.param.name); });

// A variable-rate picture coded row by row, the rows in any order on any thread, joins to the
// bytes, bit count, levels, records and messages of the picture coded in one pass.
TEST(PictureCoderTest, RowsCodedOnTheirOwnJoinToTheResultOfOnePass) {
  EncodeSettings settings;
  std::string unusedName;
  applyPreset(settings, kTargetDvd, true, true, unusedName);
  VideoSettings& v = settings.video;
  // Frame prediction is not forced, so decide() may pick field and frame motion.
  v.frame_pred_frame_dct = {0, 0, 0};
  const FrameGeometry g = computeGeometry(v, 96, 64);
  QuantMatrices matrices;
  ASSERT_TRUE(loadQuantMatrices(settings, matrices, DiagnosticSink::discard()));
  const dsp::TransformKernels kernels = dsp::plainTransformKernels(true);
  FrameStore source;
  ASSERT_TRUE(source.allocate(g));

  // A B picture whose f_codes are too small for many of its vectors: "Invalid motion vector."
  // comes from several rows.
  PictureCoding p;
  p.pict_type = kPictureB;
  // f_code 1 is too small for many of decide()'s vectors of up to ±60, which makes several rows
  // report the invalid-vector message.
  p.f_code[0][0] = p.f_code[0][1] = p.f_code[1][0] = p.f_code[1][1] = 1;
  p.q_scale_type = v.q_scale_type[2];
  p.alternate_scan = v.alternate_scan[2];
  std::vector<MacroblockInfo> decisions(static_cast<size_t>(g.mb_width) * g.mb_height2);
  // A fixed seed; moving vectors, no dual prime.
  DecisionMaker(g, 5, false).decide(p, false, false, decisions.data());
  std::mt19937 random(9);
  // Every third macroblock without a residual (skips), the others with large and small coefficients.
  const size_t perMacroblock = static_cast<size_t>(g.block_count) * 64;
  std::vector<int16_t> coefficients(decisions.size() * perMacroblock);
  for (size_t i = 0; i < coefficients.size(); ++i) {
    // Groups by macroblock: every third macroblock is all zero, and in the others about one
    // coefficient in four is set.
    const bool coded = i / perMacroblock % 3 != 0 && random() % 4 == 0;
    coefficients[i] = static_cast<int16_t>(coded ? std::uniform_int_distribution<int>(-400, 400)(random) : 0);
  }

  struct Coded {
    std::vector<uint8_t> bytes;
    double bits = 0;
    std::vector<std::string> messages;
    std::vector<int16_t> levels;
    std::vector<MacroblockInfo> records;
  };
  // Codes the same decisions and coefficients either in one pass or row by row, each into its own
  // file, and collects everything the two must agree on.
  auto code = [&](bool rowByRow) {
    test::TempDir dir;
    const std::string path = dir.file("picture.m2v");
    BitWriter out;
    EXPECT_TRUE(out.open(path));
    Coded coded;
    // The callback turns the integer context back into the messages vector and appends each text
    // in arrival order.
    const DiagnosticSink sink(
        [](intptr_t messages, const char* text) { reinterpret_cast<std::vector<std::string>*>(messages)->emplace_back(text); },
        reinterpret_cast<intptr_t>(&coded.messages));
    EncodeStatistics statistics;
    HeaderWriter headers(out, v, g, matrices, statistics);
    RateControl rateControl(v, g, statistics, sink, false);
    const CodingContext context{out, headers, rateControl, v, g, matrices, kernels, statistics, sink, true};
    PictureCoder coder(context);
    // Row-by-row coding below depends on this.
    EXPECT_TRUE(coder.rowsIndependent());
    // Copies, because coding writes into the records and levels, and both passes must start from
    // the same input.
    coded.records = decisions;
    coded.levels = coefficients;
    out.writeBits(5, 3);  // the picture starts off a byte boundary
    const RowQuantisers quantisers{6, 7, 0.5};  // rows switch between two codes
    if (!rowByRow) {
      EXPECT_TRUE(coder.codePicture(p, quantisers, source.planes(), coded.records.data(), coded.levels.data(), 0));
    } else {
      // beginPicture, then every row, then finishPicture: the row path needs this order.
      coder.beginPicture(p, quantisers, source.planes(), coded.records.data(), 0);
      WorkerPool pool(3);
      pool.run(g.mb_height2, [&](int32_t task, int32_t) {
        // Tasks run the rows in reverse, on up to three threads: with four rows, tasks 0..3 code
        // rows 3, 2, 1, 0.
        const int32_t row = g.mb_height2 - 1 - task;
        EXPECT_TRUE(coder.codeRow(p, row, coded.records.data(), coded.levels.data()));
      });
      EXPECT_TRUE(coder.finishPicture(p));
    }
    // Taken before padding, so the exact bit length, including the 3-bit prefix, must match.
    coded.bits = out.bitCount();
    out.padToByte();
    out.close();
    coded.bytes = test::readFileBytes(path);
    return coded;
  };
  const Coded once = code(false);
  const Coded rows = code(true);
  // Enough bytes that a misplaced row cannot go unnoticed.
  EXPECT_GT(once.bytes.size(), 1000u);
  EXPECT_EQ(rows.bytes, once.bytes);
  EXPECT_EQ(rows.bits, once.bits);
  EXPECT_EQ(rows.levels, once.levels);
  // Several messages, which must arrive in the same order as in one pass.
  EXPECT_GE(once.messages.size(), 2u);
  EXPECT_EQ(rows.messages, once.messages);
  int32_t skipped = 0;
  for (size_t i = 0; i < once.records.size(); ++i) {
    // Compares the decision fields the coder may rewrite, macroblock by macroblock.
    const MacroblockInfo &a = rows.records[i], &b = once.records[i];
    EXPECT_EQ(std::tie(a.mb_type, a.cbp, a.skipped, a.mquant, a.motion_type),
              std::tie(b.mb_type, b.cbp, b.skipped, b.mquant, b.motion_type))
        << "macroblock " << i;
    skipped += b.skipped;
  }
  // Skipped macroblocks must occur, so the skip path is covered by the row-by-row comparison.
  EXPECT_GT(skipped, 0);
}

}  // namespace
}  // namespace quorlane
