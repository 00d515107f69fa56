// The job option "fit to the target" through the engine's exports: inputs that already fit a
// preset give the same bytes with and without it, inputs that do not are fitted, and containers
// beyond AVI are taken only with it.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "tests/api/engine_library.h"
#include "tests/mux/mux_test_support.h"
#include "tests/support/ffmpeg_inputs.h"

namespace quorlane::test {
namespace {

class FitOptions : public EngineLibraryFixture {
 protected:
  void SetUp() override {
    EngineLibraryFixture::SetUp();
    if (!haveTool("ffmpeg") || !haveTool("ffprobe")) GTEST_SKIP() << "ffmpeg makes the inputs";
    setOptions = reinterpret_cast<QuorlaneSetJobOptionsFunction>(symbol(QUORLANE_EXPORT_JOB_OPTIONS));
    ASSERT_NE(setOptions, nullptr);
  }
  void TearDown() override {
    if (setOptions != nullptr) setFit(false);
  }

  void setFit(bool fit) {
    const QuorlaneJobOptions options{sizeof(QuorlaneJobOptions), fit ? 1 : 0, 0};
    ASSERT_EQ(setOptions(&options), 1);
  }

  // Runs one conversion as the conversion dialog does; false when it does not start or fails.
  bool convert(const std::string& input, const std::string& output, TargetFormat target, bool pal) {
    FacadePtr facade(make<QuorlaneFacade>(QUORLANE_EXPORT_NEW_FACADE));
    if (!facade) return false;
    std::promise<int32_t> end;
    const auto callback = [](int32_t percent, intptr_t context) -> uint8_t {
      if (percent == 100 || percent == -1) reinterpret_cast<std::promise<int32_t>*>(context)->set_value(percent);
      return 1;
    };
    facade->methods->selectPreset(facade.get(), target, pal ? 1 : 0);
    if (facade->methods->convertToMpeg(facade.get(), input.c_str(), output.c_str(), nullptr, callback,
                                       reinterpret_cast<intptr_t>(&end)) == 0)
      return false;
    return end.get_future().get() == 100;
  }

  QuorlaneSetJobOptionsFunction setOptions = nullptr;
  TempDir dir;
};

TEST_F(FitOptions, ExportTakesGrowingStructuresAndRefusesNonsense) {
  EXPECT_EQ(setOptions(nullptr), 0);
  QuorlaneJobOptions options{0, 1, 0};
  EXPECT_EQ(setOptions(&options), 0);  // not even the size field
  options.size = sizeof(uint32_t);     // an older caller: every option off
  EXPECT_EQ(setOptions(&options), 1);
  options = {sizeof(QuorlaneJobOptions), 1, 2};
  EXPECT_EQ(setOptions(&options), 0);  // no such quality mode
  options.qualityMode = 1;
  EXPECT_EQ(setOptions(&options), 1);
}

// For every preset, an AVI of its own size, rate and sound goes the same way with the option on.
TEST_F(FitOptions, InputThatFitsGivesTheSameBytesForEveryPreset) {
  for (const TargetCase& target : allTargets()) {
    SCOPED_TRACE(caseName(target));
    const std::string input = makeWithFfmpeg(
        dir, caseName(target) + ".avi",
        "-f lavfi -i testsrc2=size=" + std::to_string(target.width) + "x" + std::to_string(target.height) +
            ":rate=" + (target.pal ? "25" : "30000/1001") + " -f lavfi -i sine=frequency=440:sample_rate=" +
            std::to_string(target.audioRate) + " -t 0.8 -c:v mjpeg -q:v 5 -pix_fmt yuvj420p -ac 2 -c:a pcm_s16le");
    const std::string plain = dir.file(caseName(target) + "-plain.mpg");
    const std::string fitted = dir.file(caseName(target) + "-fit.mpg");
    setFit(false);
    ASSERT_TRUE(convert(input, plain, target.target, target.pal));
    setFit(true);
    ASSERT_TRUE(convert(input, fitted, target.target, target.pal));
    const auto bytes = readFileBytes(plain);
    EXPECT_GT(bytes.size(), 10'000u);
    EXPECT_TRUE(bytes == readFileBytes(fitted));
  }
}

TEST_F(FitOptions, OtherInputsAreFittedAndOtherContainersNeedTheOption) {
  const std::string input = makeWithFfmpeg(dir, "small.mkv",
                                           "-f lavfi -i testsrc2=size=320x240:rate=30 -f lavfi -i "
                                           "sine=frequency=440:sample_rate=22050 -t 0.8 -c:v mjpeg -c:a flac");
  setFit(false);
  EXPECT_FALSE(convert(input, dir.file("plain.mpg"), kTargetDvd, true));
  setFit(true);
  ASSERT_TRUE(convert(input, dir.file("dvd.mpg"), kTargetDvd, true));
  auto video = probeStreamFields(dir.file("dvd.mpg"), "v:0");
  EXPECT_EQ(video["width"], "720");
  EXPECT_EQ(video["height"], "576");
  EXPECT_EQ(probeStreamFields(dir.file("dvd.mpg"), "a:0")["sample_rate"], "48000");

  // Generic targets keep the source size; only the sound is made usable.
  ASSERT_TRUE(convert(input, dir.file("mpeg2.mpg"), kTargetMpeg2, true));
  video = probeStreamFields(dir.file("mpeg2.mpg"), "v:0");
  EXPECT_EQ(video["width"], "320");
  EXPECT_EQ(video["height"], "240");
  EXPECT_EQ(probeStreamFields(dir.file("mpeg2.mpg"), "a:0")["sample_rate"], "48000");
}

// The pixel shape of an AVI's 'vprp' header counts: 352 x 288 shown at 16:9 is coded 16:9 on DVD.
TEST_F(FitOptions, AviPixelShapeDecidesTheAspect) {
  const std::string input = makeWithFfmpeg(
      dir, "wide.avi", "-f lavfi -i testsrc2=size=352x288:rate=25 -t 0.8 -aspect 16:9 -c:v rawvideo -pix_fmt bgr24");
  setFit(true);
  ASSERT_TRUE(convert(input, dir.file("wide.mpg"), kTargetDvd, true));
  const auto aspect = runCommand("ffprobe -v error -select_streams v:0 -show_entries stream=width,display_aspect_ratio "
                                 "-of default=nw=1 " + shellQuote(dir.file("wide.mpg")));
  EXPECT_EQ(aspect.output, "width=720\ndisplay_aspect_ratio=16:9\n");
}

}  // namespace
}  // namespace quorlane::test
