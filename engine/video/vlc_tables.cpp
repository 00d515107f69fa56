#include "engine/video/vlc_tables.h"

#include <algorithm>

namespace quorlane {
namespace {

struct CoefficientEntry {
  int run;
  int level;
  VlcCode code;
};

// Table B-14 without the sign bit; (0,1) is "11" when it is not the first coefficient.
constexpr CoefficientEntry kTableZeroEntries[] = {
    {0, 1, vlc("11")},
    {1, 1, vlc("011")},
    {0, 2, vlc("0100")},
    {2, 1, vlc("0101")},
    {0, 3, vlc("0010 1")},
    {3, 1, vlc("0011 1")},
    {4, 1, vlc("0011 0")},
    {1, 2, vlc("0001 10")},
    {5, 1, vlc("0001 11")},
    {6, 1, vlc("0001 01")},
    {7, 1, vlc("0001 00")},
    {0, 4, vlc("0000 110")},
    {2, 2, vlc("0000 100")},
    {8, 1, vlc("0000 111")},
    {9, 1, vlc("0000 101")},
    {0, 5, vlc("0010 0110")},
    {0, 6, vlc("0010 0001")},
    {1, 3, vlc("0010 0101")},
    {3, 2, vlc("0010 0100")},
    {10, 1, vlc("0010 0111")},
    {11, 1, vlc("0010 0011")},
    {12, 1, vlc("0010 0010")},
    {13, 1, vlc("0010 0000")},
    {0, 7, vlc("0000 0010 10")},
    {1, 4, vlc("0000 0011 00")},
    {2, 3, vlc("0000 0010 11")},
    {4, 2, vlc("0000 0011 11")},
    {5, 2, vlc("0000 0010 01")},
    {14, 1, vlc("0000 0011 10")},
    {15, 1, vlc("0000 0011 01")},
    {16, 1, vlc("0000 0010 00")},
    {0, 8, vlc("0000 0001 1101")},
    {0, 9, vlc("0000 0001 1000")},
    {0, 10, vlc("0000 0001 0011")},
    {0, 11, vlc("0000 0001 0000")},
    {1, 5, vlc("0000 0001 1011")},
    {2, 4, vlc("0000 0001 0100")},
    {3, 3, vlc("0000 0001 1100")},
    {4, 3, vlc("0000 0001 0010")},
    {6, 2, vlc("0000 0001 1110")},
    {7, 2, vlc("0000 0001 0101")},
    {8, 2, vlc("0000 0001 0001")},
    {17, 1, vlc("0000 0001 1111")},
    {18, 1, vlc("0000 0001 1010")},
    {19, 1, vlc("0000 0001 1001")},
    {20, 1, vlc("0000 0001 0111")},
    {21, 1, vlc("0000 0001 0110")},
    {0, 12, vlc("0000 0000 1101 0")},
    {0, 13, vlc("0000 0000 1100 1")},
    {0, 14, vlc("0000 0000 1100 0")},
    {0, 15, vlc("0000 0000 1011 1")},
    {1, 6, vlc("0000 0000 1011 0")},
    {1, 7, vlc("0000 0000 1010 1")},
    {2, 5, vlc("0000 0000 1010 0")},
    {3, 4, vlc("0000 0000 1001 1")},
    {5, 3, vlc("0000 0000 1001 0")},
    {9, 2, vlc("0000 0000 1000 1")},
    {10, 2, vlc("0000 0000 1000 0")},
    {22, 1, vlc("0000 0000 1111 1")},
    {23, 1, vlc("0000 0000 1111 0")},
    {24, 1, vlc("0000 0000 1110 1")},
    {25, 1, vlc("0000 0000 1110 0")},
    {26, 1, vlc("0000 0000 1101 1")},
    {0, 16, vlc("0000 0000 0111 11")},
    {0, 17, vlc("0000 0000 0111 10")},
    {0, 18, vlc("0000 0000 0111 01")},
    {0, 19, vlc("0000 0000 0111 00")},
    {0, 20, vlc("0000 0000 0110 11")},
    {0, 21, vlc("0000 0000 0110 10")},
    {0, 22, vlc("0000 0000 0110 01")},
    {0, 23, vlc("0000 0000 0110 00")},
    {0, 24, vlc("0000 0000 0101 11")},
    {0, 25, vlc("0000 0000 0101 10")},
    {0, 26, vlc("0000 0000 0101 01")},
    {0, 27, vlc("0000 0000 0101 00")},
    {0, 28, vlc("0000 0000 0100 11")},
    {0, 29, vlc("0000 0000 0100 10")},
    {0, 30, vlc("0000 0000 0100 01")},
    {0, 31, vlc("0000 0000 0100 00")},
    {0, 32, vlc("0000 0000 0011 000")},
    {0, 33, vlc("0000 0000 0010 111")},
    {0, 34, vlc("0000 0000 0010 110")},
    {0, 35, vlc("0000 0000 0010 101")},
    {0, 36, vlc("0000 0000 0010 100")},
    {0, 37, vlc("0000 0000 0010 011")},
    {0, 38, vlc("0000 0000 0010 010")},
    {0, 39, vlc("0000 0000 0010 001")},
    {0, 40, vlc("0000 0000 0010 000")},
    {1, 8, vlc("0000 0000 0011 111")},
    {1, 9, vlc("0000 0000 0011 110")},
    {1, 10, vlc("0000 0000 0011 101")},
    {1, 11, vlc("0000 0000 0011 100")},
    {1, 12, vlc("0000 0000 0011 011")},
    {1, 13, vlc("0000 0000 0011 010")},
    {1, 14, vlc("0000 0000 0011 001")},
    {1, 15, vlc("0000 0000 0001 0011")},
    {1, 16, vlc("0000 0000 0001 0010")},
    {1, 17, vlc("0000 0000 0001 0001")},
    {1, 18, vlc("0000 0000 0001 0000")},
    {6, 3, vlc("0000 0000 0001 0100")},
    {11, 2, vlc("0000 0000 0001 1010")},
    {12, 2, vlc("0000 0000 0001 1001")},
    {13, 2, vlc("0000 0000 0001 1000")},
    {14, 2, vlc("0000 0000 0001 0111")},
    {15, 2, vlc("0000 0000 0001 0110")},
    {16, 2, vlc("0000 0000 0001 0101")},
    {27, 1, vlc("0000 0000 0001 1111")},
    {28, 1, vlc("0000 0000 0001 1110")},
    {29, 1, vlc("0000 0000 0001 1101")},
    {30, 1, vlc("0000 0000 0001 1100")},
    {31, 1, vlc("0000 0000 0001 1011")},
};

// Table B-15 entries whose code differs from B-14 (all pairs with codes up to 10 bits there, and a few
// more); B-15 keeps the B-14 code of every other pair.
constexpr CoefficientEntry kTableOneOwnEntries[] = {
    {0, 1, vlc("10")},
    {1, 1, vlc("010")},
    {0, 2, vlc("110")},
    {2, 1, vlc("0010 1")},
    {0, 3, vlc("0111")},
    {3, 1, vlc("0011 1")},
    {4, 1, vlc("0001 10")},
    {1, 2, vlc("0011 0")},
    {5, 1, vlc("0001 11")},
    {6, 1, vlc("0000 110")},
    {7, 1, vlc("0000 100")},
    {0, 4, vlc("1110 0")},
    {2, 2, vlc("0000 111")},
    {8, 1, vlc("0000 101")},
    {9, 1, vlc("1111 000")},
    {0, 5, vlc("1110 1")},
    {0, 6, vlc("0001 01")},
    {1, 3, vlc("1111 001")},
    {3, 2, vlc("0010 0110")},
    {10, 1, vlc("1111 010")},
    {11, 1, vlc("0010 0001")},
    {12, 1, vlc("0010 0101")},
    {13, 1, vlc("0010 0100")},
    {0, 7, vlc("0001 00")},
    {1, 4, vlc("0010 0111")},
    {2, 3, vlc("1111 1100")},
    {4, 2, vlc("1111 1101")},
    {5, 2, vlc("0000 0010 0")},
    {14, 1, vlc("0000 0010 1")},
    {15, 1, vlc("0000 0011 1")},
    {16, 1, vlc("0000 0011 01")},
    {0, 8, vlc("1111 011")},
    {0, 9, vlc("1111 100")},
    {0, 10, vlc("0010 0011")},
    {0, 11, vlc("0010 0010")},
    {1, 5, vlc("0010 0000")},
    {2, 4, vlc("0000 0011 00")},
    {0, 12, vlc("1111 1010")},
    {0, 13, vlc("1111 1011")},
    {0, 14, vlc("1111 1110")},
    {0, 15, vlc("1111 1111")},
};

constexpr bool keptByTableOne(const CoefficientEntry& e) {
  for (const CoefficientEntry& own : kTableOneOwnEntries)
    if (own.run == e.run && own.level == e.level) return false;
  return true;
}

constexpr CoefficientTable buildTable(bool tableOne) {
  CoefficientTable table;
  for (const CoefficientEntry& e : kTableZeroEntries)
    if (!tableOne || keptByTableOne(e)) table.set(e.run, e.level, e.code);
  if (tableOne) {
    for (const CoefficientEntry& e : kTableOneOwnEntries) table.set(e.run, e.level, e.code);
    table.endOfBlock_ = vlc("0110");
  } else {
    table.endOfBlock_ = vlc("10");
  }
  table.gatherRuns();
  return table;
}

constexpr CoefficientTable kTableZero = buildTable(false);
constexpr CoefficientTable kTableOne = buildTable(true);

}  // namespace

const CoefficientTable& coefficientTableZero() { return kTableZero; }
const CoefficientTable& coefficientTableOne() { return kTableOne; }

const std::array<VlcCode, 34> kMacroblockAddressIncrement = {
    VlcCode{},
    vlc("1"), vlc("011"), vlc("010"), vlc("0011"), vlc("0010"), vlc("0001 1"), vlc("0001 0"),
    vlc("0000 111"), vlc("0000 110"), vlc("0000 1011"), vlc("0000 1010"), vlc("0000 1001"),
    vlc("0000 1000"), vlc("0000 0111"), vlc("0000 0110"), vlc("0000 0101 11"), vlc("0000 0101 10"),
    vlc("0000 0101 01"), vlc("0000 0101 00"), vlc("0000 0100 11"), vlc("0000 0100 10"),
    vlc("0000 0100 011"), vlc("0000 0100 010"), vlc("0000 0100 001"), vlc("0000 0100 000"),
    vlc("0000 0011 111"), vlc("0000 0011 110"), vlc("0000 0011 101"), vlc("0000 0011 100"),
    vlc("0000 0011 011"), vlc("0000 0011 010"), vlc("0000 0011 001"), vlc("0000 0011 000"),
};

VlcCode macroblockTypeCode(int32_t pictureType, int32_t mbType) {
  switch (pictureType) {
    case 1:
      if (mbType == 1) return vlc("1");
      if (mbType == (1 | 16)) return vlc("01");
      return {};
    case 2:
      switch (mbType) {
        case 8 | 2: return vlc("1");
        case 2: return vlc("01");
        case 8: return vlc("001");
        case 1: return vlc("0001 1");
        case 8 | 2 | 16: return vlc("0001 0");
        case 2 | 16: return vlc("0000 1");
        case 1 | 16: return vlc("0000 01");
        default: return {};
      }
    case 3:
      switch (mbType) {
        case 8 | 4: return vlc("10");
        case 8 | 4 | 2: return vlc("11");
        case 4: return vlc("010");
        case 4 | 2: return vlc("011");
        case 8: return vlc("0010");
        case 8 | 2: return vlc("0011");
        case 1: return vlc("0001 1");
        case 8 | 4 | 2 | 16: return vlc("0001 0");
        case 8 | 2 | 16: return vlc("0000 11");
        case 4 | 2 | 16: return vlc("0000 10");
        case 1 | 16: return vlc("0000 01");
        default: return {};
      }
    default:
      return {};
  }
}

const std::array<VlcCode, 64> kCodedBlockPattern = [] {
  struct Entry {
    int pattern;
    VlcCode code;
  };
  constexpr Entry entries[] = {
      {60, vlc("111")},        {4, vlc("1101")},        {8, vlc("1100")},        {16, vlc("1011")},
      {32, vlc("1010")},       {12, vlc("1001 1")},     {48, vlc("1001 0")},     {20, vlc("1000 1")},
      {40, vlc("1000 0")},     {28, vlc("0111 1")},     {44, vlc("0111 0")},     {52, vlc("0110 1")},
      {56, vlc("0110 0")},     {1, vlc("0101 1")},      {61, vlc("0101 0")},     {2, vlc("0100 1")},
      {62, vlc("0100 0")},     {24, vlc("0011 11")},    {36, vlc("0011 10")},    {3, vlc("0011 01")},
      {63, vlc("0011 00")},    {5, vlc("0010 111")},    {9, vlc("0010 110")},    {17, vlc("0010 101")},
      {33, vlc("0010 100")},   {6, vlc("0010 011")},    {10, vlc("0010 010")},   {18, vlc("0010 001")},
      {34, vlc("0010 000")},   {7, vlc("0001 1111")},   {11, vlc("0001 1110")},  {19, vlc("0001 1101")},
      {35, vlc("0001 1100")},  {13, vlc("0001 1011")},  {49, vlc("0001 1010")},  {21, vlc("0001 1001")},
      {41, vlc("0001 1000")},  {14, vlc("0001 0111")},  {50, vlc("0001 0110")},  {22, vlc("0001 0101")},
      {42, vlc("0001 0100")},  {15, vlc("0001 0011")},  {51, vlc("0001 0010")},  {23, vlc("0001 0001")},
      {43, vlc("0001 0000")},  {25, vlc("0000 1111")},  {37, vlc("0000 1110")},  {26, vlc("0000 1101")},
      {38, vlc("0000 1100")},  {29, vlc("0000 1011")},  {45, vlc("0000 1010")},  {53, vlc("0000 1001")},
      {57, vlc("0000 1000")},  {30, vlc("0000 0111")},  {46, vlc("0000 0110")},  {54, vlc("0000 0101")},
      {58, vlc("0000 0100")},  {31, vlc("0000 0011 1")}, {47, vlc("0000 0011 0")}, {55, vlc("0000 0010 1")},
      {59, vlc("0000 0010 0")}, {27, vlc("0000 0001 1")}, {39, vlc("0000 0001 0")}, {0, vlc("0000 0000 1")},
  };
  std::array<VlcCode, 64> table{};
  for (const Entry& e : entries) table[e.pattern] = e.code;
  return table;
}();

const std::array<VlcCode, 17> kMotionCode = {
    vlc("1"),           vlc("01"),          vlc("001"),         vlc("0001"),        vlc("0000 11"),
    vlc("0000 101"),    vlc("0000 100"),    vlc("0000 011"),    vlc("0000 0101 1"), vlc("0000 0101 0"),
    vlc("0000 0100 1"), vlc("0000 0100 01"), vlc("0000 0100 00"), vlc("0000 0011 11"), vlc("0000 0011 10"),
    vlc("0000 0011 01"), vlc("0000 0011 00"),
};

VlcCode dmvectorCode(int32_t value) {
  if (value == 0) return vlc("0");
  return value > 0 ? vlc("10") : vlc("11");
}

const std::array<VlcCode, 12> kDcSizeLuminance = {
    vlc("100"),     vlc("00"),       vlc("01"),         vlc("101"),         vlc("110"),         vlc("1110"),
    vlc("1111 0"),  vlc("1111 10"),  vlc("1111 110"),   vlc("1111 1110"),   vlc("1111 1111 0"), vlc("1111 1111 1"),
};
const std::array<VlcCode, 12> kDcSizeChrominance = {
    vlc("00"),      vlc("01"),       vlc("10"),         vlc("110"),         vlc("1110"),        vlc("1111 0"),
    vlc("1111 10"), vlc("1111 110"), vlc("1111 1110"),  vlc("1111 1111 0"), vlc("1111 1111 10"), vlc("1111 1111 11"),
};

const std::array<uint8_t, 64> kZigZagScan = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};
const std::array<uint8_t, 64> kAlternateScan = {
    0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49, 41, 33, 26, 18, 3,  11,
    4,  12, 19, 27, 34, 42, 50, 58, 35, 43, 51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44,
    52, 60, 37, 45, 53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63,
};

