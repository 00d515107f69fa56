#include <gtest/gtest.h>

#include "engine/mux/scan_offsets.h"

namespace quorlane {
namespace {

TEST(ScanOffsetsTest, SectorAddressesAreMinutesSecondsAndSectorsInBcd) {
  struct Case {
    uint32_t pack;
    SectorAddress address;
  };
  const Case cases[] = {
      {0, {0x00, 0x80, 0x80}},      {74, {0x00, 0x80, 0xF4}},     {75, {0x00, 0x81, 0x80}},
      {4499, {0x00, 0xD9, 0xF4}},   {4500, {0x01, 0x80, 0x80}},   {123456, {0x27, 0xA6, 0x86}},
  };
  for (const Case& c : cases) EXPECT_EQ(sectorAddressOf(c.pack), c.address) << c.pack;
}

TEST(ScanOffsetsTest, ScanDistanceCoversAboutSevenSeconds) {
  struct Case {
    uint32_t pictures;
    uint32_t groups;
    uint32_t rateCode;
    uint32_t pulldown;
    uint32_t distance;
  };
  const Case cases[] = {
      {24, 2, 3, 0, 15},    // 25 pictures/s, groups of 12: ceil(175 / 12)
      {450, 30, 3, 0, 12},  // groups of 15
      {150, 10, 4, 0, 14},  // 29.97 pictures/s: ceil(209.79 / 15)
      {120, 10, 4, 1, 14},  // film with pulldown: ceil(168 / 12)
      {100, 9, 3, 0, 16},   // groups of 11.1 round to 11
  };
  for (const Case& c : cases) {
    VideoStreamInfo video;
    video.pictures = c.pictures;
    video.groups = c.groups;
    video.pictureRateCode = c.rateCode;
    video.pulldown = c.pulldown;
    EXPECT_EQ(scanDistance(video), c.distance) << c.pictures << "/" << c.groups;
  }
}

TEST(ScanOffsetsTest, LinksStopAtTheEndsOfTheStream) {
  struct Case {
    uint32_t k;
    std::optional<uint32_t> previous;
    std::optional<uint32_t> next;
    uint32_t backward;
    uint32_t forward;
  };
  // 100 I pictures, 15 apart.
  const Case cases[] = {
      {0, std::nullopt, 1, 0, 15},  {3, 2, 4, 0, 18},    {14, 13, 15, 0, 29},  {20, 19, 21, 5, 35},
      {83, 82, 84, 68, 98},         {84, 83, 85, 69, 99}, {99, 98, std::nullopt, 84, 99},
  };
  for (const Case& c : cases) {
    const ScanLinks links = scanLinksOf(c.k, 100, 15);
    EXPECT_EQ(links.previous, c.previous) << c.k;
    EXPECT_EQ(links.next, c.next) << c.k;
    EXPECT_EQ(links.backward, c.backward) << c.k;
    EXPECT_EQ(links.forward, c.forward) << c.k;
  }
}

}  // namespace
}  // namespace quorlane
