#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/job/bit_reader.h"
#include "engine/job/bit_writer.h"
#include "tests/support/test_support.h"

namespace quorlane {
namespace {

// Collects the texts a component hands to its diagnostic sink.
struct CollectedMessages {
  std::vector<std::string> texts;
  DiagnosticSink sink{[](intptr_t context, const char* text) {
                        reinterpret_cast<CollectedMessages*>(context)->texts.emplace_back(text);
                      },
                      reinterpret_cast<intptr_t>(this)};
};

class BitstreamTest : public ::testing::Test {
 protected:
  std::vector<uint8_t> writeWith(const std::function<void(BitWriter&)>& body) {
    const std::string path = dir.file("out.bin");
    BitWriter writer;
    EXPECT_TRUE(writer.open(path));
    body(writer);
    writer.close();
    return test::readFileBytes(path);
  }
  test::TempDir dir;
};

TEST_F(BitstreamTest, BitsPaddedToAByte) {
  double count = 0;
  const auto bytes = writeWith([&](BitWriter& w) {
    w.writeBit(1);
    w.writeBit(0);
    w.writeBit(1);
    w.padToByte();
    w.padToByte();  // at a boundary: nothing
    count = w.bitCount();
  });
  EXPECT_EQ(bytes, std::vector<uint8_t>{0xA0});
  EXPECT_EQ(count, 8);
}

TEST_F(BitstreamTest, ThirtyTwoBitWritesAndUnalignedFields) {
  const auto bytes = writeWith([](BitWriter& w) {
    w.writeBits(0x000001B3, 32);
    w.writeBits(0xFFFFFFFF, 0);   // nothing
    w.writeBits(0xFFFFFFFF, -3);  // nothing
    w.writeBits(0x5, 3);
    w.writeBits(0xDEADBEEF, 32);
    w.writeBits(0x1F, 5);
  });
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x00, 0x00, 0x01, 0xB3, 0xBB, 0xD5, 0xB7, 0xDD, 0xFF}));
}

TEST_F(BitstreamTest, PendingBitsWithoutPadAreDropped) {
  const auto bytes = writeWith([](BitWriter& w) {
    w.writeBits(0xAB, 8);
    w.writeBits(0x1F, 5);
  });
  EXPECT_EQ(bytes, std::vector<uint8_t>{0xAB});
}

TEST_F(BitstreamTest, WriterOpenFailureIsReported) {
  CollectedMessages messages;
  BitWriter writer(messages.sink);
  const std::string path = dir.file("missing/folder/out.bin");
  EXPECT_FALSE(writer.open(path));
  // The dialog's text, then the cause.
  EXPECT_EQ(messages.texts, (std::vector<std::string>{"Unable to open file " + path + " for writing.",
                                                      path + ": No such file or directory"}));
  writer.writeBits(7, 3);  // harmless on a writer that never opened
  writer.close();
}

TEST_F(BitstreamTest, WriteFailureNamesItsCauseOnce) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "/dev/full is needed";
  CollectedMessages messages;
  BitWriter writer(messages.sink);
  ASSERT_TRUE(writer.open("/dev/full"));
  for (int i = 0; i < 3 * 262'144; ++i) writer.writeBits(0x5A, 8);
  EXPECT_TRUE(writer.writeFailed());
  writer.close();
  EXPECT_EQ(messages.texts, std::vector<std::string>{"/dev/full: No space left on device"});
}

TEST_F(BitstreamTest, ReaderRefusesMissingAndEmptyFiles) {
  CollectedMessages messages;
  const std::string missing = dir.file("none.bin");
  const std::string empty = dir.file("empty.bin");
  test::writeFileBytes(empty, {});
  BitReader reader(messages.sink);
  EXPECT_FALSE(reader.open(missing));
  EXPECT_FALSE(reader.open(empty));
  reader.close();
  reader.close();
  EXPECT_EQ(messages.texts, (std::vector<std::string>{"Unable to open file " + missing + " for reading.",
                                                      missing + ": No such file or directory",
                                                      "Unable to read from file " + empty + "."}));
}