const std::array<uint8_t, 64> kDefaultIntraMatrix = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
    34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
    35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83,
};
const std::array<uint8_t, 64> kBuiltInNonIntraMatrix = {
    16, 17, 18, 19, 20, 21, 22, 23, 17, 18, 19, 20, 21, 22, 23, 24, 18, 19, 20, 21, 22, 23,
    24, 25, 19, 20, 21, 22, 23, 24, 26, 27, 20, 21, 22, 23, 25, 26, 27, 28, 21, 22, 23, 24,
    26, 27, 28, 30, 22, 23, 24, 26, 27, 28, 30, 31, 23, 24, 25, 27, 28, 30, 31, 33,
};

// The built-in matrix at half its slope, for the high-quality mode: finer steps at the high
// frequencies serve the squared error better.
const std::array<uint8_t, 64> kGentleNonIntraMatrix = {
    16, 17, 17, 18, 18, 19, 19, 20, 17, 17, 18, 18, 19, 19, 20, 20, 17, 18, 18, 19, 19, 20,
    20, 21, 18, 18, 19, 19, 20, 20, 21, 22, 18, 19, 19, 20, 21, 21, 22, 22, 19, 19, 20, 20,
    21, 22, 22, 23, 19, 20, 20, 21, 22, 22, 23, 24, 20, 20, 21, 22, 22, 23, 24, 25,
};

const std::array<int32_t, 32> kNonLinearQuantiserScale = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18,  20,  22,
    24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112,
};

int32_t nonLinearCodeOf(int32_t value) {
  // Upper end of the value range that maps to each code 1..31.
  static constexpr int32_t kUpperBound[32] = {0,  1,  2,  3,  4,  5,  6,  7,  9,  11, 13,  15,  17,  19,  21, 23,
                                              26, 29, 33, 37, 41, 45, 49, 53, 60, 67, 75, 83, 90, 100, 107, 112};
  value = std::clamp(value, 1, 112);
  int32_t code = 1;
  while (kUpperBound[code] < value) ++code;
  return code;
}

}  // namespace quorlane
