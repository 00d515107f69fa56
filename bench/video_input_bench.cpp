// Kernels of the video encoder's input side, each variant against the plain one: time per call of
// the distance measures and the colour conversion, then per picture of the frame conversion and of
// motion estimation at 720 x 576. Figures are ratios measured side by side in one run.
// Usage: bench_video_input [scale]   (scale multiplies the repetitions, default 1)
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include "engine/video/dsp/colour_kernels.h"
#include "engine/video/dsp/kernel_level.h"
#include "engine/video/dsp/motion_kernels.h"
#include "engine/video/frame_cache.h"
#include "engine/video/motion_estimation.h"
#include "platform/cpu_features.h"
#include "tests/video/synthetic_pictures.h"

namespace {

using namespace quorlane;
using dsp::KernelLevel;

volatile int64_t g_sink = 0;

// Milliseconds of the fastest of three runs of fn (the machine is shared: the minimum is the figure
// least disturbed by other work).
double bestOfThree(const std::function<void()>& fn) {
  double best = 1e300;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Nanoseconds per call of fn, over `calls` calls.
double nanosecondsPerCall(int64_t calls, const std::function<int64_t(int64_t)>& fn) {
  const double ms = bestOfThree([&] {
    int64_t sum = 0;
    for (int64_t i = 0; i < calls; ++i) sum += fn(i);
    g_sink = g_sink + sum;
  });
  return ms * 1e6 / static_cast<double>(calls);
}

// Pre-rendered frames handed out in turn, so that only the conversion is timed.
class PrerenderedSource : public FrameSource {
 public:
  PrerenderedSource(int32_t width, int32_t height, int32_t count) : width_(width) {
    test::ScriptedFrameSource painter(width, height, [](int32_t frame, int32_t x, int32_t y) {
      const uint8_t v = test::texture(x + 6.0 * frame, y + 2.0 * frame);
      return test::ScriptedFrameSource::Rgb{v, static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v / 2)};
    });
    for (int32_t k = 0; k < count; ++k) {
      SourceFrame frame;
      painter.fetchFrame(k, frame);
      frames_.emplace_back(frame.pixels, frame.pixels + static_cast<size_t>(frame.pitch) * height);
    }
  }
  int32_t fetchFrame(int32_t frame, SourceFrame& out) override {
    out.pixels = frames_[static_cast<size_t>(frame) % frames_.size()].data();
    out.pitch = 4 * width_;
    out.repeatCount = 0;
    return kSourceOk;
  }

 private:
  int32_t width_;
  std::vector<std::vector<uint8_t>> frames_;
};

struct Row {
  const char* name;
  int64_t calls;
  std::function<int64_t(const dsp::MotionKernels&, const dsp::ColourKernels&, int64_t)> run;
};

void kernelTable(const std::vector<KernelLevel>& levels, int64_t scale) {
  const int32_t pitch = 2944, rows = 96;  // room for a row of 720 pixels
  std::vector<uint8_t> a(static_cast<size_t>(pitch) * rows), b(a.size()), c(a.size());
  test::Random random(3);
  for (size_t i = 0; i < a.size(); ++i) {
    a[i] = random.byte();
    b[i] = static_cast<uint8_t>(a[i] ^ (random.byte() & 7));
    c[i] = random.byte();
  }
  std::vector<uint8_t> y(720), u(720), v(720);
  uint16_t distances[288] = {};  // maps, then the slack, rows and least distances of ringMinima
  const dsp::ColourCoefficients coefficients = dsp::scaledCoefficients(dsp::colourMatrix(5));
  auto at = [&](const std::vector<uint8_t>& p, int64_t i) { return p.data() + (i * 37 % 64) * pitch + i * 13 % 700; };
  const Row table[] = {
      {"sadBlock 16 whole", 2000000,
       [&](auto& k, auto&, int64_t i) { return k.sadBlock(at(a, i), at(b, i), pitch, 0, 0, 16, 65536); }},
      {"sadBlock 16 half x+y", 2000000,
       [&](auto& k, auto&, int64_t i) { return k.sadBlock(at(a, i), at(b, i), pitch, 1, 1, 16, 65536); }},
      {"sadBlock 8 half y", 2000000,
       [&](auto& k, auto&, int64_t i) { return k.sadBlock(at(a, i), at(b, i), pitch, 0, 1, 8, 65536); }},
      {"sseBlock 16 half x", 2000000,
       [&](auto& k, auto&, int64_t i) { return k.sseBlock(at(a, i), at(b, i), pitch, 1, 0, 16); }},
      {"sadBidirectional 16", 1000000,
       [&](auto& k, auto&, int64_t i) {
         return k.sadBidirectional(at(a, i), 1, 0, at(c, i), 0, 1, at(b, i), pitch, 16);
       }},
      {"sseBidirectional 16", 1000000,
       [&](auto& k, auto&, int64_t i) {
         return k.sseBidirectional(at(a, i), 1, 1, at(c, i), 0, 0, at(b, i), pitch, 16);
       }},
      {"sadBlockMap 16 x 9 x 9", 200000,
       [&](auto& k, auto&, int64_t i) {
         k.sadBlockMap(at(a, i), at(b, i), pitch, 16, 9, 9, distances);
         return distances[i % 81];
       }},
      {"sadBlockMap 8 x 27 x 1", 500000,
       [&](auto& k, auto&, int64_t i) {
         k.sadBlockMap(at(a, i), at(b, i), pitch, 8, 27, 1, distances);
         return distances[i % 27];
       }},
      {"sadHalfNeighbours 16", 1000000,
       [&](auto& k, auto&, int64_t i) {
         int32_t nine[9];
         k.sadHalfNeighbours(at(a, i + 1) + pitch, at(b, i), pitch, 16, nine);
         return nine[i % 9];
       }},
      {"blockVariance", 2000000, [&](auto& k, auto&, int64_t i) { return k.blockVariance(at(a, i), pitch); }},
      {"sadReducedMap 27 x 1", 1000000,
       [&](auto& k, auto&, int64_t i) {
         k.sadReducedMap(at(a, i), at(c, i), pitch, 27, 1, distances);
         return distances[i % 27];
       }},
      {"sadReducedMap 27 x 6", 500000,
       [&](auto& k, auto&, int64_t i) {
         k.sadReducedMap(at(a, i), at(c, i), pitch, 27, 6, distances);
         return distances[i % 162];
       }},
      {"ringMinima 27 x 6", 1000000,
       [&](auto& k, auto&, int64_t i) {
         k.ringMinima(distances + 16, 27, 6, -14 + static_cast<int32_t>(i % 9), 14, 15, distances + 256);
         return distances[256 + i % 15];
       }},
      {"convertRow 720 pixels", 100000,
       [&](auto&, auto& colour, int64_t i) {
         colour.convertRow(a.data() + (i % 16) * pitch, 720, coefficients, y.data(), u.data(), v.data());
         return y[0];
       }},
  };
  std::printf("%-24s", "kernel (ns per call)");
  for (KernelLevel level : levels) std::printf("%10s", dsp::kernelLevelName(level));
  std::printf("   best/plain\n");
  for (const Row& row : table) {
    std::printf("%-24s", row.name);
    double plain = 0, best = 0;
    for (KernelLevel level : levels) {
      const dsp::MotionKernels& k = dsp::motionKernels(level);
      const dsp::ColourKernels& colour = dsp::colourKernels(level);
      const double ns = nanosecondsPerCall(row.calls * scale, [&](int64_t i) { return row.run(k, colour, i); });
      if (level == KernelLevel::Plain) plain = ns;
      best = ns;
      std::printf("%10.1f", ns);
    }
    std::printf("   %8.2fx faster\n", plain / best);
  }
}

// Per-picture figures at 720 x 576: converting a frame, and motion estimation of a P and a B
// picture of a panning scene with the presets' adaptive search.
void pictureTable(const std::vector<KernelLevel>& levels, int64_t scale) {
  const FrameGeometry g = test::makeGeometry(720, 576, false);
  PrerenderedSource source(720, 576, 4);
  std::vector<test::OwnedPicture> frames;
  for (int32_t k = 0; k < 3; ++k) {
    frames.emplace_back(g);
    test::fillLuma(frames.back().y, g.width, g.height,
                   [&](int32_t x, int32_t yy) { return test::texture(x + 6.0 * k, yy + 2.0 * k); });
  }
  std::printf("\n%-24s", "picture (ms)");
  for (KernelLevel level : levels) std::printf("%10s", dsp::kernelLevelName(level));
  std::printf("   best/plain\n");
  const char* names[] = {"convert frame", "motion P frame", "motion B frame", "motion P fields"};
  for (int task = 0; task < 4; ++task) {
    std::printf("%-24s", names[task]);
    double plain = 0, best = 0;
    for (KernelLevel level : levels) {
      JobContext job;
      job.params.video.target = 4;
      job.params.video.progressive_frame = 0;
      job.params.video.matrix_coefficients = 5;
      job.params.video.motionSearchEffort = 58;
      job.params.video.anchorDistance = 3;
      job.sources.frames = &source;
      const int32_t repetitions = static_cast<int32_t>((task == 0 ? 20 : 5) * scale);
      double ms = 0;
      if (task == 0) {
        FrameCache cache;
        WorkerPool pool;
        cache.setup(job, g, 0, 15, level, pool);
        test::OwnedPicture out(g);
        int32_t next = 0;
        ms = bestOfThree([&] {
          for (int32_t r = 0; r < repetitions; ++r) cache.request(next++, out.planes());
        });
      } else {
        MotionEstimator estimator;
        WorkerPool pool;
        estimator.setup(job, g, level, pool);
        std::vector<MacroblockInfo> info(static_cast<size_t>(g.mb_width) * g.mb_height);
        PictureCoding picture;
        picture.pict_type = task == 2 ? kPictureB : kPictureP;
        picture.frame_pred_frame_dct = 1;
        picture.top_field_first = 1;
        test::OwnedPicture& future = task == 2 ? frames[2] : frames[1];
        const MotionPictures pictures{frames[0].planes(), future.planes(), frames[0].planes(), future.planes(),
                                      frames[1].planes()};
        ms = bestOfThree([&] {
          for (int32_t r = 0; r < repetitions; ++r) {
            for (int32_t field = 0; field < (task == 3 ? 2 : 1); ++field) {
              picture.pict_struct = task == 3 ? (field == 0 ? kTopField : kBottomField) : kFramePicture;
              picture.secondField = field;
              estimator.clearTrackers();
              estimator.estimateMotion(pictures, picture, {}, false, info.data());
            }
          }
        });
      }
      ms /= repetitions;
      if (level == KernelLevel::Plain) plain = ms;
      best = ms;
      std::printf("%10.2f", ms);
    }
    std::printf("   %8.2fx faster\n", plain / best);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t scale = argc > 1 ? std::max<int64_t>(1, std::strtoll(argv[1], nullptr, 10)) : 1;
  const std::vector<KernelLevel> levels = dsp::supportedKernelLevels(platform::detectCpuFeatures());
  kernelTable(levels, scale);
  pictureTable(levels, scale);
  return 0;
}
