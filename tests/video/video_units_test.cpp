// Table-driven checks of the encoder's building blocks: coding order arithmetic, redo
// quantisers, time codes and bit rates, the peak-rate pass, quantiser scales, escapes, motion
// deltas, rate-control start values and stuffing, the VLC tables and the transform kernels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>

#include "engine/job/bit_reader.h"
#include "engine/job/job_context.h"
#include "engine/job/presets.h"
#include "engine/video/bit_buffer.h"
#include "engine/video/dsp/transform_kernels.h"
#include "engine/video/encoder_state.h"
#include "engine/video/field_measure.h"
#include "engine/video/headers.h"
#include "engine/video/mbcoding.h"
#include "engine/video/picture_order.h"
#include "engine/video/quantise.h"
#include "engine/video/ratecontrol.h"
#include "engine/video/vlc_tables.h"
#include "tests/support/test_support.h"

namespace quorlane {
namespace {

// Bits written by a writer, as a string of '0' and '1'.
std::string writtenBits(const std::function<void(BitWriter&)>& write) {
  // The writer needs a real file, so the bits go through a temporary file and are read back; the
  // directory lives until the function returns.
  test::TempDir dir;
  const std::string path = dir.file("bits");
  BitWriter out;
  EXPECT_TRUE(out.open(path));
  write(out);
  // The count is taken before padToByte, so the padding bits added next are cut off again at the
  // end and never take part in a comparison.
  const auto count = static_cast<size_t>(out.bitCount());
  out.padToByte();
  out.close();
  std::string bits;
  // Each byte read back becomes eight characters, from its most significant bit down, the same
  // order bitsOf uses for expected values.
  for (uint8_t byte : test::readFileBytes(path))
    for (int b = 7; b >= 0; --b) bits += ((byte >> b) & 1) ? '1' : '0';
  // Only the first `count` characters are kept, which drops the zero padding of the last byte; an
  // empty writer gives an empty string.
  return bits.substr(0, count);
}

// The low `n` bits of `value`, most significant first, with leading zeros: bitsOf(3, 10) is
// "0000000011". Bits above `n` are ignored, so bitsOf(0x1000 - 300, 12) gives the 12-bit two's
// complement of -300.
std::string bitsOf(uint32_t value, int n) {
  std::string s;
  for (int b = n - 1; b >= 0; --b) s += ((value >> b) & 1) ? '1' : '0';
  return s;
}

// ---- Group structure and redo ----

TEST(PictureOrderTest, GroupLengthsAndRateControlCounts) {
  struct Case {
    int32_t groupStart, frames, n, m;
    int32_t length;
    bool first;
    int32_t p, b;
  };
  const Case cases[] = {
      {0, 30, 15, 3, 13, true, 4, 8},   // I P P P P and 8 B
      {13, 30, 15, 3, 15, false, 4, 10},
      {28, 30, 15, 3, 2, false, 0, 1},
      {0, 30, 15, 1, 15, true, 14, 0},
      {0, 5, 15, 3, 5, true, 2, 2},     // I0 P3 B1 B2 P4
  };
  for (const Case& c : cases) {
    // The computed length, not the table's, feeds groupPictureCounts, so a wrong length fails both
    // checks of the case.
    const int32_t length = groupLength(c.groupStart, c.frames, c.n, c.m);
    EXPECT_EQ(length, c.length) << c.groupStart;
    const GroupPictureCounts counts = groupPictureCounts(length, c.m, c.first);
    EXPECT_EQ(counts.p, c.p) << c.groupStart;
    EXPECT_EQ(counts.b, c.b) << c.groupStart;
  }
}

TEST(PictureOrderTest, RedoQuantiserSteps) {
  struct Case {
    double used, target;
    int32_t q;
    bool tooFew;
    int32_t next;
  };
  // Over target, the quantiser is scaled by used / target and rounded: 8 x 1.2 = 9.6 gives 10, and
  // 10 x 1.2 gives 12. The results stay between 1 and 31 whatever the ratio.
  const Case cases[] = {
      {1.2e6, 1.0e6, 8, false, 10},   // 20% over: round(9.6)
      {1.2e6, 1.0e6, 10, false, 12},  // over again: raised again
      {1.01e6, 1.0e6, 8, false, 9},   // at least one step
      {9.0e6, 1.0e6, 8, false, 31},   // clamped
      {0.5e6, 1.0e6, 8, true, 5},     // half the minimum: round(4) + 1
      {0.95e6, 1.0e6, 8, true, 7},    // at most one step below: round(7.6) + 1 = 9 -> 7
      {0.01e6, 1.0e6, 2, true, 1},
  };
  // `tooFew` picks the branch that lowers the quantiser; the other branch raises it, and both move
  // by at least one step.
  for (const Case& c : cases) EXPECT_EQ(redoQuantiser(c.used, c.target, c.q, c.tooFew), c.next) << c.used << " " << c.q;
}

TEST(PictureOrderTest, TargetedQuantiserValueAndExponentOfValues) {
  // The value is scaled by (used / target) to the power 1 / exponent: 5 x 2 = 10 with exponent 1,
  // and 5 x sqrt(2) with exponent 2.
  EXPECT_NEAR(targetedQuantiserValue(2.0e6, 1.0e6, 5.0, 1.0), 10.0, 1e-9);
  EXPECT_NEAR(targetedQuantiserValue(2.0e6, 1.0e6, 5.0, 2.0), 5.0 * std::sqrt(2.0), 1e-9);
  EXPECT_NEAR(targetedQuantiserValue(0.5e6, 1.0e6, 6.5, 1.0), 3.25, 1e-9);
  EXPECT_NEAR(targetedQuantiserValue(0.0, 1.0e6, 6.5, 1.0), 6.5, 1e-9);  // nothing measured: unchanged
  // The exponent is the log of the bit ratio over the log of the quantiser ratio: 8e6 / 2e6 = 4
  // bits for 9 / 4.5 = 2 in value gives log 4 / log 2 = 2.
  EXPECT_NEAR(rateExponentOfValues(8.0e6, 4.5, 2.0e6, 9.0, 1.0), 2.0, 1e-9);
  EXPECT_NEAR(rateExponentOfValues(8.0e6, 4.5, 4.0e6, 4.5, 1.3), 1.3, 1e-9);  // same value: the fallback
  EXPECT_NEAR(rateExponentOfValues(8.0e6, 4.5, 9.0e6, 9.0, 1.3), 1.3, 1e-9);  // more bits at a coarser one
  EXPECT_NEAR(rateExponentOfValues(8.0e6, 4.0, 2.0e6, 8.0, 1.0), 2.0, 1e-9);  // a quarter of the bits at twice the value
  // A millionfold bit ratio for a doubled value would give about 19.9; the result is held at 3,
  // the top of the 0.5..3 range.
  EXPECT_NEAR(rateExponentOfValues(1.0e9, 4.0, 1.0e3, 8.0, 1.0), 3.0, 1e-9);  // within 0.5..3
}

TEST(QuantiseTest, RowQuantisersStandForAValueBetweenLegalOnes) {
  struct Case {
    double value;
    int32_t qScaleType;
    int32_t code, coarserCode;
    double share;
  };
  // Codes whose values are not legal get a finer code and a share of rows on the next coarser
  // code; the share is the place of the value between the two legal values on a log scale, so
  // sqrt(80), the geometric mean of 8 and 10, gives 0.5.
  const Case cases[] = {
      {5.0, 1, 5, 6, 0.0},                                // a legal value: its code alone
      {std::sqrt(80.0), 1, 8, 9, 0.5},                    // halfway between 8 and 10 by ratio
      {7.0, 0, 3, 4, std::log(7.0 / 6.0) / std::log(8.0 / 6.0)},  // linear: between 6 and 8
      {0.5, 1, 1, 1, 0.0},                                // below the finest: code 1
      {500.0, 1, 31, 31, 0.0},                            // beyond the coarsest: code 31
      {112.0, 1, 31, 31, 0.0},
  };
  // 36 rows: with share 0.5 the count check below asks for 18 coarser rows, and the no-touching
  // check then forces them to alternate.
  constexpr int32_t kRows = 36;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const RowQuantisers rows = rowQuantisersFor(c.value, c.qScaleType);
    EXPECT_EQ(rows.code, c.code);
    EXPECT_NEAR(rows.coarserShare, c.share, 1e-9);
    // Starting at -kRows puts the first coarser row far from any earlier one, so the gap check
    // cannot fail on it.
    int32_t coarser = 0, lastCoarser = -kRows;
    for (int32_t row = 0; row < kRows; ++row) {
      const int32_t code = rows.codeOfRow(row);
      ASSERT_TRUE(code == c.code || code == c.coarserCode) << row;
      // Rows on the finer code are skipped, and so is every row of a case whose two codes are the
      // same, where no row counts as coarser.
      if (code == c.code || c.code == c.coarserCode) continue;
      ++coarser;
      // Spread evenly: up to half the rows, no two coarser rows touch.
      if (c.share <= 0.5) {
        EXPECT_GT(row - lastCoarser, 1) << row;
      }
      lastCoarser = row;
    }
    // The number of coarser rows is kRows x share rounded: 36 x 0.5 = 18, and 0 for the legal and
    // clamped values.
    EXPECT_EQ(coarser, static_cast<int32_t>(std::floor(kRows * c.share + 0.5)));
  }
}

TEST(FieldMeasureTest, CombedFramesTellFromProgressiveOnes) {
  // The pitch of 80 is wider than the 64 columns measured, so the zero bytes past the width must
  // be left out of the measure.
  constexpr int32_t kWidth = 64, kHeight = 48, kPitch = 80;
  // A diagonal ramp; `shift` moves the odd lines (the second field) sideways, as motion between
  // the fields' instants does.
  auto frame = [&](int32_t shift) {
    // Each row starts as zeros, so only the first kWidth bytes of a line hold the ramp.
    std::vector<uint8_t> plane(static_cast<size_t>(kPitch) * kHeight, 0);
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) plane[y * kPitch + x] = static_cast<uint8_t>(x + (y & 1) * shift + 2 * y);
    return plane;
  };
  struct Case {
    int32_t shift, height;
    bool differ;
  };
  const Case cases[] = {
      {0, kHeight, false},  // progressive: the next line is the nearest
      {1, kHeight, false},  // fields a little apart: still nearer than their own next lines
      {8, kHeight, true},   // combing
      {-8, kHeight, true},
      {8, 2, false},        // too few lines to tell
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> plane = frame(c.shift);
    // The height argument limits the lines measured: with only 2 lines the result is false even
    // for the combed frame.
    EXPECT_EQ(fieldsDiffer(plane.data(), kWidth, c.height, kPitch), c.differ) << c.shift << " " << c.height;
  }
}

