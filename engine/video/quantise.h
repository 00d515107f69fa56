#pragma once
// Quantiser matrices and quantiser scales of the encoder.
#include <array>
#include <cstdint>
#include <string>

#include "engine/job/diagnostic_sink.h"
#include "engine/job/encode_settings.h"

namespace quorlane {

struct QuantMatrices {
  std::array<uint8_t, 64> intra{};     // raster order
  std::array<uint8_t, 64> nonIntra{};  // raster order
  bool loadIntra = false;              // load_intra_quantiser_matrix of the sequence header
  bool loadNonIntra = false;           // load_non_intra_quantiser_matrix
};

inline constexpr const char* kMpegDefaultMatrixName = "mpeg default";

// Fills the matrices from the settings' file names (empty intra name: the default intra matrix,
// not transmitted; empty non-intra name: the built-in matrix, transmitted; "mpeg default": flat 16,
// not transmitted). Reports a bad or missing file to the sink and returns false.
bool loadQuantMatrices(const EncodeSettings& settings, QuantMatrices& matrices, const DiagnosticSink& sink);

// quantiser_scale value of a quantiser_scale_code under q_scale_type.
int32_t quantiserValueOfCode(int32_t code, int32_t qScaleType);
// quantiser_scale_code that carries a quantiser value (the non-linear map, or value / 2).
int32_t quantiserCodeOfValue(int32_t value, int32_t qScaleType);
// The next larger legal quantiser value (+2 linear, the next table entry non-linear).
int32_t nextLargerQuantiser(int32_t value, int32_t qScaleType);

// The quantiser_scale_codes of a picture's macroblock rows: one code, or a share of the rows at
// a coarser one, spread evenly down the picture. Rows that start slices switch for free, so two
// neighbouring codes in proportion stand for a quantiser between them.
struct RowQuantisers {
  int32_t code = 1;
  int32_t coarserCode = 1;
  double coarserShare = 0;  // 0..1

  int32_t codeOfRow(int32_t row) const;
};

// The neighbouring legal codes around a quantiser value (any real, clamped to the legal range),
// the coarser one's share by the logarithm of the value between theirs.
RowQuantisers rowQuantisersFor(double value, int32_t qScaleType);

}  // namespace quorlane
