// Input frame conversion: colour matrices, decimation filters, padding, the frame window and the
// source's end and errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include "engine/video/chroma_filters.h"
#include "engine/video/dsp/colour_kernels.h"
#include "engine/video/frame_cache.h"
#include "platform/cpu_features.h"
#include "tests/video/synthetic_pictures.h"

namespace quorlane {
namespace {

using test::ScriptedFrameSource;

// Messages and progress values of a job, collected.
struct JobRecorder {
  std::vector<std::string> messages;
  std::vector<int32_t> progress;
  DiagnosticSink sink;
  JobContext job;

  JobRecorder() {
    sink.setHook([](intptr_t context, const char* text) {
      reinterpret_cast<JobRecorder*>(context)->messages.emplace_back(text);
    }, reinterpret_cast<intptr_t>(this));
    job.sink = &sink;
    job.progressContext = reinterpret_cast<intptr_t>(this);
    job.progressCallback = [](int32_t percent, intptr_t context) -> uint8_t {
      reinterpret_cast<JobRecorder*>(context)->progress.push_back(percent);
      return 1;
    };
    job.params.video.target = 2;
    job.params.video.progressive_frame = 1;
    job.params.video.matrix_coefficients = 5;
  }
};

// ---------------------------------------------------------------- colour conversion

struct ColourCase {
  uint8_t r, g, b;
  uint8_t y, cb, cr;
};

// The high-quality mode's exact scale: white 235, black 16, and a mid grey and pure red as the
// video range's 219/255 and 224/255 give them (126 = 16 + 219 * 128 / 255 rounded, 240 for Cr).
TEST(ColourConversion, ExactRangeOnEveryIntegerPath) {
  const ColourCase cases[] = {{255, 255, 255, 235, 128, 128},
                              {0, 0, 0, 16, 128, 128},
                              {128, 128, 128, 126, 128, 128},
                              {255, 0, 0, 81, 90, 240}};
  const dsp::ColourCoefficients c = dsp::scaledCoefficients(dsp::colourMatrix(5), dsp::kExactRangeGain);
  for (const ColourCase& k : cases) {
    const uint8_t bgrx[4] = {k.b, k.g, k.r, 0};
    for (dsp::KernelLevel level : dsp::supportedKernelLevels(platform::detectCpuFeatures())) {
      uint8_t y = 0, cb = 0, cr = 0;
      dsp::colourKernels(level).convertRow(bgrx, 1, c, &y, &cb, &cr);
      EXPECT_EQ(y, k.y) << dsp::kernelLevelName(level) << " " << int{k.r};
      EXPECT_EQ(cb, k.cb) << dsp::kernelLevelName(level) << " " << int{k.r};
      EXPECT_EQ(cr, k.cr) << dsp::kernelLevelName(level) << " " << int{k.r};
    }
  }
}

TEST(ColourConversion, WhiteAndBlackOnEveryPath) {
  const ColourCase cases[] = {{255, 255, 255, 234, 128, 128}, {0, 0, 0, 16, 128, 128}};
  const dsp::ColourMatrix& matrix = dsp::colourMatrix(2);
  const dsp::ColourCoefficients c = dsp::scaledCoefficients(matrix);
  EXPECT_EQ(c.y[0], 9798);
  EXPECT_EQ(c.y[1], 19235);
  EXPECT_EQ(c.y[2], 3736);
  EXPECT_EQ(c.cb[0], -5538);
  EXPECT_EQ(c.cb[1], -10846);
  EXPECT_EQ(c.cr[1], -13730);
  EXPECT_EQ(c.cr[2], -2654);
  for (const ColourCase& k : cases) {
    const std::vector<uint8_t> pixels(4 * 40, 0);
    std::vector<uint8_t> bgrx(pixels);
    for (int i = 0; i < 40; ++i) {
      bgrx[4 * i] = k.b;
      bgrx[4 * i + 1] = k.g;
      bgrx[4 * i + 2] = k.r;
    }
    std::vector<uint8_t> y(40), cb(40), cr(40);
    for (dsp::KernelLevel level : dsp::supportedKernelLevels(platform::detectCpuFeatures())) {
      dsp::colourKernels(level).convertRow(bgrx.data(), 40, c, y.data(), cb.data(), cr.data());
      EXPECT_EQ(y, std::vector<uint8_t>(40, k.y)) << dsp::kernelLevelName(level);
      EXPECT_EQ(cb, std::vector<uint8_t>(40, k.cb)) << dsp::kernelLevelName(level);
      EXPECT_EQ(cr, std::vector<uint8_t>(40, k.cr)) << dsp::kernelLevelName(level);
    }
    dsp::convertRowFloat(bgrx.data(), 40, matrix, y.data(), cb.data(), cr.data());
    EXPECT_EQ(y, std::vector<uint8_t>(40, k.y)) << "floating point";
    EXPECT_EQ(cb, std::vector<uint8_t>(40, k.cb)) << "floating point";
    EXPECT_EQ(cr, std::vector<uint8_t>(40, k.cr)) << "floating point";
  }
}

// Pure green through each matrix: the rows are the ones selected by matrix_coefficients (row 3
// for values outside 1..7), and the floating-point path agrees within one step.
TEST(ColourConversion, MatrixRowsSelectedByMatrixCoefficients) {
  struct Case {
    int32_t matrix;
    uint8_t y, cb, cr;  // of pure green, integer path
  } cases[] = {{1, 172, 42, 27}, {2, 144, 54, 35}, {3, 144, 54, 35}, {4, 145, 54, 34}, {5, 144, 54, 35},
               {6, 144, 54, 35}, {7, 169, 42, 29}, {0, 144, 54, 35}, {9, 144, 54, 35}};
  const uint8_t green[4] = {0, 255, 0, 0};
  for (const Case& k : cases) {
    uint8_t y, cb, cr, fy, fcb, fcr;
    const dsp::ColourMatrix& m = dsp::colourMatrix(k.matrix);
    dsp::colourKernels(dsp::KernelLevel::Plain).convertRow(green, 1, dsp::scaledCoefficients(m), &y, &cb, &cr);
    dsp::convertRowFloat(green, 1, m, &fy, &fcb, &fcr);
    EXPECT_EQ(y, k.y) << k.matrix;
    EXPECT_EQ(cb, k.cb) << k.matrix;
    EXPECT_EQ(cr, k.cr) << k.matrix;
    EXPECT_NEAR(fy, y, 1);
    EXPECT_NEAR(fcb, cb, 1);
    EXPECT_NEAR(fcr, cr, 1);
  }
}

// ---------------------------------------------------------------- decimation filters

TEST(ChromaFilters, FlatPlanesKeepTheirValueUpToTheEdges) {
  const dsp::ColourKernels& plain = dsp::colourKernels(dsp::KernelLevel::Plain);
  const int32_t width = 48, height = 32;
  for (int32_t v : {0, 1, 17, 128, 200, 255}) {
    const std::vector<uint8_t> flat(static_cast<size_t>(width) * height, static_cast<uint8_t>(v));
    std::vector<uint8_t> out(flat.size() / 2);
    filterHorizontal(flat.data(), out.data(), width, height, false, plain);
    EXPECT_EQ(out, std::vector<uint8_t>(out.size(), static_cast<uint8_t>(v))) << "MPEG-1 horizontal " << v;
    filterVerticalProgressive(flat.data(), out.data(), width, height, 0, height / 2, plain);
    EXPECT_EQ(out, std::vector<uint8_t>(out.size(), static_cast<uint8_t>(v))) << "progressive vertical " << v;
    filterVerticalInterlaced(flat.data(), out.data(), width, height, 0, height / 2, plain);
    EXPECT_EQ(out, std::vector<uint8_t>(out.size(), static_cast<uint8_t>(v))) << "interlaced vertical " << v;
    // The co-sited MPEG-2 taps sum to 514.
    filterHorizontal(flat.data(), out.data(), width, height, true, plain);
    const uint8_t expected = static_cast<uint8_t>(std::min(255, (514 * v + 256) >> 9));
    EXPECT_EQ(out, std::vector<uint8_t>(out.size(), expected)) << "MPEG-2 horizontal " << v;
  }
  const std::vector<uint8_t> grey(16 * 4, 128);
  std::vector<uint8_t> out(8 * 4);
  filterHorizontal(grey.data(), out.data(), 16, 4, true, plain);
  EXPECT_EQ(out[0], 129);
}

// Responses to one bright sample, worked out from the taps by hand: the phase of each filter and
// the separation of the two fields.
TEST(ChromaFilters, ImpulseResponses) {
  struct Case {
    const char* name;
    int32_t impulse;                // position of the 255 sample
    std::vector<uint8_t> expected;  // outputs 0 .. 9
  };
  const auto run = [](const char* name, int32_t impulse) {
    std::vector<uint8_t> in(32, 0), out(16, 0);
    in[impulse] = 255;
    const std::string n = name;
    const dsp::ColourKernels& plain = dsp::colourKernels(dsp::KernelLevel::Plain);
    if (n == "mpeg2") filterHorizontal(in.data(), out.data(), 32, 1, true, plain);
    if (n == "mpeg1") filterHorizontal(in.data(), out.data(), 32, 1, false, plain);
    if (n == "progressive") filterVerticalProgressive(in.data(), out.data(), 1, 32, 0, 16, plain);
    if (n == "interlaced") filterVerticalInterlaced(in.data(), out.data(), 1, 32, 0, 16, plain);
    return std::vector<uint8_t>(out.begin(), out.begin() + 10);
  };
  const Case cases[] = {
      {"mpeg2", 10, {0, 0, 0, 0, 0, 128, 0, 0, 0, 0}},
      {"mpeg2", 11, {0, 0, 0, 11, 0, 79, 79, 0, 11, 0}},
      {"mpeg1", 10, {0, 0, 2, 0, 35, 114, 0, 5, 0, 0}},
      {"progressive", 10, {0, 0, 2, 0, 35, 114, 0, 5, 0, 0}},
      // A bottom-field line reaches only bottom-field outputs (odd rows).
      {"interlaced", 9, {0, 0, 0, 56, 0, 96, 0, 0, 0, 5}},
      // A top-field line reaches only top-field outputs (even rows).
      {"interlaced", 8, {0, 0, 17, 0, 121, 0, 0, 0, 2, 0}},
  };
  for (const Case& k : cases) EXPECT_EQ(run(k.name, k.impulse), k.expected) << k.name << " at " << k.impulse;
}

// ---------------------------------------------------------------- the cache

class FrameCacheTest : public testing::Test {
 protected:
  JobRecorder rec;
  WorkerPool pool;