TEST(PictureOrderTest, PulldownCadences) {
  // Each pair is top_field_first then repeat_first_field. The cadence repeats every four frames
  // with two repeats in them, so four frames carry 4 x 2 + 2 = 10 fields; pulldown 2 runs the same
  // cycle one frame later. Index 0 is never read.
  const char* expected[3] = {"", "10 11 00 01 10", "11 00 01 10 11"};
  for (int32_t pulldown : {1, 2}) {
    std::string text;
    for (int32_t frame = 0; frame < 5; ++frame) {
      const FieldFlags f = pulldownFlags(frame, pulldown);
      if (frame > 0) text += ' ';
      text += std::to_string(f.topFieldFirst);
      text += std::to_string(f.repeatFirstField);
    }
    EXPECT_EQ(text, expected[pulldown]);
  }
}

// ---- Headers ----

TEST(HeadersTest, TimeCodes) {
  struct Case {
    int32_t n, pulldown, frameRateCode;
    double frameRate;
    uint32_t hours, minutes, seconds, pictures;
  };
  // Counts are in whole frames at the nominal rate: 1523 / 25 = 60.92 s gives 1 min 0 s and 0.92 x
  // 25 = 23 pictures; 107892 at code 4 counts at 30 per second, 3596.4 s giving 59 min 56 s and
  // 0.4 x 30 = 12 pictures.
  const Case cases[] = {
      {1523, 0, 3, 25.0, 0, 1, 0, 23},
      {48, 2, 1, 24000.0 / 1001.0, 0, 0, 2, 0},  // film frame 48: 60 video frames at 30 frames/s
      {107892, 0, 4, 30000.0 / 1001.0, 0, 59, 56, 12},
      {25 * 3600 * 25, 0, 3, 25.0, 1, 0, 0, 0},  // hours wrap at 24
  };
  for (const Case& c : cases) {
    VideoSettings v;
    v.pulldown = c.pulldown;
    v.frame_rate_code = c.frameRateCode;
    v.frameRate = c.frameRate;
    // The fields sit as the group header's time code lays them out: hours in 5 bits at 19, minutes
    // in 6 bits at 13, a marker bit at 12 that must be 1, seconds in 6 bits at 6 and pictures in
    // the low 6 bits.
    const uint32_t t = groupTimeCode(c.n, v);
    EXPECT_EQ((t >> 19) & 31, c.hours) << c.n;
    EXPECT_EQ((t >> 13) & 63, c.minutes) << c.n;
    EXPECT_EQ((t >> 12) & 1, 1u) << c.n;
    EXPECT_EQ((t >> 6) & 63, c.seconds) << c.n;
    EXPECT_EQ(t & 63, c.pictures) << c.n;
  }
}

TEST(HeadersTest, BitRateValueAndFrameRateCode) {
  // The value is in units of 400 bit/s and rounds up: 1,150,000 / 400 = 2875 exactly, and one
  // bit/s more needs 2876.
  EXPECT_EQ(bitRateValue(1150000), 2875u);
  EXPECT_EQ(bitRateValue(1150001), 2876u);
  EXPECT_EQ(bitRateValue(5000000), 12500u);
  VideoSettings v;
  v.frame_rate_code = 1;
  v.pulldown = 2;
  // With pulldown 2 the coded code differs from the source one: 1 becomes 4 and 4 becomes 5;
  // without pulldown the code is written as set.
  EXPECT_EQ(codedFrameRateCode(v), 4);
  v.frame_rate_code = 4;
  EXPECT_EQ(codedFrameRateCode(v), 5);
  v.pulldown = 0;
  EXPECT_EQ(codedFrameRateCode(v), 4);
}

TEST(HeadersTest, PictureHeaderOfVariableRateMpeg1) {
  EncodeSettings settings;
  std::string name;
  applyPreset(settings, kTargetMpeg1, true, true, name);
  // A 352x288 frame; the header bits below depend only on the preset and geometry, not on picture
  // data.
  const FrameGeometry g = computeGeometry(settings.video, 352, 288);
  QuantMatrices matrices;
  ASSERT_TRUE(loadQuantMatrices(settings, matrices, DiagnosticSink::discard()));
  EncodeStatistics statistics;
  const std::string bits = writtenBits([&](BitWriter& out) {
    // The writer adds its header bits to statistics.headerBits, which the last check reads.
    HeaderWriter headers(out, settings.video, g, matrices, statistics);
    headers.sequenceHeader();
    PictureCoding p;
    p.pict_type = kPictureP;
    p.temporal_reference = 3;
    p.f_code[0][0] = p.f_code[0][1] = 2;
    headers.pictureStartCode();
    // 0xFFFF is passed as the vbv_delay, the value checked below.
    headers.pictureHeaderFields(p, 0xFFFF);
  });
  // bit_rate_value 0x3FFFF in the sequence header, vbv_delay 0xFFFF in the picture header.
  EXPECT_EQ(bits.substr(64, 18), bitsOf(0x3FFFF, 18));
  // The search starts past the sequence header, so the picture start code 0x00000100 is found
  // where the picture header begins.
  const size_t picture = bits.find(bitsOf(0x100, 32), 64);
  ASSERT_NE(picture, std::string::npos);
  EXPECT_EQ(bits.substr(picture + 32, 10), bitsOf(3, 10));
  // After the 32-bit start code come 10 bits of temporal_reference and 3 of picture_coding_type,
  // which puts vbv_delay at offset 45 and the P picture's full_pel and forward_f_code at 61.
  EXPECT_EQ(bits.substr(picture + 45, 16), bitsOf(0xFFFF, 16));
  EXPECT_EQ(bits.substr(picture + 61, 4), "0010");  // full_pel 0, forward_f_code 2
  EXPECT_GT(statistics.headerBits, 0);
}

