#pragma once
// Variable-length code tables, scans, default matrices and the quantiser scales of
// ISO/IEC 13818-2 (and 11172-2, whose tables are the same subsets).
#include <algorithm>
#include <array>
#include <cstdint>

namespace quorlane {

// One code word: the low `length` bits of `bits`, most significant first.
struct VlcCode {
  uint32_t bits = 0;
  uint8_t length = 0;
};

// Parses a code written as '0'/'1' characters (spaces ignored) at compile time.
consteval VlcCode vlc(const char* text) {
  VlcCode code;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == ' ') continue;
    code.bits = (code.bits << 1) | static_cast<uint32_t>(*p == '1');
    ++code.length;
  }
  return code;
}

// macroblock_address_increment 1..33 (index 0 unused) and macroblock_escape.
extern const std::array<VlcCode, 34> kMacroblockAddressIncrement;
inline constexpr VlcCode kMacroblockEscape = vlc("0000 0001 000");

// macroblock_type for a picture type (1 I, 2 P, 3 B) and the mb_type bits (intra 1, pattern 2,
// backward 4, forward 8, quant 16). A combination the picture type does not have gives length 0.
VlcCode macroblockTypeCode(int32_t pictureType, int32_t mbType);

// coded_block_pattern_420 for the six leading pattern bits (0 exists in MPEG-2 syntax only).
extern const std::array<VlcCode, 64> kCodedBlockPattern;

// motion_code magnitude 0..16, without the sign bit.
extern const std::array<VlcCode, 17> kMotionCode;

// dmvector: 0, +1, -1.
VlcCode dmvectorCode(int32_t value);

// dct_dc_size_luminance / chrominance for sizes 0..11.
extern const std::array<VlcCode, 12> kDcSizeLuminance;
extern const std::array<VlcCode, 12> kDcSizeChrominance;

// DCT coefficient tables: B-14 (table zero) and B-15 (table one, intra_vlc_format 1).
inline constexpr int kMaxTableRun = 31;
inline constexpr int kMaxTableLevel = 40;
class CoefficientTable {
 public:
  // The code of (run, |level|) followed by a sign bit of 0, in one word: (code << 1) << 6 | (length + 1),
  // or 0 when the pair needs an escape. Any run and magnitude may be asked for.
  uint32_t signedCode(int run, int magnitude) const {
    const uint32_t index = static_cast<uint32_t>(run) << 6 | static_cast<uint32_t>(std::clamp(magnitude, 0, 63));
    return index < signedCodes_.size() ? signedCodes_[index] : 0;
  }
  // Code of (run, |level|) without the sign bit; length 0 when the pair needs an escape.
  VlcCode code(int run, int magnitude) const {
    const uint32_t packed = signedCode(run, magnitude);
    if (packed == 0) return {};
    return {packed >> 7, static_cast<uint8_t>((packed & 63) - 1)};
  }
  VlcCode endOfBlock() const { return endOfBlock_; }

  constexpr void set(int run, int magnitude, VlcCode code) {
    signedCodes_[static_cast<size_t>(run << 6 | magnitude)] = code.bits << 7 | static_cast<uint32_t>(code.length + 1);
  }
  // Fills the run-ordered form from the codes set.
  constexpr void gatherRuns() {
    uint32_t next = 0;
    for (uint32_t run = 0; run <= kMaxTableRun; ++run) {
      uint32_t largest = 0;
      for (uint32_t magnitude = 1; magnitude < 64; ++magnitude)
        if (signedCodes_[run << 6 | magnitude] != 0) largest = magnitude;
      runStart_[run] = next;
      runLargest_[run] = largest;
      for (uint32_t magnitude = 1; magnitude <= largest; ++magnitude)
        codesInRunOrder_.at(next++) = signedCodes_[run << 6 | magnitude];
    }
  }
  std::array<uint32_t, (kMaxTableRun + 1) << 6> signedCodes_{};  // [run][magnitude], magnitudes 0..63
  // The same codes in run order, small enough for vector permutes: those of run r from
  // runStart_[r] on, for the magnitudes 1 .. runLargest_[r] (0 where a magnitude has none).
  std::array<uint32_t, 128> codesInRunOrder_{};
  std::array<uint32_t, kMaxTableRun + 1> runStart_{};
  std::array<uint32_t, kMaxTableRun + 1> runLargest_{};
  VlcCode endOfBlock_{};
};
const CoefficientTable& coefficientTableZero();
const CoefficientTable& coefficientTableOne();
inline constexpr VlcCode kCoefficientEscape = vlc("0000 01");
// The first coefficient of a non-intra block with run 0 and magnitude 1 ("1s").
inline constexpr VlcCode kFirstCoefficientOne = vlc("1");

// Scans: scan[i] is the raster position of the i-th coefficient.
extern const std::array<uint8_t, 64> kZigZagScan;
extern const std::array<uint8_t, 64> kAlternateScan;

// Matrices in raster order.
extern const std::array<uint8_t, 64> kDefaultIntraMatrix;
extern const std::array<uint8_t, 64> kBuiltInNonIntraMatrix;
extern const std::array<uint8_t, 64> kGentleNonIntraMatrix;  // half the built-in's slope

// quantiser_scale of q_scale_type 1 for quantiser_scale_code 1..31 (index 0 unused).
extern const std::array<int32_t, 32> kNonLinearQuantiserScale;

// quantiser_scale_code of a non-linear quantiser value (clamped to 1..112 first).
int32_t nonLinearCodeOf(int32_t value);
// The legal non-linear quantiser value a value rounds to: the scale of its code.
inline int32_t legalNonLinearValue(int32_t value) { return kNonLinearQuantiserScale[nonLinearCodeOf(value)]; }

}  // namespace quorlane
