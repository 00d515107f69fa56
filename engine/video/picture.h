#pragma once
// Types shared by the stages of the video encoder: picture geometry, planes, per-picture coding
// parameters and the per-macroblock record.
#include <cstdint>

namespace quorlane {

// Sizes of the coded pictures, fixed for a job.
struct FrameGeometry {
  int32_t horizontal_size = 0;  // picture size from the job (even numbers)
  int32_t vertical_size = 0;
  int32_t chroma_format = 1;    // 1 4:2:0, 2 4:2:2, 3 4:4:4
  int32_t mb_width = 0;         // (horizontal_size + 15) / 16
  int32_t mb_height = 0;        // progressive: (vertical_size + 15) / 16, else 2 * ((vertical_size + 31) / 32)
  int32_t mb_height2 = 0;       // macroblock rows of one coded picture (half for field pictures)
  int32_t width = 0;            // 16 * mb_width: size of every frame store's luminance plane
  int32_t height = 0;           // 16 * mb_height
  int32_t chrom_width = 0;
  int32_t chrom_height = 0;
  int32_t width2 = 0;           // line pitch of one coded picture (2 * width for field pictures)
  int32_t chrom_width2 = 0;
  int32_t height2 = 0;          // lines of one coded picture (height / 2 for field pictures)
  int32_t block_count = 6;      // 6, 8 or 12
};

// The three planes of one frame store (Y: width x height; Cb, Cr: chrom_width x chrom_height).
struct PicturePlanes {
  uint8_t* y = nullptr;
  uint8_t* cb = nullptr;
  uint8_t* cr = nullptr;
  uint8_t* plane(int component) const { return component == 0 ? y : (component == 1 ? cb : cr); }
};

inline constexpr int32_t kPictureI = 1;
inline constexpr int32_t kPictureP = 2;
inline constexpr int32_t kPictureB = 3;

inline constexpr int32_t kTopField = 1;
inline constexpr int32_t kBottomField = 2;
inline constexpr int32_t kFramePicture = 3;

// Coding parameters of the picture being coded.
struct PictureCoding {
  int32_t pict_type = kPictureI;
  int32_t temporal_reference = 0;
  int32_t pict_struct = kFramePicture;
  int32_t f_code[2][2] = {{15, 15}, {15, 15}};  // [forward/backward][horizontal/vertical]
  int32_t top_field_first = 0;
  int32_t repeat_first_field = 0;
  int32_t progressive_frame = 1;
  int32_t frame_pred_frame_dct = 1;
  int32_t q_scale_type = 0;
  int32_t intra_vlc_format = 0;
  int32_t alternate_scan = 0;
  int32_t secondField = 0;     // 1 for the second field of a field-coded frame
};

// macroblock_type bits
inline constexpr int32_t kMbIntra = 1;
inline constexpr int32_t kMbPattern = 2;
inline constexpr int32_t kMbBackward = 4;
inline constexpr int32_t kMbForward = 8;
inline constexpr int32_t kMbQuant = 16;

// motion_type values: frame pictures 1 field, 2 frame, 3 dual prime; field pictures 1 field, 2 16x8, 3 dual prime
inline constexpr int32_t kMotionField = 1;
inline constexpr int32_t kMotionFrame = 2;
inline constexpr int32_t kMotion16x8 = 2;
inline constexpr int32_t kMotionDualPrime = 3;

struct MacroblockInfo {
  int32_t mb_type = 0;
  int32_t motion_type = 0;
  int32_t dct_type = 0;
  int32_t mquant = 0;
  int32_t cbp = 0;
  int32_t skipped = 0;
  int32_t MV[2][2][2] = {};       // [first/second vector][forward/backward][horizontal/vertical], half samples
  int32_t mv_field_sel[2][2] = {};
  int32_t dmvector[2] = {};
  double act = 0.0;
  int32_t var = 0;
};

}  // namespace quorlane