TEST(HeadersTest, PeakBitRateEmbedding) {
  test::TempDir dir;
  // Two sequence headers at bytes 0 and 40 with bit_rate_value 0 and vbv_buffer_size 112.
  std::vector<uint8_t> stream(80, 0xAA);
  for (size_t start : {0u, 40u}) {
    const uint8_t header[12] = {0, 0, 1, 0xB3, 0x02, 0xC0, 0x24, 0x23, 0x00, 0x00, 0x23, 0x80};
    std::copy(std::begin(header), std::end(header), stream.begin() + static_cast<std::ptrdiff_t>(start));
  }
  test::writeFileBytes(dir.file("video.m2v"), stream);
  // The offsets 8 and 48 point at byte 8 of each header, the byte where the checks below read the
  // rate field.
  test::writeFileBytes(dir.file("offsets"), {8, 0, 0, 0, 48, 0, 0, 0});
  JobContext job;
  // 5,000,000 bit/s is written as 12500, the same unit as bitRateValue uses.
  ASSERT_TRUE(embedPeakBitRate(dir.file("video.m2v"), dir.file("offsets"), 5000000, 112, job));
  const std::vector<uint8_t> patched = test::readFileBytes(dir.file("video.m2v"));
  ASSERT_EQ(patched.size(), stream.size());
  for (size_t start : {0u, 40u}) {
    // Bytes 8..10 hold 18 bits of bit_rate_value, the marker bit and the top 5 bits of the 10-bit
    // vbv_buffer_size; the other 5 bits are the top of byte 11.
    const uint32_t field = (patched[start + 8] << 16) | (patched[start + 9] << 8) | patched[start + 10];
    EXPECT_EQ(field >> 6, 12500u);         // bit_rate_value
    EXPECT_EQ((field >> 5) & 1, 1u);       // marker
    const uint32_t vbv = ((field & 31) << 5) | (patched[start + 11] >> 3);
    EXPECT_EQ(vbv, 112u);                  // vbv_buffer_size untouched
  }
  // A missing stream or a missing offsets file each make the call return false.
  EXPECT_FALSE(embedPeakBitRate(dir.file("missing.m2v"), dir.file("offsets"), 1, 112, job));
  EXPECT_FALSE(embedPeakBitRate(dir.file("video.m2v"), dir.file("missing"), 1, 112, job));
}

// ---- Quantiser scales and matrices ----

TEST(QuantiseTest, NonLinearMap) {
  // Codes 1..8 stand for the values 1..8, codes 9..16 for 10..24 in steps of 2, 17..24 for 28..56
  // in steps of 4 and 25..31 for 64..112 in steps of 8. Values between legal ones go to a
  // neighbouring code; 9, 26, 60, 100 and 108 pin the choice at midpoints, and values outside
  // 1..112 go to code 1 or 31.
  const std::pair<int32_t, int32_t> cases[] = {{0, 1},   {1, 1},   {7, 7},   {8, 8},   {9, 8},   {10, 9},
                                               {23, 15}, {24, 16}, {26, 16}, {27, 17}, {33, 18}, {54, 24},
                                               {60, 24}, {61, 25}, {100, 29}, {101, 30}, {108, 31}, {112, 31},
                                               {500, 31}};
  for (const auto& [value, code] : cases) EXPECT_EQ(nonLinearCodeOf(value), code) << value;
  // 59 lies between the legal values 56 and 64 and gives 56.
  EXPECT_EQ(legalNonLinearValue(59), 56);
  EXPECT_EQ(nextLargerQuantiser(56, 1), 64);
  // 112 is the coarsest non-linear value, so there is nothing larger to step to.
  EXPECT_EQ(nextLargerQuantiser(112, 1), 112);
  // With the linear scale (type 0) values move in steps of 2, and a code stands for twice its
  // number: code 4 is 8.
  EXPECT_EQ(nextLargerQuantiser(20, 0), 22);
  EXPECT_EQ(quantiserValueOfCode(4, 1), 4);
  EXPECT_EQ(quantiserValueOfCode(4, 0), 8);
}

TEST(QuantiseTest, MatrixFiles) {
  test::TempDir dir;
  struct Case {
    const char* text;
    bool ok;
    int32_t last;  // entry 63 when ok
  };
  // Entries must lie in 1..255: a 0 or a 256 rejects the file, and so does an empty one. A file
  // with fewer than 64 numbers is accepted, and "1 2 3" leaves entry 63 at 3.
  const Case cases[] = {{"", false, 0}, {"0 16", false, 0}, {"16 256", false, 0}, {"1 2 3", true, 3}};
  for (const Case& c : cases) {
    // The text is written without its terminating zero byte.
    test::writeFileBytes(dir.file("m.txt"), std::vector<uint8_t>(c.text, c.text + std::strlen(c.text)));
    EncodeSettings s;
    s.intraMatrixFile = dir.file("m.txt");
    QuantMatrices m;
    EXPECT_EQ(loadQuantMatrices(s, m, DiagnosticSink::discard()), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(m.intra[63], c.last);
    }
  }
  std::string numbers;
  for (int i = 1; i <= 63; ++i) numbers += std::to_string(i) + " ";
  test::writeFileBytes(dir.file("63.txt"), std::vector<uint8_t>(numbers.begin(), numbers.end()));
  EncodeSettings s;
  s.nonIntraMatrixFile = dir.file("63.txt");
  QuantMatrices m;
  ASSERT_TRUE(loadQuantMatrices(s, m, DiagnosticSink::discard()));
  EXPECT_EQ(m.nonIntra[62], 63);
  // Entries past the numbers read take the last number read.
  EXPECT_EQ(m.nonIntra[63], 63);  // the 63rd number again
  // Only the matrix given by a file is marked for loading; the intra matrix keeps the value it has
  // without a file.
  EXPECT_TRUE(m.loadNonIntra);
  EXPECT_FALSE(m.loadIntra);
  EXPECT_EQ(m.intra[31], 40);
}

// ---- Macroblock-layer codes ----

