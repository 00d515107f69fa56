#include "engine/video/rd_quantiser.h"

#include <algorithm>
#include <cstdlib>

#include "engine/video/dsp/transform_kernels.h"

namespace quorlane {
namespace {

// Lagrange multiplier per squared quantiser value (the step of a weight-16 coefficient).
constexpr double kLambdaPerSquaredQuantiser = 0.3;

// A coefficient that may carry a level: its scan position, up to two levels with the change of
// squared error each brings against coding 0, and whether 0 is a choice at all. Left
// uninitialised: a block's nodes are filled before they are read.
struct TrellisNode {
  int32_t position;
  bool negative;
  int32_t level[2];
  double gain[2];
  int32_t count;
  bool skippable;
};

// The magnitude a decoder rebuilds from a level magnitude.
int32_t reconstruction(int32_t level, int32_t weight, int32_t mquant, bool intra, bool mpeg1) {
  int32_t value = intra ? level * weight * mquant / 16 : (2 * level + 1) * weight * mquant / 32;
  if (mpeg1 && value != 0 && (value & 1) == 0) --value;
  return std::min(value, 2047);
}

double squared(double v) { return v * v; }

// The level whose reconstruction lies nearest a magnitude, from an estimate off by at most one.
int32_t nearestLevel(int32_t magnitude, int32_t estimate, int32_t limit, int32_t weight, int32_t mquant, bool intra,
                     bool mpeg1) {
  int32_t best = estimate;
  auto error = [&](int32_t level) {
    return std::abs(magnitude - (level == 0 ? 0 : reconstruction(level, weight, mquant, intra, mpeg1)));
  };
  for (int32_t level : {estimate - 1, estimate + 1}) {
    if (level >= 0 && level <= limit && error(level) < error(best)) best = level;
  }
  return best;
}

// Nodes of the positions first..63 whose nearest level is not 0 (the others stay 0). Zero is a
// choice only for nearest levels up to 2: dropping a larger one never pays.
int32_t collectNodes(const int16_t* block, const RdQuantiserParams& p, bool intra, int32_t first,
                     TrellisNode* nodes, bool& large) {
  int32_t count = 0;
  const int32_t q = p.mquant;
  for (int32_t position = first; position < 64; ++position) {
    const int32_t r = (*p.scan)[static_cast<size_t>(position)];
    const int32_t a = std::abs(block[r]);
    const int32_t w = p.matrix[r];
    if (2 * a < reconstruction(1, w, q, intra, p.mpeg1)) continue;  // 0 is nearest: most coefficients
    const int32_t estimate = intra ? (32 * a + w * q) / (2 * w * q) : (32 * a + w / 2) / (2 * q * w);
    if (estimate == 0 && 2 * a <= reconstruction(1, w, q, intra, p.mpeg1)) continue;  // 0 is nearest
    if (intra && estimate >= 256) large = true;
    const int32_t nearest = nearestLevel(a, std::min(estimate, p.levelLimit), p.levelLimit, w, q, intra, p.mpeg1);
    if (nearest == 0) continue;
    TrellisNode& node = nodes[count++];
    node.position = position;
    node.negative = block[r] < 0;
    node.skippable = nearest <= 2;
    node.count = 0;
    for (int32_t level = nearest; level >= std::max(1, nearest - 1); --level) {
      const double error = a - reconstruction(level, w, q, intra, p.mpeg1);
      node.level[node.count] = level;
      node.gain[node.count] = squared(error) - squared(a);
      ++node.count;
    }
  }
  return count;
}

// Chooses the levels of positions first..63 and writes them (signed like the coefficients).
// Returns whether a level is not 0.
bool chooseLevels(int16_t* block, const RdQuantiserParams& p, bool intra, int32_t first, bool& large) {
  TrellisNode nodes[64];
  const int32_t n = collectNodes(block, p, intra, first, nodes, large);
  // cost[k]: least D + lambda R (relative to all zero) of coding up to node k with node k the last
  // level so far; from[k]: the node before it (-1 the block's start); choice[k]: its level index.
  double cost[64];
  int32_t from[64], choice[64];
  const RunLevelBits& bits = *p.bits;
  int32_t earliest = -1;  // the earliest possible predecessor: the last node that cannot be 0
  for (int32_t k = 0; k < n; ++k) {
    const TrellisNode& node = nodes[k];
    cost[k] = 1e300;
    for (int32_t j = earliest; j < k; ++j) {
      const double before = j < 0 ? 0.0 : cost[j];
      const int32_t run = node.position - (j < 0 ? first : nodes[j].position + 1);
      for (int32_t c = 0; c < node.count; ++c) {
        const int32_t pairBits = j < 0 ? bits.firstPair(run, node.level[c]) : bits.pair(run, node.level[c]);
        const double total = before + node.gain[c] + p.lambda * pairBits;
        if (total < cost[k]) {
          cost[k] = total;
          from[k] = j;
          choice[k] = c;
        }
      }
    }
    if (!node.skippable) earliest = k;
  }
  // The end: after the last node that cannot be 0, or no level at all when every node may be 0.
  // A non-intra block without levels is not coded, so it saves its end of block too.
  double best = earliest < 0 ? (intra ? p.lambda * bits.endOfBlock() : 0.0) : 1e300;
  int32_t last = -1;
  for (int32_t k = std::max(earliest, 0); k < n; ++k) {
    const double total = cost[k] + p.lambda * bits.endOfBlock();
    if (total < best) {
      best = total;
      last = k;
    }
  }
  for (int32_t position = first; position < 64; ++position) block[(*p.scan)[static_cast<size_t>(position)]] = 0;
  for (int32_t k = last; k >= 0; k = from[k]) {
    const TrellisNode& node = nodes[k];
    const int32_t level = node.level[choice[k]];
    block[(*p.scan)[static_cast<size_t>(node.position)]] = static_cast<int16_t>(node.negative ? -level : level);
  }
  return last >= 0;
}

}  // namespace

RunLevelBits::RunLevelBits(const CoefficientTable& table, bool mpeg2Syntax, bool nonIntraFirst)
    : endOfBlock_(table.endOfBlock().length), mpeg2_(mpeg2Syntax), nonIntraFirst_(nonIntraFirst) {
  for (int32_t run = 0; run < 64; ++run) {
    for (int32_t magnitude = 1; magnitude <= kMaxTableLevel; ++magnitude) {
      const VlcCode code = table.code(run, magnitude);
      const int32_t length = code.length == 0 ? escapeBits(magnitude) : code.length + 1;
      bits_[static_cast<size_t>(run)][static_cast<size_t>(magnitude)] = static_cast<uint8_t>(length);
    }
  }
}

double rdLambda(int32_t mquant) { return kLambdaPerSquaredQuantiser * mquant * mquant; }

bool rdQuantiseIntra(int16_t* block, const RdQuantiserParams& params, int32_t intraDcPrecision) {
  block[0] = dsp::intraDcLevel(block[0], intraDcPrecision);
  bool large = false;
  chooseLevels(block, params, true, 1, large);
  return large;
}

bool rdQuantiseNonIntra(int16_t* block, const RdQuantiserParams& params) {
  bool large = false;
  return chooseLevels(block, params, false, 0, large);
}

}  // namespace quorlane