  bool setUpCache(FrameCache& cache, const FrameGeometry& g, int32_t first = 0, int32_t n = 15) {
    return cache.setup(rec.job, g, first, n, dsp::selectKernelLevel(platform::detectCpuFeatures(), false), pool);
  }
};

// A frame of one colour converts to flat planes: 234/128/128 for white with MPEG-1 filters, the
// chroma 129 after the MPEG-2 horizontal filter.
TEST_F(FrameCacheTest, FlatColourFramesThroughTheWholeConversion) {
  struct Case {
    int32_t target;
    int32_t progressiveFrame;
    int32_t referenceKernels;
    uint8_t value;
    uint8_t y, chroma;
  } cases[] = {{1, 1, 0, 255, 234, 128}, {1, 1, 1, 255, 234, 128}, {2, 0, 0, 255, 234, 129},
               {2, 1, 1, 0, 16, 129},    {0, 1, 0, 0, 16, 128}};
  for (const Case& k : cases) {
    rec.job.params.video.target = k.target;
    rec.job.params.video.progressive_frame = k.progressiveFrame;
    rec.job.params.referenceKernels = k.referenceKernels;
    ScriptedFrameSource source(64, 64, [&](int32_t, int32_t, int32_t) {
      return ScriptedFrameSource::Rgb{k.value, k.value, k.value};
    });
    rec.job.sources.frames = &source;
    const FrameGeometry g = test::makeGeometry(64, 64, k.progressiveFrame != 0);
    FrameCache cache;
    ASSERT_TRUE(setUpCache(cache, g));
    test::OwnedPicture picture(g);
    ASSERT_EQ(cache.request(0, picture.planes()), FrameRequest::Ok);
    EXPECT_EQ(picture.y, std::vector<uint8_t>(picture.y.size(), k.y)) << "target " << k.target;
    EXPECT_EQ(picture.cb, std::vector<uint8_t>(picture.cb.size(), k.chroma)) << "target " << k.target;
    EXPECT_EQ(picture.cr, std::vector<uint8_t>(picture.cr.size(), k.chroma)) << "target " << k.target;
  }
}

// The picture is the bottom rows and left columns of the source; the coded size is padded by
// repeating the last column and row.
TEST_F(FrameCacheTest, CropsOddSourcesAndPadsToWholeMacroblocks) {
  struct Case {
    int32_t sourceWidth, sourceHeight, horizontal, vertical, codedWidth, codedHeight;
  } cases[] = {{320, 180, 320, 180, 320, 192}, {352, 240, 352, 240, 352, 240}, {327, 181, 326, 180, 336, 192}};
  for (const Case& k : cases) {
    // Grey levels that name the source row (from the top) and column.
    ScriptedFrameSource source(k.sourceWidth, k.sourceHeight, [](int32_t, int32_t x, int32_t y) {
      const uint8_t v = static_cast<uint8_t>((x + 3 * y) & 255);
      return ScriptedFrameSource::Rgb{v, v, v};
    });
    rec.job.sources.frames = &source;
    const FrameGeometry g = test::makeGeometry(k.horizontal, k.vertical);
    ASSERT_EQ(g.width, k.codedWidth);
    ASSERT_EQ(g.height, k.codedHeight);
    FrameCache cache;
    ASSERT_TRUE(setUpCache(cache, g));
    test::OwnedPicture picture(g);
    ASSERT_EQ(cache.request(0, picture.planes()), FrameRequest::Ok);
    const dsp::ColourCoefficients c = dsp::scaledCoefficients(dsp::colourMatrix(5));
    auto lumaOfGrey = [&](int32_t v) {
      const uint8_t px[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v), 0};
      uint8_t y, u, w;
      dsp::colourKernels(dsp::KernelLevel::Plain).convertRow(px, 1, c, &y, &u, &w);
      return y;
    };
    const int32_t rowOffset = k.sourceHeight - k.vertical;  // rows lost at the top
    for (int32_t y = 0; y < g.height; ++y) {
      for (int32_t x = 0; x < g.width; ++x) {
        const int32_t sx = std::min(x, k.horizontal - 1), sy = std::min(y, k.vertical - 1) + rowOffset;
        ASSERT_EQ(picture.y[static_cast<size_t>(y) * g.width + x], lumaOfGrey((sx + 3 * sy) & 255))
            << "source " << k.sourceWidth << "x" << k.sourceHeight << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(FrameCacheTest, LuminanceOnlyGivesNeutralChroma) {
  ScriptedFrameSource source(48, 32, [](int32_t, int32_t x, int32_t y) {
    return ScriptedFrameSource::Rgb{static_cast<uint8_t>(5 * x), static_cast<uint8_t>(7 * y), 200};
  });
  rec.job.sources.frames = &source;
  const FrameGeometry g = test::makeGeometry(48, 32);
  std::vector<uint8_t> lumaWithColour;
  for (int32_t luminanceOnly : {0, 1}) {
    rec.job.params.luminanceOnly = luminanceOnly;
    FrameCache cache;
    ASSERT_TRUE(setUpCache(cache, g));
    test::OwnedPicture picture(g, 7);
    ASSERT_EQ(cache.request(0, picture.planes()), FrameRequest::Ok);
    if (luminanceOnly == 0) {
      lumaWithColour = picture.y;
      EXPECT_NE(picture.cb, std::vector<uint8_t>(picture.cb.size(), 128));
    } else {
      EXPECT_EQ(picture.y, lumaWithColour);
      EXPECT_EQ(picture.cb, std::vector<uint8_t>(picture.cb.size(), 128));
      EXPECT_EQ(picture.cr, std::vector<uint8_t>(picture.cr.size(), 128));
    }
  }
}

// In the high-quality mode a 4:2:0 job takes the planes the source offers, asked once with the
// target's chroma siting, and copies them padded like the converted ones; otherwise the source is
// not asked and the 32-bit frames are converted.
TEST_F(FrameCacheTest, HighModeTakesOfferedPlanesAsTheyAre) {
  struct Case {
    const char* name;
    int32_t target, qualityMode, chromaFormat, luminanceOnly;
    bool offered;
    std::vector<ChromaSiting> asked;
    bool planesTaken;
  } cases[] = {
      {"MPEG-2", 2, 1, 1, 0, true, {ChromaSiting::Left}, true},
      {"MPEG-1", 1, 1, 1, 0, true, {ChromaSiting::Centred}, true},
      {"luminance only", 2, 1, 1, 1, true, {ChromaSiting::Left}, true},
      {"declined", 2, 1, 1, 0, false, {ChromaSiting::Left}, false},
      {"standard mode", 2, 0, 1, 0, true, {}, false},
      {"4:2:2", 2, 1, 2, 0, true, {}, false},
  };
  // 38 x 20 pictures in 48 x 32 frames: the chroma is 19 x 10 of 24 x 16 (odd, padded).
  const auto painter = [](int32_t frame, int32_t x, int32_t y) {
    return ScriptedFrameSource::Yuv{static_cast<uint8_t>(16 + x + 7 * y + frame), static_cast<uint8_t>(40 + 3 * x + y),
                                    static_cast<uint8_t>(200 - x - 5 * y)};
  };
  for (const Case& k : cases) {
    rec.job.params.video.target = k.target;
    rec.job.params.luminanceOnly = k.luminanceOnly;
    rec.job.options.qualityMode = k.qualityMode;
    ScriptedFrameSource source(38, 20, [](int32_t, int32_t, int32_t) { return ScriptedFrameSource::Rgb{9, 9, 9}; });
    if (k.offered) source.planePainter = painter;
    rec.job.sources.frames = &source;
    const FrameGeometry g = test::makeGeometry(38, 20, true, false, k.chromaFormat);
    FrameCache cache;
    ASSERT_TRUE(setUpCache(cache, g));
    test::OwnedPicture picture(g);
    for (int32_t frame : {0, 1}) ASSERT_EQ(cache.request(frame, picture.planes()), FrameRequest::Ok) << k.name;
    EXPECT_EQ(source.sitingsAsked, k.asked) << k.name;
    const std::vector<int32_t> both{0, 1};
    EXPECT_EQ(source.fetched, both) << k.name;
    EXPECT_EQ(source.planesFetched.empty(), !k.planesTaken) << k.name;
    if (!k.planesTaken) continue;
    for (int32_t y = 0; y < g.height; ++y) {
      for (int32_t x = 0; x < g.width; ++x) {
        ASSERT_EQ(picture.y[static_cast<size_t>(y) * g.width + x], painter(1, std::min(x, 37), std::min(y, 19)).y)
            << k.name << " at " << x << "," << y;
      }
    }
    for (int32_t y = 0; y < g.chrom_height; ++y) {
      for (int32_t x = 0; x < g.chrom_width; ++x) {
        const auto expected = painter(1, 2 * std::min(x, 18), 2 * std::min(y, 9));
        const size_t at = static_cast<size_t>(y) * g.chrom_width + x;
        ASSERT_EQ(picture.cb[at], k.luminanceOnly ? 128 : expected.cb) << k.name << " at " << x << "," << y;
        ASSERT_EQ(picture.cr[at], k.luminanceOnly ? 128 : expected.cr) << k.name << " at " << x << "," << y;
      }
    }
  }
}

// Display numbers the frame loop asks for, in coding order (N = 15, M = 3).
std::vector<int32_t> codingOrderRequests(int32_t first, int32_t begin, int32_t end, int32_t frames, int32_t m) {
  std::vector<int32_t> requests;
  for (int32_t i = begin; i < end; ++i) {
    const bool anchor = i == 0 || (i - 1) % m == 0;
    const int32_t f = anchor ? (i == 0 ? 0 : std::min(i + m - 1, frames - 1)) : i - 1;
    requests.push_back(first + f);
  }
  return requests;
}

// A source served from another one under a lock, so that the test can see what the prefetch
// thread fetched and wait for a frame to be fetched.
class ObservedSource : public FrameSource {
 public:
  explicit ObservedSource(FrameSource& inner) : inner_(inner) {}
  int32_t fetchFrame(int32_t frame, SourceFrame& out) override {
    return observed(frame, [&] { return inner_.fetchFrame(frame, out); });
  }
  bool offerPlanes(ChromaSiting siting) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    return inner_.offerPlanes(siting);
  }
  int32_t fetchPlanes(int32_t frame, SourcePlanes& out) override {
    return observed(frame, [&] { return inner_.fetchPlanes(frame, out); });
  }
  std::vector<int32_t> fetched() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return fetched_;
  }
  void waitUntilFetched(int32_t frame) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return std::find(fetched_.begin(), fetched_.end(), frame) != fetched_.end(); });
  }