// Bits gathered in a BitBuffer and appended to a writer, on or off a byte boundary, give what
// writing them straight would: more than one block of the writer's buffer, then endings with
// whole and partly filled bytes not yet stored in the buffer's words.
TEST(BitBufferTest, AppendedBitsEqualTheBitsWrittenStraight) {
  // A fixed seed makes the fields, and so any failure, the same on every run.
  std::mt19937 random(3);
  std::vector<std::pair<uint32_t, int>> fields;
  // Fields are drawn until they hold 1000 bytes more than kBitstreamBufferSize bytes, so the
  // writer's buffer fills at least once while the straight version is written.
  for (size_t bits = 0; bits < 8 * static_cast<size_t>(kBitstreamBufferSize) + 8 * 1000;) {
    const int n = std::uniform_int_distribution<int>(1, 32)(random);
    fields.emplace_back(static_cast<uint32_t>(random()), n);
    bits += static_cast<size_t>(n);
  }
  BitBuffer buffer;
  // Bits written before clear must not show in the output: the straight version has no such bits.
  buffer.writeBits(0x7, 3);
  buffer.clear();  // forgets what went before
  for (const auto& [value, n] : fields) buffer.writeBits(value, n);
  // Tails of 0, 8 and other widths leave the buffer ending on a byte boundary, mid-byte or
  // mid-word.
  for (const int tail : {0, 5, 8, 13, 27, 31}) {
    // A copy per tail, so each tail starts from the same contents.
    BitBuffer ending = buffer;
    ending.writeBits(0x5A5A5A5A, tail);
    // A lead of 3 bits puts the writer off a byte boundary before the buffer is appended.
    for (const int lead : {0, 3}) {
      const std::string straight = writtenBits([&](BitWriter& out) {
        out.writeBits(0x5, lead);
        for (const auto& [value, n] : fields) out.writeBits(value, n);
        out.writeBits(0x5A5A5A5A, tail);
      });
      const std::string appended = writtenBits([&](BitWriter& out) {
        out.writeBits(0x5, lead);
        ending.appendTo(out);
      });
      EXPECT_EQ(appended.size(), straight.size()) << lead << " " << tail;
      EXPECT_TRUE(appended == straight) << lead << " " << tail;
    }
    // Appending counts exactly: the copy holds the tail's bits on top of the shared contents.
    EXPECT_EQ(ending.bitCountExact(), buffer.bitCountExact() + static_cast<uint64_t>(tail));
    ending.padToByte();
    EXPECT_TRUE(ending.byteAligned());
    EXPECT_EQ(ending.bitCountExact() % 8, 0u);
    // Padding adds fewer than 8 bits.
    EXPECT_LT(ending.bitCountExact() - buffer.bitCountExact() - static_cast<uint64_t>(tail), 8u);
  }
}

// Codes written in runs of every count, from every bit offset, with lengths 0..32 and enough of them
// to grow the buffer, give the bits written one by one.
TEST(BitBufferTest, CodesWrittenAtOnceEqualTheBitsWrittenOneByOne) {
  std::mt19937 random(9);
  std::vector<uint32_t> values, lengths;
  for (int i = 0; i < 20000; ++i) {
    // Lengths run 0..32 and the values are cut to their length, so no value has bits above its
    // code.
    const int n = std::uniform_int_distribution<int>(0, 32)(random);
    lengths.push_back(static_cast<uint32_t>(n));
    // The n == 0 branch avoids shifting a 32-bit value by 32, which C++ leaves undefined.
    values.push_back(n == 0 ? 0u : static_cast<uint32_t>(random()) >> (32 - n));
  }
  // Leads of 1, 7 and 31 bits start the runs at different places within a byte and a word.
  for (const int lead : {0, 1, 7, 31}) {
    BitBuffer oneByOne, atOnce;
    oneByOne.writeBits(0x5A5A5A5A, lead);
    atOnce.writeBits(0x5A5A5A5A, lead);
    // `run` cycles 0, 1, .., 64, 0, .., so writeCodes sees every count from 0 to 64, empty runs
    // included.
    for (size_t next = 0, run = 0; next < values.size(); next += run, run = (run + 1) % 65) {
      // The last run is cut to the values left, so no index reads past the end.
      run = std::min(run, values.size() - next);
      for (size_t k = next; k < next + run; ++k) oneByOne.writeBits(values[k], static_cast<int>(lengths[k]));
      atOnce.writeCodes(values.data() + next, lengths.data() + next, static_cast<int32_t>(run));
    }
    // Equal counts come first, so a mismatch in length shows as such before the bits are compared.
    ASSERT_EQ(atOnce.bitCountExact(), oneByOne.bitCountExact()) << lead;
    const std::string expected = writtenBits([&](BitWriter& out) { oneByOne.appendTo(out); });
    EXPECT_TRUE(writtenBits([&](BitWriter& out) { atOnce.appendTo(out); }) == expected) << lead;
  }
}

// Codes put through an accumulator, flushed now and then, give the bits written straight.
TEST(CodeAccumulatorTest, GivesTheBitsWrittenStraight) {
  std::mt19937 random(5);
  std::vector<std::pair<uint32_t, int>> fields;
  for (int i = 0; i < 2000; ++i) {
    const int n = std::uniform_int_distribution<int>(0, 32)(random);
    // Values are cut to n bits, and n == 0 gives 0 without shifting by 32.
    fields.emplace_back(n == 0 ? 0u : static_cast<uint32_t>(random()) >> (32 - n), n);
  }
  const std::string straight = writtenBits([&](BitWriter& out) {
    for (const auto& [value, n] : fields) out.writeBits(value, n);
  });
  const std::string accumulated = writtenBits([&](BitWriter& out) {
    CodeAccumulator<BitWriter> codes(out);
    for (size_t i = 0; i < fields.size(); ++i) {
      codes.put(fields[i].first, fields[i].second);
      // A flush after every 37th code lands at varying bit offsets, since the code lengths are
      // random.
      if (i % 37 == 36) codes.flush();
    }
    // The last flush is needed: without it the codes put after the 37th multiple would never reach
    // the writer.
    codes.flush();
  });
  EXPECT_EQ(accumulated.size(), straight.size());
  EXPECT_TRUE(accumulated == straight);
}

TEST(MacroblockWriterTest, CoefficientCodesAndEscapes) {
  struct Case {
    bool mpeg2;
    int32_t run, level;
    bool ok;
    std::string bits;
  };
  const std::string esc = "000001";
  // MPEG-2 escapes are the 6-bit escape, a 6-bit run and a 12-bit two's complement level, so -300
  // is 0x1000 - 300 and levels beyond -2047..2047 fail. MPEG-1 uses an 8-bit level for -127..127
  // and, from 128 up in size, 0x00 or 0x80 followed by 8 more bits; 256 fails there. A run of 64
  // no longer fits 6 bits and fails in both.
  const Case cases[] = {
      {true, 2, 5, true, "0000000010100" "0"},                          // in the table
      {true, 2, 6, true, esc + "000010" + "000000000110"},            // run 2 level 6: escape
      {true, 0, 300, true, esc + "000000" + "000100101100"},          // 12-bit level
      {true, 0, -300, true, esc + "000000" + bitsOf(0x1000 - 300, 12)},
      {true, 40, 1, true, esc + bitsOf(40, 6) + "000000000001"},      // run beyond the table
      {true, 0, -1, true, "11" "1"},                                  // the sign after the code
      {true, 31, 2, true, esc + bitsOf(31, 6) + "000000000010"},      // the last run of the table
      {true, 63, -1, true, esc + bitsOf(63, 6) + "111111111111"},
      {true, 64, 1, false, ""},
      {true, 0, 2048, false, ""},
      {false, 0, 255, true, esc + "000000" + "00000000" + "11111111"},
      {false, 0, -200, true, esc + "000000" + "10000000" + bitsOf(256 - 200, 8)},
      {false, 0, -127, true, esc + "000000" + bitsOf(256 - 127, 8)},
      {false, 0, -128, true, esc + "000000" + "10000000" + "10000000"},
      {false, 0, 128, true, esc + "000000" + "00000000" + "10000000"},
      {false, 3, 100, true, esc + "000011" + bitsOf(100, 8)},
      {false, 0, 256, false, ""},
  };
  for (const Case& c : cases) {
    bool ok = false;
    const std::string bits = writtenBits([&](BitWriter& out) {
      MacroblockWriter writer(out, c.mpeg2);
      const VlcCode code = writer.coefficientCode(c.run, c.level, coefficientTableZero());
      // A length of 0 marks a pair with no code; such a case writes nothing and `bits` stays
      // empty.
      ok = code.length != 0;
      if (ok) writer.code(code);
    });
    EXPECT_EQ(ok, c.ok) << c.run << "/" << c.level;
    if (c.ok) {
      EXPECT_EQ(bits, c.bits) << c.run << "/" << c.level;
    }
  }
}

