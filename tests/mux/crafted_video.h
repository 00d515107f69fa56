#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace quorlane::test {

// Small MPEG-1/MPEG-2 video elementary streams with chosen pictures, for the scanner's and the
// multiplexer's edge cases. Picture data is one slice of filler bytes.
struct CraftedPicture {
  int type = 1;  // 1 I, 2 P, 3 B
  int temporalReference = 0;
  size_t sliceBytes = 200;
  bool repeatFirstField = false;
  bool scanInformation = false;  // already carries the SuperVCD scan-information block
  bool otherUserData = false;    // carries some other user data before its slice
};

struct CraftedStream {
  bool mpeg2 = false;
  int width = 352;
  int height = 288;
  int rateCode = 3;
  uint32_t bitRateField = 2875;
  std::vector<std::vector<CraftedPicture>> groups;
  bool sequenceHeaderEveryGroup = true;
  bool sequenceEnd = true;
};

// Pictures of one group in coding order for M = 3: I2 B0 B1 P5 B3 B4 ...
std::vector<CraftedPicture> ibbpGroup(int pictures, size_t sliceBytes = 200);

std::vector<uint8_t> craftVideoStream(const CraftedStream& stream);

}  // namespace quorlane::test