 private:
  template <class Fetch>
  int32_t observed(int32_t frame, Fetch&& fetch) {
    const std::lock_guard<std::mutex> lock(mutex_);
    fetched_.push_back(frame);
    const int32_t result = fetch();
    changed_.notify_all();
    return result;
  }

  FrameSource& inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int32_t> fetched_;
};

// The frame window with the frames fetched when requested (false) or prefetched (true).
class FrameWindowTest : public FrameCacheTest, public testing::WithParamInterface<bool> {
 protected:
  // Sets the cache up for frames first .. last of a job.
  bool startCache(JobContext& job, FrameCache& cache, const FrameGeometry& g, int32_t first, int32_t n,
                  int32_t last, int32_t depth = 3) {
    if (!cache.setup(job, g, first, n, dsp::selectKernelLevel(platform::detectCpuFeatures(), false), pool)) {
      return false;
    }
    if (GetParam()) cache.startPrefetch(last, depth);
    return true;
  }
};

INSTANTIATE_TEST_SUITE_P(Fetching, FrameWindowTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Prefetched" : "WhenRequested");
                         });

// Every frame is fetched and converted once: the I picture (display 0) converts 1, the first P
// picture (display M) converts frames 1 .. M, the B pictures none, and a second encoding of a group
// converts nothing.
TEST_P(FrameWindowTest, EachFrameIsConvertedOnceAcrossGroupRedos) {
  const int32_t first = 5, frames = 40, n = 15, m = 3;
  const auto painter = [](int32_t frame, int32_t x, int32_t y) {
    const uint8_t v = static_cast<uint8_t>(frame * 9 + x + y);
    return ScriptedFrameSource::Rgb{v, static_cast<uint8_t>(255 - v), static_cast<uint8_t>(frame)};
  };
  ScriptedFrameSource scripted(32, 32, painter);
  ObservedSource source(scripted);
  rec.job.sources.frames = &source;
  const FrameGeometry g = test::makeGeometry(32, 32);
  FrameCache cache;
  ASSERT_TRUE(startCache(rec.job, cache, g, first, n, first + frames - 1));
  JobRecorder referenceJob;  // caches that only ever see each frame once
  referenceJob.job.params = rec.job.params;
  ScriptedFrameSource referenceSource(32, 32, painter);
  referenceJob.job.sources.frames = &referenceSource;
  test::OwnedPicture picture(g), expected(g);

  const std::vector<int32_t> firstRequests = codingOrderRequests(first, 0, 4, frames, m);
  const int32_t conversionsAfter[] = {1, 4, 4, 4};  // I0 P3 B1 B2
  for (size_t r = 0; r < firstRequests.size(); ++r) {
    ASSERT_EQ(cache.request(firstRequests[r], picture.planes()), FrameRequest::Ok);
    EXPECT_EQ(cache.conversions(), conversionsAfter[r]) << "request " << r;
  }
  // Code up to the end of the second group (coding indices 4 .. 27), then redo each group.
  for (int32_t f : codingOrderRequests(first, 4, 28, frames, m)) {
    ASSERT_EQ(cache.request(f, picture.planes()), FrameRequest::Ok);
  }
  const int32_t converted = cache.conversions();
  EXPECT_EQ(converted, 28);  // frames 0 .. 27
  for (int32_t f : codingOrderRequests(first, 13, 28, frames, m)) {
    ASSERT_EQ(cache.request(f, picture.planes()), FrameRequest::Ok);
    // The copy handed out is the frame asked for.
    FrameCache single;
    ASSERT_TRUE(single.setup(referenceJob.job, g, f, n, dsp::KernelLevel::Plain, pool));
    ASSERT_EQ(single.request(f, expected.planes()), FrameRequest::Ok);
    ASSERT_EQ(picture.y, expected.y) << "frame " << f;
    ASSERT_EQ(picture.cb, expected.cb) << "frame " << f;
  }
  EXPECT_EQ(cache.conversions(), converted);
  cache.release();
  const std::vector<int32_t> fetched = source.fetched();
  // In order, each once; prefetching runs at most its depth ahead of the last request.
  std::vector<int32_t> inOrder(fetched.size());
  std::iota(inOrder.begin(), inOrder.end(), first);
  EXPECT_EQ(fetched, inOrder);
  EXPECT_GE(fetched.size(), 28u);
  EXPECT_LE(fetched.size(), GetParam() ? 31u : 28u);
}