// A table pair, escapes for a level and for a run the table lacks, then a level beyond the syntax.
TEST(TransformKernelsTest, RunLevelCodesOfABlock) {
  const std::string esc = "000001";
  std::array<int16_t, 64> block{};
  // Scan positions 2, 5, 46 and 47 give runs of 2, 2, 40 and 0: run 2 level 5 is in the table,
  // level -6 needs an escape, run 40 is past the table, and -2048 is outside the 12-bit range.
  const int32_t scanPositions[] = {2, 5, 46, 47};
  const int16_t levels[] = {5, -6, 1, -2048};
  uint64_t positions = 0;
  for (size_t i = 0; i < 4; ++i) {
    // Levels go in at the raster index the scan gives for the position, and the mask records the
    // scan position itself.
    block[kZigZagScan[static_cast<size_t>(scanPositions[i])]] = levels[i];
    positions |= uint64_t{1} << scanPositions[i];
  }
  const dsp::ScanOrder order(kZigZagScan);
  dsp::RunLevelCodes codes{};
  auto bitsOfCode = [&](size_t k) { return bitsOf(codes.bits[k], static_cast<int>(codes.lengths[k])); };
  // The call stops at the -2048 and returns -1 - 3, the three codes it wrote before it being
  // filled in below.
  ASSERT_EQ(dsp::runLevelCodesPlain(block.data(), order, 0, coefficientTableZero(), true, codes), -1 - 3);
  EXPECT_EQ(bitsOfCode(0), "0000000010100" "0");
  EXPECT_EQ(bitsOfCode(1), esc + "000010" + bitsOf(0x1000 - 6, 12));
  EXPECT_EQ(bitsOfCode(2), esc + bitsOf(40, 6) + "000000000001");
  // Without the last level, after scan position 1, in MPEG-1 syntax.
  const uint64_t firstThree = positions & ~(uint64_t{1} << 47);
  // With 1 passed here scan position 2 comes out as run 0, so the first code is the table's run 0
  // level 5 code, 8 bits plus sign, and the escapes carry 8-bit levels.
  ASSERT_EQ(dsp::runLevelCodesAt(block.data(), order, firstThree, 1, coefficientTableZero(), false, codes), 3);
  EXPECT_EQ(bitsOfCode(0), "00100110" "0");
  EXPECT_EQ(bitsOfCode(1), esc + "000010" + bitsOf(256 - 6, 8));
  EXPECT_EQ(bitsOfCode(2), esc + bitsOf(40, 6) + "00000001");
}

TEST(MacroblockWriterTest, MotionDeltasWrapIntoTheRange) {
  struct Case {
    int32_t delta, fCode;
    int32_t same;  // a delta coded identically
  };
  // With f_code f the coded range is -16 x 2^(f-1) .. 16 x 2^(f-1) - 1, and deltas outside wrap by
  // the range's width: with f_code 2 the range is -32..31, so 32 codes as -32 and -33 as 31; 63
  // lies inside for f_code 3 and codes as itself.
  const Case cases[] = {{32, 2, -32}, {16, 1, -16}, {-33, 2, 31}, {63, 3, 63}, {64, 3, -64}, {-17, 1, 15}};
  for (const Case& c : cases) {
    auto coded = [&](int32_t d) {
      return writtenBits([&](BitWriter& out) {
        MacroblockWriter(out, true).motionComponent(d, c.fCode, DiagnosticSink::discard(), false);
      });
    };
    EXPECT_EQ(coded(c.delta), coded(c.same)) << c.delta << " f_code " << c.fCode;
  }
  // delta 3 with f_code 2: motion_code 2 ("001", sign 0), residual (3 + 1) & 1 = 0
  EXPECT_EQ(writtenBits([](BitWriter& out) { MacroblockWriter(out, true).motionComponent(3, 2, DiagnosticSink::discard(), false); }),
            "0010" "0");
}

TEST(MacroblockWriterTest, DcDifferences) {
  struct Case {
    bool mpeg2, luminance;
    int32_t difference;
    bool ok;
    std::string bits;
  };
  // A difference is coded as a size code followed by `size` bits; negative ones are sent as
  // difference + 2^size - 1, so -1 with size 1 gives "0". Sizes reach 8 in MPEG-1, so 256 fails,
  // and 11 in MPEG-2, so 2048 fails.
  const Case cases[] = {
      {false, true, 0, true, "100"},
      {false, true, -1, true, "00" "0"},
      {false, false, 3, true, "10" "11"},
      {false, true, 255, true, "1111110" "11111111"},
      {false, true, 256, false, ""},
      {true, true, 2047, true, "111111111" "11111111111"},
      {true, false, -1024, true, "1111111111" + bitsOf(-1024 + 2047, 11)},
      {true, true, 2048, false, ""},
  };
  for (const Case& c : cases) {
    bool ok = false;
    // The return value says whether the difference could be coded; on false the case expects no
    // bits.
    const std::string bits = writtenBits([&](BitWriter& out) { ok = MacroblockWriter(out, c.mpeg2).dcDifference(c.difference, c.luminance); });
    EXPECT_EQ(ok, c.ok) << c.difference;
    if (c.ok) {
      EXPECT_EQ(bits, c.bits) << c.difference;
    }
  }
}

// No code of a table is the prefix of another: a typo in a table shows up here.
void expectPrefixFree(const std::vector<VlcCode>& codes, const char* name) {
  // The set sorts the codes as strings, so every code that starts with a given code comes right
  // after it.
  std::set<std::string> seen;
  for (const VlcCode& c : codes) {
    ASSERT_GT(c.length, 0) << name;
    seen.insert(bitsOf(c.bits, c.length));
  }
  // The set drops duplicates, so a size below the count of codes means two codes are equal.
  ASSERT_EQ(seen.size(), codes.size()) << name << ": duplicate codes";
  // The inner loop walks only the run of following codes that start with `a` and stops at the
  // first that doesn't.
  for (auto a = seen.begin(); a != seen.end(); ++a)
    for (auto b = std::next(a); b != seen.end() && b->compare(0, a->size(), *a) == 0; ++b)
      ADD_FAILURE() << name << ": " << *a << " is a prefix of " << *b;
}

TEST(VlcTablesTest, TablesArePrefixFree) {
  // The address table is checked from its second entry on.
  expectPrefixFree({kMacroblockAddressIncrement.begin() + 1, kMacroblockAddressIncrement.end()}, "address");
  expectPrefixFree({kCodedBlockPattern.begin(), kCodedBlockPattern.end()}, "cbp");
  expectPrefixFree({kDcSizeLuminance.begin(), kDcSizeLuminance.end()}, "dc luminance");
  expectPrefixFree({kDcSizeChrominance.begin(), kDcSizeChrominance.end()}, "dc chrominance");
  std::vector<VlcCode> motion;
  // Motion code 0 has no sign bit; codes 1..16 are checked with each sign bit appended, 33 codes
  // in all.
  for (int m = 0; m <= 16; ++m) {
    if (m == 0) {
      motion.push_back(kMotionCode[0]);
      continue;
    }
    for (uint32_t sign = 0; sign < 2; ++sign)
      motion.push_back({(kMotionCode[m].bits << 1) | sign, static_cast<uint8_t>(kMotionCode[m].length + 1)});
  }
  expectPrefixFree(motion, "motion");
  for (int type = 1; type <= 3; ++type) {
    std::vector<VlcCode> types;
    // Only codes with a non-zero length count; picture types 1, 2 and 3 have 2, 7 and 11 of them.
    for (int32_t mb = 0; mb < 32; ++mb)
      if (macroblockTypeCode(type, mb).length) types.push_back(macroblockTypeCode(type, mb));
    EXPECT_EQ(types.size(), std::vector<size_t>({0, 2, 7, 11})[type]);
    expectPrefixFree(types, "macroblock type");
  }
  for (const CoefficientTable* table : {&coefficientTableZero(), &coefficientTableOne()}) {
    // End of block and the escape take part, so neither may be the prefix of a run/level code.
    std::vector<VlcCode> codes{table->endOfBlock(), kCoefficientEscape};
    for (int run = 0; run <= kMaxTableRun; ++run)
      for (int level = 1; level <= kMaxTableLevel; ++level)
        if (table->code(run, level).length) codes.push_back(table->code(run, level));
    EXPECT_EQ(codes.size(), 113u);  // 111 run/level pairs
    expectPrefixFree(codes, "coefficients");
  }
}