TEST_F(BitstreamTest, FileOfExactlyOneBufferEndsAtItsLastByte) {
  std::vector<uint8_t> data(kBitstreamBufferSize);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
  const std::string path = dir.file("block.bin");
  test::writeFileBytes(path, data);
  BitReader reader;
  ASSERT_TRUE(reader.open(path));
  uint32_t value = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    ASSERT_FALSE(reader.atEnd()) << i;
    ASSERT_TRUE(reader.readBits(value, 8));
    ASSERT_EQ(value, data[i]);
  }
  EXPECT_TRUE(reader.atEnd());
  value = 12345;
  EXPECT_FALSE(reader.readBits(value, 8));
  EXPECT_FALSE(reader.readBit(value));
  EXPECT_EQ(value, 12345u);
  EXPECT_EQ(reader.bitCount(), 8.0 * kBitstreamBufferSize);
}

TEST_F(BitstreamTest, BytePathEqualsBitPath) {
  std::mt19937 random(7);
  std::vector<uint8_t> data(kBitstreamBufferSize + 1000);
  for (auto& byte : data) byte = static_cast<uint8_t>(random());
  const std::string path = dir.file("random.bin");
  test::writeFileBytes(path, data);

  BitReader fields;
  BitReader bits;
  ASSERT_TRUE(fields.open(path));
  ASSERT_TRUE(bits.open(path));
  const int widths[] = {16, 12, 0, 8, 1, 32, 3, 24, 7, 5, 31};
  for (int step = 0;; ++step) {
    const int n = widths[step % std::size(widths)];
    uint32_t fromField = 0;
    uint32_t fromBits = 0;
    const bool gotField = fields.readBits(fromField, n);
    bool gotBits = true;
    for (int i = 0; i < n && gotBits; ++i) {
      uint32_t bit = 0;
      gotBits = bits.readBit(bit);
      fromBits = (fromBits << 1) | bit;
    }
    ASSERT_EQ(gotField, gotBits) << step;
    if (!gotField) break;
    ASSERT_EQ(fromField, fromBits) << step;
    ASSERT_EQ(fields.bitCount(), bits.bitCount());
  }
  EXPECT_TRUE(fields.atEnd());
}

TEST_F(BitstreamTest, ZeroBitReadSucceedsWithZero) {
  const std::string path = dir.file("one.bin");
  test::writeFileBytes(path, {0xFF});
  BitReader reader;
  ASSERT_TRUE(reader.open(path));
  uint32_t value = 99;
  EXPECT_TRUE(reader.readBits(value, 0));
  EXPECT_EQ(value, 0u);
}