// End of input and errors of the source, reported when the frame is requested.
TEST_P(FrameWindowTest, EndOfInputAndErrorsOfTheSource) {
  struct Case {
    int32_t endFrame, endCode, errorFrame, errorCode;
    int32_t request;
    FrameRequest result;
    const char* message;
    int32_t frameCount;  // after the end of input
  } cases[] = {
      {7, kSourceNoMoreVideo, -1, 0, 9, FrameRequest::EndOfInput, "   Video Encoding finished at frame # 6.", 5},
      {7, kSourceNoMoreVideoAlt, -1, 0, 7, FrameRequest::EndOfInput, "   Video Encoding finished at frame # 6.", 5},
      {2, kSourceNoMoreVideo, -1, 0, 2, FrameRequest::EndOfInput, "   Video Encoding finished at frame # 1.", 0},
      {100, 0, 8, kSourceFailed, 9, FrameRequest::Failed, "  Could not get frame # 8, error code 4.", 0},
      {100, 0, 8, 17, 8, FrameRequest::Failed, "  Could not get frame # 8, error code 17.", 0},
  };
  for (const Case& k : cases) {
    JobRecorder local;
    local.job.params = rec.job.params;
    ScriptedFrameSource scripted(16, 16, [](int32_t, int32_t, int32_t) { return ScriptedFrameSource::Rgb{1, 2, 3}; });
    scripted.endFrame = k.endFrame;
    scripted.endCode = k.endCode;
    scripted.errorFrame = k.errorFrame;
    scripted.errorCode = k.errorCode;
    ObservedSource source(scripted);
    local.job.sources.frames = &source;
    const FrameGeometry g = test::makeGeometry(16, 16);
    FrameCache cache;
    ASSERT_TRUE(startCache(local.job, cache, g, 2, 15, 40, 8));  // deep enough to reach the end or the error
    test::OwnedPicture picture(g);
    if (k.request > 2) {
      ASSERT_EQ(cache.request(2, picture.planes()), FrameRequest::Ok);
    }
    const int32_t failing = std::min(k.endFrame, k.errorFrame < 0 ? k.endFrame : k.errorFrame);
    if (GetParam()) {
      // The prefetch thread has met the end or the error; the job hears of it only when it asks.
      source.waitUntilFetched(failing);
      for (const std::string& m : local.messages) EXPECT_EQ(m.find("frame #"), std::string::npos) << m;
      EXPECT_TRUE(local.progress.empty());
    }
    EXPECT_EQ(cache.request(k.request, picture.planes()), k.result) << k.message;
    ASSERT_FALSE(local.messages.empty());
    EXPECT_EQ(local.messages.back(), k.message);
    if (k.result == FrameRequest::EndOfInput) {
      EXPECT_EQ(cache.frameCountAtEnd(), k.frameCount);
      EXPECT_TRUE(local.progress.empty());
    } else {
      EXPECT_EQ(local.progress, std::vector<int32_t>{-1});
    }
    // Frames converted before the failure are still served.
    if (k.request > 2 && k.result == FrameRequest::EndOfInput) {
      EXPECT_EQ(cache.request(k.endFrame - 1, picture.planes()), FrameRequest::Ok);
    }
    cache.release();
    const std::vector<int32_t> fetched = source.fetched();
    ASSERT_FALSE(fetched.empty());
    EXPECT_EQ(fetched.back(), failing) << "nothing fetched after the end or the error";
  }
}