TEST(VlcTablesTest, ScansArePermutations) {
  for (const auto* scan : {&kZigZagScan, &kAlternateScan}) {
    std::set<int> positions(scan->begin(), scan->end());
    // 64 distinct positions, the first 0 and the last 63.
    EXPECT_EQ(positions.size(), 64u);
    EXPECT_EQ(scan->front(), 0);
    EXPECT_EQ(scan->back(), 63);
  }
}

// ---- Rate control ----

TEST(RateControlTest, InitialValuesOfTheVideoCdPreset) {
  struct Case {
    bool pal;
    double r;
    int32_t xi, xp, xb, d0i, d0b;
    double lowerTarget;
  };
  const Case cases[] = {{true, 92000, 1600000, 600000, 420000, 29677, 41548, 15333},
                        {false, 76743, 1600000, 600000, 420000, 24756, 34658, 12791}};
  for (const Case& c : cases) {
    EncodeSettings s;
    std::string name;
    applyPreset(s, kTargetVideoCd, c.pal, true, name);
    const FrameGeometry g = computeGeometry(s.video, 352, c.pal ? 288 : 240);
    EncodeStatistics statistics;
    RateControl rc(s.video, g, statistics, DiagnosticSink::discard(), false);
    rc.initSequence();
    // The values are compared exactly, so each is already rounded to an integer.
    EXPECT_EQ(rc.reactionParameter(), c.r);
    EXPECT_EQ(rc.complexityI(), c.xi);
    EXPECT_EQ(rc.complexityP(), c.xp);
    EXPECT_EQ(rc.complexityB(), c.xb);
    EXPECT_EQ(rc.fullnessI(), c.d0i);
    EXPECT_EQ(rc.fullnessP(), c.d0i);
    EXPECT_EQ(rc.fullnessB(), c.d0b);
    EXPECT_EQ(rc.lowerPictureTarget(), c.lowerTarget);
  }
}

// The PAL Video CD preset; the tests below take their bit rate and buffer from it.
EncodeSettings palVideoCdSettings() {
  EncodeSettings s;
  std::string name;
  applyPreset(s, kTargetVideoCd, true, true, name);
  return s;
}

TEST(RateControlTest, FirstVbvDelayAndStuffingOfATooSmallPicture) {
  const EncodeSettings s = palVideoCdSettings();
  // A 32x32 frame: few macroblocks, so the coded picture falls far below the minimum picture size.
  const FrameGeometry g = computeGeometry(s.video, 32, 32);
  FrameStore source;
  ASSERT_TRUE(source.allocate(g));
  std::vector<MacroblockInfo> mbInfo(static_cast<size_t>(g.mb_width * g.mb_height));
  EncodeStatistics statistics;
  RateControl rc(s.video, g, statistics, DiagnosticSink::discard(), false);
  test::TempDir dir;
  BitWriter out;
  ASSERT_TRUE(out.open(dir.file("s")));
  // 96 bits before the picture; with the 32-bit start code that makes the 128 bits the delay
  // formula subtracts.
  out.writeBits(0, 96);  // headers before the picture
  rc.initSequence();
  // initGroup must come after initSequence and before pictureStart.
  rc.initGroup(4, 8);
  PictureCoding p;
  rc.pictureStart(p, out.bitCount(), source.planes(), mbInfo.data());
  const double start = out.bitCount();
  out.writeBits(0x100, 32);
  const int32_t vbvDelay = rc.vbvStep(p, out.bitCount(), 0);
  // 20 x 16384 x 7 / 8 x 90000 / 1,150,000 ticks, less the 128 bits already sent
  EXPECT_EQ(vbvDelay, static_cast<int32_t>(std::floor(20 * 16384 * 7 / 8.0 * 90000 / 1150000 - 128 * 90000 / 1150000.0)));
  const double minimum = rc.minPictureBits();
  ASSERT_GT(minimum, 1000);
  out.writeBits(5, 3);  // a tiny picture: 35 bits
  // pictureEnd stuffs the picture up to the minimum and then pads to a byte: the size may exceed
  // the minimum by less than 32 + 8 bits.
  rc.pictureEnd(p, out);
  const double size = out.bitCount() - start;
  EXPECT_GE(size, minimum);
  EXPECT_LT(size, minimum + 32 + 8);
  EXPECT_EQ(static_cast<int64_t>(out.bitCount()) % 8, 0);
  // The padding is the whole size less the 35 bits written: 32 for the start code and 3 for the
  // picture.
  EXPECT_EQ(statistics.maxFramePadding, static_cast<uint32_t>(size - 35));
  EXPECT_EQ(statistics.vbvOverflows + statistics.vbvUnderflows, 0);
}

// Without activity masking (the high-quality mode) a picture coded on target keeps one quantiser,
// X / T of its type, over macroblocks of any activity; bits spent beyond the target raise it.
TEST(RateControlTest, WithoutMaskingThePictureKeepsOneQuantiserOnTarget) {
  const EncodeSettings s = palVideoCdSettings();
  const FrameGeometry g = computeGeometry(s.video, 128, 32);
  FrameStore source;
  ASSERT_TRUE(source.allocate(g));
  std::mt19937 random(5);
  for (int32_t y = 0; y < g.height; ++y) {
    // The left half is flat at 128 and the right half noise, so macroblock activity differs across
    // the picture and masking would vary the quantiser.
    for (int32_t x = 0; x < g.width; ++x)
      source.planes().y[y * g.width2 + x] = static_cast<uint8_t>(x < g.width / 2 ? 128 : random() & 255);
  }
  const int32_t count = g.mb_width * g.mb_height;
  for (const bool masking : {true, false}) {
    std::vector<MacroblockInfo> mbInfo(static_cast<size_t>(count));
    EncodeStatistics statistics;
    RateControl rc(s.video, g, statistics, DiagnosticSink::discard(), false, masking);
    rc.initSequence();
    rc.initGroup(4, 8);
    PictureCoding p;
    p.pict_type = kPictureI;
    rc.pictureStart(p, 0, source.planes(), mbInfo.data());
    const double target = rc.pictureTarget();
    std::vector<int32_t> quantisers;
    for (int32_t j = 0; j < count; ++j)
      quantisers.push_back(rc.macroblockQuantiser(j, mbInfo[static_cast<size_t>(j)], target * j / count, 0));
    const bool even = std::all_of(quantisers.begin(), quantisers.end(), [&](int32_t q) { return q == quantisers[0]; });
    EXPECT_EQ(even, !masking);
    if (masking) continue;
    // Quantisers here are twice the code: the model's value is 2 x round(Xi / T), held within
    // 2..62.
    const int32_t modelled = 2 * static_cast<int32_t>(std::floor(rc.complexityI() / target + 0.5));
    EXPECT_EQ(quantisers[0], std::clamp(modelled, 2, 62));
    // Twice the target spent by the last macroblock must give a coarser quantiser than on pace.
    EXPECT_GT(rc.macroblockQuantiser(count - 1, mbInfo.back(), 2.0 * target, 0), quantisers.back());
  }
}

