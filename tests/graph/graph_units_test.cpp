// The media graph's pure parts: the time correctors, the compressor registry and the progress
// arithmetic of the transcoder and Pellucor.
#include <gtest/gtest.h>

#include <vector>

#include "engine/graph/progress_percent.h"
#include "pellucor/quicktime_converter.h"
#include "platform/mediagraph/compressor_registry.h"
#include "platform/mediagraph/time_corrector.h"

namespace quorlane::test {
namespace {

using platform::mediagraph::AudioTimeCorrector;
using platform::mediagraph::VideoTimeCorrector;

struct VideoCase {
  const char* name;
  std::vector<int64_t> arrivals;  // the slot each picture starts in
  int64_t endSlot;
  std::vector<int64_t> writes;    // how often each picture is written
};

// Each picture's count is known only when the next one arrives or at finish, so writes[k] is
// returned by picture k+1's arrival or, for the last picture, by finish. In the last case,
// {0,3,1,4}: the arrival at 3 writes the picture from 0 three times (slots 0 to 2). The arrival at
// 1 lies behind slot 3, so the held picture from 3 gets 0 and the one from 1 takes slot 3. Finish
// at 5 writes the picture from 4 once.
TEST(VideoTimeCorrector, RepeatsAndDropsOnTheTimeline) {
  const std::vector<VideoCase> cases = {
      {"constant rate", {0, 1, 2, 3}, 4, {1, 1, 1, 1}},
      {"gap repeats the picture before it", {0, 1, 4, 5}, 6, {1, 3, 1, 1}},
      {"two pictures in one slot: the first is dropped", {0, 1, 1, 2}, 3, {1, 0, 1, 1}},
      {"late first picture fills from the origin", {2, 3}, 4, {3, 1}},
      {"end beyond the last picture repeats it", {0, 1}, 5, {1, 4}},
      {"end before the last picture still writes it once", {0, 5}, 3, {5, 1}},
      {"a picture behind the written slots replaces the held one", {0, 3, 1, 4}, 5, {3, 0, 1, 1}},
  };
  for (const VideoCase& c : cases) {
    SCOPED_TRACE(c.name);
    VideoTimeCorrector corrector;
    std::vector<int64_t> writes;
    for (size_t i = 0; i < c.arrivals.size(); ++i) {
      const int64_t count = corrector.arrive(c.arrivals[i]);
      if (i == 0) {
        EXPECT_EQ(count, 0);  // the first picture is only held
      } else {
        writes.push_back(count);
      }
    }
    // The last picture's count comes only from finish. For example, {0,5} with end 3 still writes
    // it once, so slotsWritten becomes 6, past the end slot.
    writes.push_back(corrector.finish(c.endSlot));
    EXPECT_EQ(writes, c.writes);
    // slotsWritten must equal the sum of every count handed out, dropped pictures' zeros included.
    int64_t total = 0;
    for (const int64_t w : writes) total += w;
    EXPECT_EQ(corrector.slotsWritten(), total);
  }
}

// With no picture held, finish has nothing to repeat, whatever the end slot.
TEST(VideoTimeCorrector, NothingArrivedWritesNothing) {
  VideoTimeCorrector corrector;
  EXPECT_EQ(corrector.finish(10), 0);
  EXPECT_EQ(corrector.slotsWritten(), 0);
}

// silence is the number of zero samples written before the block, and skip is the number of the
// block's leading samples that are dropped.
struct AudioCase {
  const char* name;
  int64_t start;
  int64_t count;
  int64_t silence;
  int64_t skip;
};

// Traced from 1000 written: a block at 1300 leaves a gap of 300, so 300 silent samples come first
// and 1800 are written. A block at 800 overlaps by 200, so 200 are skipped and 1300 are written. A
// block at 200 lies wholly inside, so all 500 are skipped. An offset of ±10 counts as in step, so
// nothing is added or cut.
TEST(AudioTimeCorrector, FillsGapsAndTrimsOverlaps) {
  // Each case follows 1000 samples already written from 0; tolerance 10 samples.
  const std::vector<AudioCase> cases = {
      {"in step", 1000, 500, 0, 0},
      {"late within the tolerance", 1010, 500, 0, 0},
      {"early within the tolerance", 990, 500, 0, 0},
      {"gap: silence first", 1300, 500, 300, 0},
      {"overlap: front trimmed", 800, 500, 0, 200},
      {"whole block inside what was written", 200, 500, 0, 500},
  };
  for (const AudioCase& c : cases) {
    SCOPED_TRACE(c.name);
    AudioTimeCorrector corrector(10);
    // The first block starts at the origin, so it needs no silence and sets the position to 1000.
    ASSERT_EQ(corrector.place(0, 1000).silence, 0);
    const AudioTimeCorrector::Placement placement = corrector.place(c.start, c.count);
    EXPECT_EQ(placement.silence, c.silence);
    EXPECT_EQ(placement.skip, c.skip);
    EXPECT_EQ(corrector.samplesWritten(), 1000 + c.silence + c.count - c.skip);
  }
}

// The origin is sample 0, not the first block's start, so a first block at 4800 is preceded by
// 4800 silent samples.
TEST(AudioTimeCorrector, LateFirstBlockStartsWithSilence) {
  AudioTimeCorrector corrector(10);
  EXPECT_EQ(corrector.place(4800, 1024).silence, 4800);
  EXPECT_EQ(corrector.samplesWritten(), 4800 + 1024);
}

// Handlers must match exactly in length (IV5 and IV500 fail) but not in case. Audio compressors
// are found by their WAVE format tag: 1 gives 16-bit PCM and 85 gives MP3.
TEST(CompressorRegistry, FindsByHandlerIgnoringCaseAndByFormatTag) {
  for (const char* handler : {"IV50", "iv50", "Iv50"}) {
    const auto found = platform::mediagraph::findVideoCompressor(handler);
    ASSERT_TRUE(found) << handler;
    EXPECT_EQ(found->encoder->id, AV_CODEC_ID_MJPEG);
    EXPECT_EQ(found->streamTag, MKTAG('M', 'J', 'P', 'G'));
  }
  for (const char* handler : {"Divx", "DIVX", "divx"}) {
    const auto found = platform::mediagraph::findVideoCompressor(handler);
    ASSERT_TRUE(found) << handler;
    EXPECT_EQ(found->encoder->id, AV_CODEC_ID_MPEG4);
    EXPECT_EQ(found->streamTag, MKTAG('D', 'I', 'V', 'X'));
  }
  for (const char* handler : {"", "IV5", "IV500", "XVID", "H264"}) {
    EXPECT_FALSE(platform::mediagraph::findVideoCompressor(handler)) << handler;
  }
  const auto pcm = platform::mediagraph::findAudioCompressor(1);
  ASSERT_TRUE(pcm);
  EXPECT_EQ(pcm->encoder->id, AV_CODEC_ID_PCM_S16LE);
  const auto mp3 = platform::mediagraph::findAudioCompressor(85);
  ASSERT_TRUE(mp3);
  EXPECT_EQ(mp3->encoder->id, AV_CODEC_ID_MP3);
  // 0x55 + 1 is the neighbour of the MP3 tag, which shows the match is exact.
  for (const int32_t tag : {0, 2, 80, 0x55 + 1, -1}) EXPECT_FALSE(platform::mediagraph::findAudioCompressor(tag)) << tag;
}

// The percentage is rounded down (9 of 1000 gives 0, 505 gives 50) and held at 99 at or beyond the
// duration. A negative position or a duration of zero or less gives 0. Positions past 32 bits
// still give 50.
TEST(TranscoderProgress, NeverReachesOneHundredBeforeCompletion) {
  struct Case {
    int64_t position;
    int64_t duration;
    int32_t percent;
  };
  const std::vector<Case> cases = {
      {0, 1000, 0},     {9, 1000, 0},     {10, 1000, 1},    {505, 1000, 50}, {999, 1000, 99},
      {1000, 1000, 99}, {1500, 1000, 99}, {-5, 1000, 0},    {500, 0, 0},     {500, -1, 0},
      {2'000'000'000'000, 4'000'000'000'000, 50},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(progressPercent(c.position, c.duration), c.percent) << c.position << " of " << c.duration;
  }
}

// The value is in ten-thousandths: 1 of 1000 gives 10. It is capped at 9999 until the end, and a
// zero duration gives 0.
TEST(PellucorProgress, HundredthsStayBelowCompletion) {
  EXPECT_EQ(pellucor::progressHundredths(0, 1000), 0);
  EXPECT_EQ(pellucor::progressHundredths(1, 1000), 10);
  EXPECT_EQ(pellucor::progressHundredths(999, 1000), 9990);
  EXPECT_EQ(pellucor::progressHundredths(1000, 1000), 9999);
  EXPECT_EQ(pellucor::progressHundredths(5000, 1000), 9999);
  EXPECT_EQ(pellucor::progressHundredths(500, 0), 0);
}

}  // namespace
}  // namespace quorlane::test