// A frame the source declares repeated is copied and serves the following requests in its range.
TEST_P(FrameWindowTest, RepeatedFramesComeFromTheRepeatBuffer) {
  ScriptedFrameSource scripted(16, 16, [](int32_t frame, int32_t, int32_t) {
    const uint8_t v = static_cast<uint8_t>(40 * frame);
    return ScriptedFrameSource::Rgb{v, v, v};
  });
  scripted.repeatCounts[1] = 3;  // frames 1 .. 3 show the same picture
  ObservedSource source(scripted);
  rec.job.sources.frames = &source;
  const FrameGeometry g = test::makeGeometry(16, 16);
  FrameCache cache;
  ASSERT_TRUE(startCache(rec.job, cache, g, 0, 15, 4));
  test::OwnedPicture picture(g), one(g), four(g);
  ASSERT_EQ(cache.request(1, one.planes()), FrameRequest::Ok);
  ASSERT_EQ(cache.request(4, four.planes()), FrameRequest::Ok);
  for (int32_t f : {2, 3}) {
    ASSERT_EQ(cache.request(f, picture.planes()), FrameRequest::Ok);
    EXPECT_EQ(picture.y, one.y) << "frame " << f;
  }
  EXPECT_NE(four.y, one.y);
  EXPECT_EQ(cache.conversions(), 5);
  cache.release();
  EXPECT_EQ(source.fetched(), (std::vector<int32_t>{0, 1, 4}));
}