// The buffer guard (high-quality mode) lowers a picture's target to what the buffer holds at its
// decoding, less the margin, and spending beyond that pace takes the quantiser up fast; a picture
// on pace keeps one quantiser. Without the guard the target stays as planned.
TEST(RateControlTest, BufferGuardKeepsThePictureWithinTheBuffersRoom) {
  const EncodeSettings s = palVideoCdSettings();
  const FrameGeometry g = computeGeometry(s.video, 128, 32);
  FrameStore source;
  ASSERT_TRUE(source.allocate(g));
  const int32_t count = g.mb_width * g.mb_height;
  std::vector<MacroblockInfo> mbInfo(static_cast<size_t>(count));
  // Bits sent before the picture: the buffer holds about 87 kbit at its decoding, or nothing.
  for (const double sent : {200000.0, 300000.0}) {
    for (const bool guard : {false, true}) {
      SCOPED_TRACE(testing::Message() << "sent " << sent << (guard ? ", guarded" : ""));
      EncodeStatistics statistics;
      RateControl rc(s.video, g, statistics, DiagnosticSink::discard(), false, false, guard);
      rc.initSequence();
      rc.initGroup(4, 8);
      PictureCoding p;
      p.pict_type = kPictureI;
      rc.pictureStart(p, sent, source.planes(), mbInfo.data());
      const double planned = rc.pictureTarget();
      constexpr double kHeaderBits = 32;
      // vbvStep sees the picture's start code as 32 bits already written, the same 32 added into
      // the ceiling.
      rc.vbvStep(p, sent + kHeaderBits, 0);
      // The ceiling is what the buffer holds at decoding plus the header bits, less
      // kBufferGuardShare of the buffer size.
      const double ceiling = rc.maxPictureBits() + kHeaderBits - kBufferGuardShare * vbvBufferBits(s.video);
      // The ceiling must lie below the planned target, or the guard would have nothing to lower.
      ASSERT_LT(ceiling, planned);
      if (!guard) {
        EXPECT_EQ(rc.pictureTarget(), planned);
        continue;
      }
      const double target = rc.pictureTarget();
      EXPECT_DOUBLE_EQ(target, std::max(ceiling, 1.0));
      std::vector<int32_t> onPace;
      for (int32_t j = 0; j < count; ++j)
        onPace.push_back(rc.macroblockQuantiser(j, mbInfo[static_cast<size_t>(j)], sent + target * j / count, 0));
      EXPECT_TRUE(std::all_of(onPace.begin(), onPace.end(), [&](int32_t q) { return q == onPace[0]; }));
      if (ceiling < 1) {
        // With a target of 1 bit even the on-pace quantiser is the coarsest, 62.
        EXPECT_EQ(onPace[0], 62);
      }
      // The whole ceiling spent by the middle of the picture: the coarsest quantiser.
      EXPECT_EQ(rc.macroblockQuantiser(count / 2, mbInfo[0], sent + ceiling, 0), 62);
    }
  }
}

// ---- Transform kernels ----

// Orthonormal 8x8 DCT in double precision.
void referenceDct(const double in[64], double out[64], bool inverse) {
  // Forward: out[u,v] sums in[x,y] x c(u) c(v) cos((2x+1)u pi/16) cos((2y+1)v pi/16), with c =
  // sqrt(1/8) at 0 and 1/2 elsewhere. Inverse swaps the roles, so the weight c goes with the
  // coefficient index being summed.
  for (int u = 0; u < 8; ++u) {
    for (int v = 0; v < 8; ++v) {
      double sum = 0;
      for (int x = 0; x < 8; ++x) {
        for (int y = 0; y < 8; ++y) {
          const double cu = (inverse ? x : u) == 0 ? std::sqrt(0.125) : 0.5;
          const double cv = (inverse ? y : v) == 0 ? std::sqrt(0.125) : 0.5;
          const double basis = cu * cv * std::cos((2 * (inverse ? u : x) + 1) * (inverse ? x : u) * M_PI / 16) *
                               std::cos((2 * (inverse ? v : y) + 1) * (inverse ? y : v) * M_PI / 16);
          sum += in[x * 8 + y] * basis;
        }
      }
      out[u * 8 + v] = sum;
    }
  }
}

TEST(TransformKernelsTest, ForwardTransformsAreTheOrthonormalDct) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> sample(-255, 255);
  for (auto* kernel : {dsp::forwardDctInteger, dsp::forwardDctFloat}) {
    int worst = 0;
    for (int trial = 0; trial < 2000; ++trial) {
      int16_t block[64];
      double in[64], out[64];
      // The first ten trials are flat blocks from -100 to 80 in steps of 20, for the DC check
      // below.
      for (int i = 0; i < 64; ++i) in[i] = block[i] = static_cast<int16_t>(trial < 10 ? (trial * 20 - 100) : sample(random));
      referenceDct(in, out, false);
      kernel(block);
      // The kernel's output is compared with the reference rounded to integers; the worst
      // difference over all trials must stay within 1.
      for (int i = 0; i < 64; ++i) worst = std::max(worst, static_cast<int>(std::abs(block[i] - std::lround(out[i]))));
      if (trial < 10) {
        // A flat block gives DC = c(0)^2 x 64 x value = 8 x value in this orthonormal transform.
        EXPECT_EQ(block[0], 8 * (trial * 20 - 100));  // DC = 8 x mean
      }
    }
    EXPECT_LE(worst, 1);
  }
}

// The accuracy test of IEEE Std 1180-1990 for the Chen-Wang inverse DCT.
TEST(TransformKernelsTest, InverseDctMeetsIeee1180) {
  struct Range {
    int low, high;
  };
  for (const Range range : {Range{-256, 255}, Range{-5, 5}, Range{-300, 300}}) {
    for (int sign : {1, -1}) {
      // A seed per range and sign, so each of the six runs draws its own samples.
      std::mt19937 random(static_cast<uint32_t>(range.high * 7 + sign));
      std::uniform_int_distribution<int> sample(range.low, range.high);
      double errorSum[64] = {}, squareSum[64] = {};
      int peak = 0;
      const int blocks = 10000;
      for (int n = 0; n < blocks; ++n) {
        double pixels[64], coefficients[64], reference[64];
        for (double& p : pixels) p = sign * sample(random);
        referenceDct(pixels, coefficients, false);
        int16_t block[64];
        for (int i = 0; i < 64; ++i) {
          // Coefficients are rounded and limited to -2048..2047, then fed back, so the reference
          // and the kernel invert the same integers.
          block[i] = static_cast<int16_t>(std::clamp(std::lround(coefficients[i]), -2048L, 2047L));
          coefficients[i] = block[i];
        }
        referenceDct(coefficients, reference, true);
        dsp::inverseDctChenWang(block);
        for (int i = 0; i < 64; ++i) {
          // The reference output is rounded and limited to the pixel range -256..255 before the
          // error is taken.
          const double expected = std::clamp(static_cast<double>(std::lround(reference[i])), -256.0, 255.0);
          const double e = block[i] - expected;
          peak = std::max(peak, static_cast<int>(std::abs(e)));
          errorSum[i] += e;
          squareSum[i] += e * e;
        }
      }
      double totalError = 0, totalSquare = 0;
      for (int i = 0; i < 64; ++i) {
        // Per position: the mean square error at most 0.06 and the mean error at most 0.015.
        EXPECT_LE(squareSum[i] / blocks, 0.06) << i;
        EXPECT_LE(std::abs(errorSum[i]) / blocks, 0.015) << i;
        totalError += errorSum[i];
        totalSquare += squareSum[i];
      }
      EXPECT_LE(peak, 1);
      // Over all positions: mean square error at most 0.02 and mean error at most 0.0015.
      EXPECT_LE(totalSquare / (64.0 * blocks), 0.02);
      EXPECT_LE(std::abs(totalError) / (64.0 * blocks), 0.0015);
    }
  }
  // An all-zero block must give all zeros.
  int16_t zero[64] = {};
  dsp::inverseDctChenWang(zero);
  for (int16_t v : zero) EXPECT_EQ(v, 0);
}