TEST_F(BitstreamTest, SyncWordIsFoundOnlyOnByteBoundaries) {
  // The word at byte offset 6, and a copy shifted by 4 bits at bytes 1..5 that must be ignored.
  const std::vector<uint8_t> data = {0x12, 0x00, 0x00, 0x00, 0x1B, 0x30, 0x00, 0x00, 0x01, 0xB3, 0x99};
  const std::string path = dir.file("sync.bin");
  test::writeFileBytes(path, data);
  BitReader reader;
  ASSERT_TRUE(reader.open(path));
  uint32_t value = 0;
  ASSERT_TRUE(reader.readBits(value, 3));
  ASSERT_TRUE(reader.findSyncWord(0x000001B3, 32));
  EXPECT_EQ(reader.bitCount(), 80.0);
  ASSERT_TRUE(reader.readBits(value, 8));
  EXPECT_EQ(value, 0x99u);
  EXPECT_FALSE(reader.findSyncWord(0x000001B3, 32));

  // Lone and partial words ending in the word's last byte come first.
  struct Search {
    std::vector<uint8_t> data;
    uint32_t word;
    int bits;
    double end;
  };
  for (const Search& search :
       {Search{{0xB3, 0x01, 0xB3, 0x00, 0x01, 0xB3, 0x00, 0x00, 0x01, 0xB3, 0x77}, 0x000001B3, 32, 80.0},
        Search{{0x01, 0x00, 0x01, 0x02, 0x00, 0x00, 0x01, 0x55}, 0x000001, 24, 56.0},
        Search{{0x0B, 0x0B, 0x77, 0x00}, 0x0B77, 16, 24.0}}) {
    test::writeFileBytes(path, search.data);
    BitReader partial;
    ASSERT_TRUE(partial.open(path));
    ASSERT_TRUE(partial.findSyncWord(search.word, search.bits));
    EXPECT_EQ(partial.bitCount(), search.end);
  }

  BitReader shifted;
  test::writeFileBytes(path, {0x00, 0x00, 0x00, 0x1B, 0x30});
  ASSERT_TRUE(shifted.open(path));
  EXPECT_FALSE(shifted.findSyncWord(0x000001B3, 32));

  // Words that straddle the end of the reader's buffer, or end on its last byte.
  for (const size_t start : {kBitstreamBufferSize - 3, kBitstreamBufferSize - 4, kBitstreamBufferSize - 1}) {
    SCOPED_TRACE(start);
    std::vector<uint8_t> big(kBitstreamBufferSize + 16, 0xFF);
    big[start] = 0x00;
    big[start + 1] = 0x00;
    big[start + 2] = 0x01;
    big[start + 3] = 0xB3;
    big[start + 4] = 0x42;
    test::writeFileBytes(path, big);
    BitReader across;
    ASSERT_TRUE(across.open(path));
    ASSERT_TRUE(across.findSyncWord(0x000001B3, 32));
    EXPECT_EQ(across.bitCount(), 8.0 * static_cast<double>(start + 4));
    ASSERT_TRUE(across.readBits(value, 8));
    EXPECT_EQ(value, 0x42u);
  }
}

TEST_F(BitstreamTest, RewindAcrossSeveralFlushesLeavesNoStaleTail) {
  const std::string path = dir.file("redo.bin");
  SaveArea area;
  BitWriterState saved;
  BitWriter writer;
  ASSERT_TRUE(writer.open(path));
  for (int i = 0; i < 100000; ++i) writer.writeBits(0x11, 8);  // before the save point
  writer.writeBits(0x5, 3);                                      // a partly filled byte
  writer.markSavePoint(area, saved);
  const double countAtSave = writer.bitCount();
  for (int i = 0; i < 3 * kBitstreamBufferSize; ++i) writer.writeBits(0xEE, 8);  // discarded
  writer.returnToSavePoint(area, saved);
  EXPECT_EQ(writer.bitCount(), countAtSave);
  writer.writeBits(0x1F, 5);
  for (int i = 0; i < 1000; ++i) writer.writeBits(0x22, 8);
  writer.padToByte();
  EXPECT_FALSE(writer.writeFailed());
  writer.close();

  std::vector<uint8_t> expected(100000, 0x11);
  expected.push_back(0xBF);
  expected.insert(expected.end(), 1000, 0x22);
  EXPECT_EQ(test::readFileBytes(path), expected);
}

TEST_F(BitstreamTest, RewindMayBeRepeatedForOneSavePoint) {
  const std::string path = dir.file("twice.bin");
  SaveArea area;
  BitWriterState saved;
  BitWriter writer;
  ASSERT_TRUE(writer.open(path));
  writer.writeBits(0xAA, 8);
  writer.markSavePoint(area, saved);
  for (int attempt = 0; attempt < 3; ++attempt) {
    for (int i = 0; i < kBitstreamBufferSize + 10; ++i) writer.writeBits(attempt, 8);
    writer.returnToSavePoint(area, saved);
  }
  writer.writeBits(0xBB, 8);
  writer.close();
  EXPECT_EQ(test::readFileBytes(path), (std::vector<uint8_t>{0xAA, 0xBB}));
}

}  // namespace
}  // namespace quorlane
