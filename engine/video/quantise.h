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

}  // namespace quorlane