TEST(TransformKernelsTest, NonZeroLevelsInScanOrder) {
  struct Case {
    std::vector<int32_t> raster;  // positions of non-zero levels
    bool alternate;
    uint64_t expected;
  };
  // Bit k is set when scan position k holds a non-zero level: in the zigzag raster 16 is position
  // 3 and raster 2 is position 5; in the alternate scan raster 1 is position 4.
  const Case cases[] = {
      {{}, false, 0},
      {{0}, true, 1},
      {{1}, false, uint64_t{1} << 1},       // zigzag: 0, 1, 8, 16, 9, 2 ...
      {{8}, false, uint64_t{1} << 2},
      {{8}, true, uint64_t{1} << 1},        // alternate: 0, 8, 16, 24, 1 ...
      {{1, 63}, true, uint64_t{1} << 4 | uint64_t{1} << 63},
      {{2, 16}, false, uint64_t{1} << 5 | uint64_t{1} << 3},
  };
  for (const Case& c : cases) {
    std::array<int16_t, 64> block{};
    uint64_t rasterMask = 0;
    for (const int32_t p : c.raster) {
      block[static_cast<size_t>(p)] = -3;
      rasterMask |= uint64_t{1} << p;
    }
    const dsp::ScanOrder order(c.alternate ? kAlternateScan : kZigZagScan);
    EXPECT_EQ(dsp::nonZeroInScanOrderPlain(block.data(), order), c.expected) << c.alternate;
    // Both the block scan and the conversion of a raster mask must give the same scan-order mask.
    EXPECT_EQ(dsp::rasterToScanOrder(rasterMask, order), c.expected) << c.alternate;
  }
}

TEST(TransformKernelsTest, IntraDcLevelRoundsHalvesAwayFromZero) {
  struct Case {
    int32_t c, precision, level;
  };
  // The divisor is 8 >> precision and halves round away from zero: 12 / 8 = 1.5 gives 2, 11 / 8
  // gives 1, 4 / 8 = 0.5 gives 1, -6 / 4 = -1.5 gives -2, 5 / 2 = 2.5 gives 3, and 16380 / 8 =
  // 2047.5 gives 2048.
  const Case cases[] = {{12, 0, 2},  {-12, 0, -2}, {11, 0, 1},  {-11, 0, -1}, {4, 0, 1},      {-4, 0, -1},
                        {-3, 0, 0},  {3, 0, 0},    {0, 0, 0},   {7, 1, 2},    {-6, 1, -2},    {-5, 1, -1},
                        {5, 2, 3},   {-5, 2, -3},  {-7, 3, -7}, {7, 3, 7},    {16380, 0, 2048}, {-16380, 0, -2048}};
  for (const Case& c : cases) EXPECT_EQ(dsp::intraDcLevel(c.c, c.precision), c.level) << c.c << " " << c.precision;
}

TEST(TransformKernelsTest, QuantisationRules) {
  const auto& intraMatrix = kDefaultIntraMatrix;
  std::array<uint8_t, 64> flat{};
  flat.fill(16);
  // Intra: DC rounds to nearest at every precision; AC with the 3q/4 rounding term.
  struct DcCase {
    int16_t c;
    int32_t precision;
    int16_t level;
  };
  // DC is divided by 8 >> precision: -1020 / 8 = -127.5 gives -128, 1016 / 4 = 254, and at
  // precision 3 the value is kept.
  for (const DcCase& d : {DcCase{0, 0, 0}, DcCase{4, 0, 1}, DcCase{3, 0, 0}, DcCase{-4, 0, -1}, DcCase{-5, 0, -1},
                          DcCase{-1020, 0, -128}, DcCase{1016, 1, 254}, DcCase{-1, 3, -1}}) {
    int16_t block[64] = {};
    block[0] = d.c;
    dsp::quantiseIntraPlain(block, {intraMatrix.data(), 8, d.precision, 2047});
    EXPECT_EQ(block[0], d.level) << d.c;
  }
  int16_t block[64] = {};
  block[1] = 100;   // W 16, q 8: (6 + 200) / 16 = 12
  block[2] = -100;   // W 19: (6 + (3200 + 9) / 19) / 16 = 10
  block[63] = 2000;  // W 83: (6 + (64000 + 41) / 83) / 16 = 48
  // This block has levels but none limited, and the call returns false.
  EXPECT_FALSE(dsp::quantiseIntraPlain(block, {intraMatrix.data(), 8, 0, 2047}));
  EXPECT_EQ(block[1], 12);
  EXPECT_EQ(block[2], -10);
  EXPECT_EQ(block[63], 48);
  int16_t large[64] = {};
  large[1] = 2000;  // q 2: (1 + 4000) / 4 = 1000 >= 256, limited to 255 for MPEG-1
  // With 255 as the limit the level is held there and the call returns true.
  EXPECT_TRUE(dsp::quantiseIntraPlain(large, {intraMatrix.data(), 2, 0, 255}));
  EXPECT_EQ(large[1], 255);
  // Non-intra: (32 |c| + W / 2) / (2 q W)
  int16_t inter[64] = {};
  inter[5] = 100;
  inter[6] = -23;
  // 100 gives (3200 + 8) / 256 = 12.5, truncated to 12; -23 gives (736 + 8) / 256 = 2.9, and -2
  // keeps the sign.
  EXPECT_TRUE(dsp::quantiseNonIntraPlain(inter, {flat.data(), 8, 0, 2047}));
  EXPECT_EQ(inter[5], 12);
  EXPECT_EQ(inter[6], -2);
  int16_t small[64] = {};
  small[7] = 7;
  // 7 gives (224 + 8) / 256 = 0: every level is zero and the call returns false.
  EXPECT_FALSE(dsp::quantiseNonIntraPlain(small, {flat.data(), 8, 0, 2047}));
}

TEST(TransformKernelsTest, InverseQuantisationMismatchControlAndOddification) {
  std::array<uint8_t, 64> flat{};
  flat.fill(16);
  const dsp::QuantiserParams q8{flat.data(), 8, 0, 2047};
  // MPEG-2 non-intra: (2 x 2 + 1) x 16 x 8 / 32 = 20; the sum 20 is even, so coefficient 63 toggles.
  int16_t block[64] = {};
  block[3] = 2;
  dsp::inverseQuantiseNonIntraMpeg2(block, q8);
  EXPECT_EQ(block[3], 20);
  EXPECT_EQ(block[63], 1);
  // MPEG-1: the same value moves to 19, and nothing else changes.
  int16_t mpeg1[64] = {};
  mpeg1[3] = 2;
  dsp::inverseQuantiseNonIntraMpeg1(mpeg1, q8);
  EXPECT_EQ(mpeg1[3], 19);
  EXPECT_EQ(mpeg1[63], 0);
  // Intra DC: x 8 at precision 0, x 4 at precision 1; odd sum leaves coefficient 63 alone.
  int16_t intra[64] = {};
  intra[0] = -3;
  intra[1] = 1;  // 1 x 16 x 8 / 16 = 8
  // At precision 1 DC is multiplied by 4, and the sum -12 + 8 = -4 is even, so coefficient 63
  // toggles to 1.
  dsp::inverseQuantiseIntraMpeg2(intra, {flat.data(), 8, 1, 2047});
  EXPECT_EQ(intra[0], -12);
  EXPECT_EQ(intra[1], 8);
  EXPECT_EQ(intra[63], 1);  // -12 + 8 is even
  int16_t clamped[64] = {};
  clamped[1] = 2047;
  // 2047 x 16 x 62 / 16 far exceeds the range, and the result is held at 2047.
  dsp::inverseQuantiseIntraMpeg1(clamped, {flat.data(), 62, 0, 2047});
  EXPECT_EQ(clamped[1], 2047);
}

}  // namespace
}  // namespace quorlane
