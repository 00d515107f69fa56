/*
 * Checks how packed bitmaps (header, colour table, pixel rows) are turned into 32-bit pictures
 * that are stored bottom row first with a zero fourth byte. makeBitmap lays out the packed bytes
 * using platform::BitmapInfoHeader and platform::bitmapStride. convert runs convertBitmapToRgb32
 * into a zeroed buffer, runs it again into a buffer filled with 0xAA when conversionCoversPicture
 * claims full coverage, and also compares rgb32PixelsOf's in-place pixels when they are offered.
 * The cases cover each bit depth, row order, size mismatches, the covering and in-place
 * predicates, and compressed input.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "engine/source/bitmap_to_rgb32.h"

namespace quorlane {
namespace {

using Pixel = std::array<uint8_t, 4>;  // blue, green, red, 0

// A packed bitmap: header, colour table and rows (bottom row first unless topDown).
std::vector<uint8_t> makeBitmap(int32_t width, int32_t height, uint16_t bits, const std::vector<Pixel>& palette,
                                const std::vector<std::vector<uint8_t>>& rows, bool topDown = false,
                                uint32_t colorsUsed = 0) {
  // Value-initialisation leaves every unset field zero, so compression is 0 unless a test
  // overwrites it after building.
  platform::BitmapInfoHeader header{};
  header.size = sizeof header;
  header.width = width;
  // A negative height marks rows stored top row first; rows are still appended in the order given,
  // so with topDown the first row given is the top one.
  header.height = topDown ? -height : height;
  header.planes = 1;
  header.bitCount = bits;
  // 0 leaves the table size to the bit depth; a nonzero count lets a case give a table shorter
  // than the depth allows.
  header.colorsUsed = colorsUsed;
  std::vector<uint8_t> bytes(sizeof header);
  std::memcpy(bytes.data(), &header, sizeof header);
  // Each entry is 4 bytes (blue, green, red, 0) placed straight after the header, so the rows
  // start at sizeof header + 4 * palette.size().
  for (const Pixel& p : palette) bytes.insert(bytes.end(), p.begin(), p.end());
  // Each row is padded with zeros to this stride, and resize would cut a longer row; with no rows
  // the buffer is header and table only, which the predicate tests never read past.
  const auto stride = static_cast<size_t>(platform::bitmapStride(width, bits));
  for (const auto& row : rows) {
    std::vector<uint8_t> padded(row);
    padded.resize(stride, 0);
    bytes.insert(bytes.end(), padded.begin(), padded.end());
  }
  return bytes;
}

// Converts into a cleared picture; where the conversion is said to cover the picture, also into
// one that was not cleared, which must come out the same.
std::vector<Pixel> convert(const std::vector<uint8_t>& bitmap, int32_t width, int32_t height) {
  // Only the header is handed to the converter, so the table and rows are found from the header's
  // own address inside this buffer.
  const auto& header = *reinterpret_cast<const platform::BitmapInfoHeader*>(bitmap.data());
  // Zero-filled, so any pixel the conversion leaves untouched reads as kBlack.
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4, 0);
  convertBitmapToRgb32(header, Rgb32Picture{out.data(), width, height});
  // 0xAA in every byte exposes any pixel or fourth byte skipped by a conversion that claims to
  // cover the picture.
  std::vector<uint8_t> uncleared(out.size(), 0xAA);
  if (conversionCoversPicture(header, Rgb32Picture{uncleared.data(), width, height})) {
    convertBitmapToRgb32(header, Rgb32Picture{uncleared.data(), width, height});
    EXPECT_EQ(uncleared, out);
  }
  // A non-null pointer must hold exactly the converted bytes, fourth bytes included.
  if (const uint8_t* inPlace = rgb32PixelsOf(header, width, height))
    EXPECT_EQ(std::vector<uint8_t>(inPlace, inPlace + out.size()), out) << "the bitmap's own pixels";
  // Copied as whole Pixels in storage order, bottom row first, to compare against the cases.
  std::vector<Pixel> pixels(static_cast<size_t>(width) * height);
  std::memcpy(pixels.data(), out.data(), out.size());
  return pixels;
}

// kGrey's three distinct channel values would show a swap of blue and red.
const Pixel kBlack{0, 0, 0, 0};
const Pixel kRed{0, 0, 255, 0};
const Pixel kGreen{0, 255, 0, 0};
const Pixel kBlue{255, 0, 0, 0};
const Pixel kGrey{10, 20, 30, 0};

// One conversion: the packed bitmap, the picture size it is converted into, and the expected
// pixels.
struct ConversionCase {
  const char* name;
  std::vector<uint8_t> bitmap;
  int32_t width;
  int32_t height;
  std::vector<Pixel> expected;  // bottom row first
};

TEST(BitmapToRgb32, EveryDepthThroughItsTable) {
  // A 4-entry palette padded to the depth's table size where the header gives no count.
  std::vector<Pixel> palette2 = {kRed, kBlue};
  // Only entries 1 and 14 differ from black, so an index read from the wrong nibble lands on
  // black.
  std::vector<Pixel> palette16(16, kBlack);
  palette16[1] = kRed;
  palette16[14] = kGreen;
  std::vector<Pixel> palette256(256, kBlack);
  palette256[3] = kGrey;
  palette256[200] = kBlue;

  // Worked examples: for 1 bit, byte 0 is 10100000, so x=0 and x=2 read 1 (kBlue) and x=1 and
  // x=3..7 read 0 (kRed), while x=8 is bit 7 of byte 1, giving kBlue. For 4 bits, 0x1E gives
  // indices 1 and 14, and 0x10 gives 1 for x=2. For 16 bits the bytes are little-endian, so 11111
  // widens to 0xF8 and 10000 to 0x80, with the low bits zero.
  const std::vector<ConversionCase> cases = {
      {"1 bit: bit 7 - x mod 8 of byte x / 8", makeBitmap(9, 1, 1, palette2, {{0b10100000, 0b10000000}}), 9, 1,
       {kBlue, kRed, kBlue, kRed, kRed, kRed, kRed, kRed, kBlue}},
      {"4 bits: high nibble first", makeBitmap(3, 1, 4, palette16, {{0x1E, 0x10}}), 3, 1, {kRed, kGreen, kRed}},
      {"8 bits", makeBitmap(2, 2, 8, palette256, {{3, 200}, {200, 3}}), 2, 2, {kGrey, kBlue, kBlue, kGrey}},
      {"8 bits, colour count from the header; indices past it stay black",
       makeBitmap(2, 1, 8, {kGreen, kRed}, {{1, 2}}, false, 2), 2, 1, {kRed, kBlack}},
      // v = 0 rrrrr ggggg bbbbb: 0x7C00 red, 0x03E0 green, 0x001F blue, 0x4210 = 10000 10000 10000
      {"16 bits 5-5-5", makeBitmap(4, 1, 16, {}, {{0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0x10, 0x42}}), 4, 1,
       {Pixel{0, 0, 0xF8, 0}, Pixel{0, 0xF8, 0, 0}, Pixel{0xF8, 0, 0, 0}, Pixel{0x80, 0x80, 0x80, 0}}},
      {"24 bits copied", makeBitmap(2, 1, 24, {}, {{1, 2, 3, 4, 5, 6}}), 2, 1, {Pixel{1, 2, 3, 0}, Pixel{4, 5, 6, 0}}},
      {"32 bits copied", makeBitmap(1, 2, 32, {}, {{9, 8, 7, 0}, {6, 5, 4, 0}}), 1, 2,
       {Pixel{9, 8, 7, 0}, Pixel{6, 5, 4, 0}}},
      {"top-down rows come out bottom row first", makeBitmap(1, 2, 24, {}, {{1, 1, 1}, {2, 2, 2}}, true), 1, 2,
       {Pixel{2, 2, 2, 0}, Pixel{1, 1, 1, 0}}},
      {"a larger bitmap fills the picture's bottom-left part", makeBitmap(3, 2, 24, {}, {{1, 1, 1, 2, 2, 2, 3, 3, 3},
                                                                                         {4, 4, 4, 5, 5, 5, 6, 6, 6}}),
       2, 1, {Pixel{1, 1, 1, 0}, Pixel{2, 2, 2, 0}}},
      {"a smaller bitmap leaves the rest black", makeBitmap(1, 1, 24, {}, {{7, 7, 7}}), 2, 2,
       {Pixel{7, 7, 7, 0}, kBlack, kBlack, kBlack}},
  };
  // The case name is streamed into the failure message, since one loop line reports for every
  // case.
  for (const ConversionCase& c : cases) EXPECT_EQ(convert(c.bitmap, c.width, c.height), c.expected) << c.name;
}

// The predicate reads only the header, so bitmaps without rows are enough; of these cases only the
// uncompressed 32-bit 2x2 ones, in either row order, should report true.
TEST(BitmapToRgb32, OnlyA32BitBitmapOfThePicturesSizeCoversIt) {
  std::vector<uint8_t> compressed = makeBitmap(2, 2, 32, {}, {});
  // A nonzero compression field marks the bitmap as compressed; these bitmaps have no rows to
  // read.
  reinterpret_cast<platform::BitmapInfoHeader*>(compressed.data())->compression = 0x47504A4D;  // "MJPG"
  const struct {
    const char* name;
    std::vector<uint8_t> bitmap;
    bool covers;
  } cases[] = {
      {"32 bits", makeBitmap(2, 2, 32, {}, {}), true},
      {"32 bits top-down", makeBitmap(2, 2, 32, {}, {}, true), true},
      {"24 bits", makeBitmap(2, 2, 24, {}, {}), false},
      {"32 bits, narrower", makeBitmap(1, 2, 32, {}, {}), false},
      {"32 bits, lower", makeBitmap(2, 1, 32, {}, {}), false},
      {"32 bits, compressed", compressed, false},
  };
  // Only the 2x2 size of this picture matters here; the buffer is never filled.
  std::vector<uint8_t> picture(2 * 2 * 4);
  for (const auto& c : cases) {
    EXPECT_EQ(conversionCoversPicture(*reinterpret_cast<const platform::BitmapInfoHeader*>(c.bitmap.data()),
                                      Rgb32Picture{picture.data(), 2, 2}),
              c.covers)
        << c.name;
  }
}

// Unlike covering, in-place use also rejects top-down rows, because the returned pointer is read
// as the picture itself. It must point just past the header and any table, e.g. header + 8 for two
// 4-byte entries.
TEST(BitmapToRgb32, OnlyA32BitBitmapOfThePicturesSizeBottomRowFirstIsUsedInPlace) {
  std::vector<uint8_t> compressed = makeBitmap(2, 2, 32, {}, {});
  reinterpret_cast<platform::BitmapInfoHeader*>(compressed.data())->compression = 0x47504A4D;  // "MJPG"
  const size_t header = sizeof(platform::BitmapInfoHeader);
  const struct {
    const char* name;
    std::vector<uint8_t> bitmap;
    bool inPlace;
    size_t pixelsAt;
  } cases[] = {
      {"32 bits", makeBitmap(2, 2, 32, {}, {}), true, header},
      {"32 bits after a colour table", makeBitmap(2, 2, 32, {kRed, kGreen}, {}, false, 2), true, header + 8},
      {"32 bits top-down", makeBitmap(2, 2, 32, {}, {}, true), false, 0},
      {"24 bits", makeBitmap(2, 2, 24, {}, {}), false, 0},
      {"32 bits, narrower", makeBitmap(1, 2, 32, {}, {}), false, 0},
      {"32 bits, lower", makeBitmap(2, 1, 32, {}, {}), false, 0},
      {"32 bits, compressed", compressed, false, 0},
  };
  for (const auto& c : cases) {
    const uint8_t* pixels = rgb32PixelsOf(*reinterpret_cast<const platform::BitmapInfoHeader*>(c.bitmap.data()), 2, 2);
    // A refusal must be exactly nullptr.
    EXPECT_EQ(pixels, c.inPlace ? c.bitmap.data() + c.pixelsAt : nullptr) << c.name;
  }
}

// Compressed pixels are not converted: the zeroed output stays black, and because the covering
// check is false for compressed input, convert skips its second pass.
TEST(BitmapToRgb32, CompressedBitmapStaysBlack) {
  std::vector<uint8_t> bitmap = makeBitmap(2, 1, 24, {}, {{1, 2, 3, 4, 5, 6}});
  reinterpret_cast<platform::BitmapInfoHeader*>(bitmap.data())->compression = 0x47504A4D;  // "MJPG"
  EXPECT_EQ(convert(bitmap, 2, 1), (std::vector<Pixel>{kBlack, kBlack}));
}

}  // namespace
}  // namespace quorlane
