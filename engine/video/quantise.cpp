#include "engine/video/quantise.h"

#include <cmath>
#include <fstream>

#include "engine/video/vlc_tables.h"

namespace quorlane {
namespace {

// Reads 64 numbers in raster order; a missing number repeats the last one read (0 before the
// first). False when a value lies outside 1..255.
bool readMatrixFile(std::ifstream& file, std::array<uint8_t, 64>& matrix) {
  int32_t last = 0;
  for (uint8_t& entry : matrix) {
    int32_t value = 0;
    if (file >> value) {
      last = value;
    } else {
      file.clear(std::ios::eofbit);
      value = last;
    }
    if (value < 1 || value > 255) return false;
    entry = static_cast<uint8_t>(value);
  }
  return true;
}

bool loadMatrixFile(const std::string& path, std::array<uint8_t, 64>& matrix, const char* kind,
                    const DiagnosticSink& sink) {
  std::ifstream file(path);
  if (!file) {
    sink.format("Could not open %s quant matrix file %s.", kind, path.c_str());
    return false;
  }
  if (!readMatrixFile(file, matrix)) {
    sink.format("Invalid value in %s quant matrix file %s.", kind, path.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool loadQuantMatrices(const EncodeSettings& settings, QuantMatrices& m, const DiagnosticSink& sink) {
  if (settings.intraMatrixFile.empty()) {
    m.intra = kDefaultIntraMatrix;
    m.loadIntra = false;
  } else {
    if (!loadMatrixFile(settings.intraMatrixFile, m.intra, "intra", sink)) return false;
    m.loadIntra = true;
  }
  if (settings.nonIntraMatrixFile.empty()) {
    m.nonIntra = kBuiltInNonIntraMatrix;
    m.loadNonIntra = true;
  } else if (settings.nonIntraMatrixFile == kMpegDefaultMatrixName) {
    m.nonIntra.fill(16);
    m.loadNonIntra = false;
  } else {
    if (!loadMatrixFile(settings.nonIntraMatrixFile, m.nonIntra, "non-intra", sink)) return false;
    m.loadNonIntra = true;
  }
  return true;
}

int32_t quantiserValueOfCode(int32_t code, int32_t qScaleType) {
  return qScaleType ? kNonLinearQuantiserScale[code] : 2 * code;
}

int32_t quantiserCodeOfValue(int32_t value, int32_t qScaleType) {
  return qScaleType ? nonLinearCodeOf(value) : value / 2;
}

int32_t nextLargerQuantiser(int32_t value, int32_t qScaleType) {
  if (!qScaleType) return value + 2;
  const int32_t code = nonLinearCodeOf(value);
  return kNonLinearQuantiserScale[code < 31 ? code + 1 : 31];
}

int32_t RowQuantisers::codeOfRow(int32_t row) const {
  // Row r is coarser when the rounded running share steps up on it.
  const bool coarser = std::floor((row + 1) * coarserShare + 0.5) > std::floor(row * coarserShare + 0.5);
  return coarser ? coarserCode : code;
}

RowQuantisers rowQuantisersFor(double value, int32_t qScaleType) {
  RowQuantisers rows;
  if (!(value > quantiserValueOfCode(1, qScaleType))) return rows;
  if (value >= quantiserValueOfCode(31, qScaleType)) {
    rows.code = rows.coarserCode = 31;
    return rows;
  }
  int32_t code = 1;
  while (quantiserValueOfCode(code + 1, qScaleType) <= value) ++code;
  const double finer = quantiserValueOfCode(code, qScaleType);
  const double coarser = quantiserValueOfCode(code + 1, qScaleType);
  rows.code = code;
  rows.coarserCode = code + 1;
  rows.coarserShare = std::log(value / finer) / std::log(coarser / finer);
  return rows;
}

}  // namespace quorlane