// Taken planes keep the source's repeats, end and errors: a repeated frame is copied once and serves
// its range, the end and an error are reported as for 32-bit frames, and the offer is asked once.
TEST_P(FrameWindowTest, OfferedPlanesKeepRepeatsEndAndErrors) {
  struct Case {
    int32_t endFrame, errorFrame;
    FrameRequest last;
    const char* message;
  } cases[] = {{6, -1, FrameRequest::EndOfInput, "   Video Encoding finished at frame # 5."},
               {100, 6, FrameRequest::Failed, "  Could not get frame # 6, error code 4."}};
  for (const Case& k : cases) {
    JobRecorder local;
    local.job.params = rec.job.params;
    local.job.options.qualityMode = 1;
    ScriptedFrameSource scripted(16, 16, [](int32_t, int32_t, int32_t) { return ScriptedFrameSource::Rgb{1, 2, 3}; });
    scripted.planePainter = [](int32_t frame, int32_t x, int32_t) {
      return ScriptedFrameSource::Yuv{static_cast<uint8_t>(30 * frame + x), static_cast<uint8_t>(100 + frame), 90};
    };
    scripted.repeatCounts[1] = 3;  // frames 1 .. 3 show the same picture
    scripted.endFrame = k.endFrame;
    scripted.errorFrame = k.errorFrame;
    ObservedSource source(scripted);
    local.job.sources.frames = &source;
    const FrameGeometry g = test::makeGeometry(16, 16);
    FrameCache cache;
    ASSERT_TRUE(startCache(local.job, cache, g, 0, 15, 8));
    test::OwnedPicture one(g);
    ASSERT_EQ(cache.request(1, one.planes()), FrameRequest::Ok);
    EXPECT_EQ(one.y[3], 33);
    EXPECT_EQ(one.cb[0], 101);
    for (int32_t f = 2; f <= 5; ++f) {
      test::OwnedPicture picture(g);
      ASSERT_EQ(cache.request(f, picture.planes()), FrameRequest::Ok) << "frame " << f;
      EXPECT_EQ(picture.y == one.y && picture.cb == one.cb, f <= 3) << "frame " << f;
    }
    test::OwnedPicture picture(g);
    EXPECT_EQ(cache.request(6, picture.planes()), k.last);
    EXPECT_EQ(local.messages.back(), k.message);
    EXPECT_EQ(cache.conversions(), 6);
    cache.release();
    EXPECT_EQ(source.fetched(), (std::vector<int32_t>{0, 1, 4, 5, 6}));
    EXPECT_EQ(scripted.sitingsAsked.size(), 1u);
    EXPECT_TRUE(scripted.fetched.size() == scripted.planesFetched.size()) << "no 32-bit frame fetched";
  }
}

}  // namespace
}  // namespace quorlane
