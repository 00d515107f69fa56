#pragma once
// Synthetic pictures and a scripted frame source for the video encoder's tests.
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "engine/job/source_callbacks.h"
#include "engine/video/picture.h"

namespace quorlane::test {

// Geometry of a job the way the encoder derives it from the picture size.
inline FrameGeometry makeGeometry(int32_t horizontalSize, int32_t verticalSize, bool progressiveSequence = true,
                                  bool fieldPictures = false, int32_t chromaFormat = 1) {
  FrameGeometry g;
  g.horizontal_size = horizontalSize;
  g.vertical_size = verticalSize;
  g.chroma_format = chromaFormat;
  g.mb_width = (horizontalSize + 15) / 16;
  g.mb_height = progressiveSequence ? (verticalSize + 15) / 16 : 2 * ((verticalSize + 31) / 32);
  g.mb_height2 = fieldPictures ? g.mb_height / 2 : g.mb_height;
  g.width = 16 * g.mb_width;
  g.height = 16 * g.mb_height;
  g.chrom_width = chromaFormat == 3 ? g.width : g.width / 2;
  g.chrom_height = chromaFormat == 1 ? g.height / 2 : g.height;
  g.width2 = fieldPictures ? 2 * g.width : g.width;
  g.chrom_width2 = fieldPictures ? 2 * g.chrom_width : g.chrom_width;
  g.height2 = fieldPictures ? g.height / 2 : g.height;
  g.block_count = chromaFormat == 1 ? 6 : (chromaFormat == 2 ? 8 : 12);
  return g;
}

// A frame store with owned planes.
struct OwnedPicture {
  std::vector<uint8_t> y, cb, cr;
  explicit OwnedPicture(const FrameGeometry& g, uint8_t fill = 0)
      : y(static_cast<size_t>(g.width) * g.height, fill),
        cb(static_cast<size_t>(g.chrom_width) * g.chrom_height, fill),
        cr(static_cast<size_t>(g.chrom_width) * g.chrom_height, fill) {}
  PicturePlanes planes() { return {y.data(), cb.data(), cr.data()}; }
};

// Smooth value noise: hashed random values on a grid of the given cell size, blended with
// smoothstep weights. Defined for any (also negative) position, never repeating.
inline double valueNoise(double x, double y, double cell, uint32_t seed) {
  const double gx = x / cell, gy = y / cell;
  const double fx = std::floor(gx), fy = std::floor(gy);
  const int32_t ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy);
  auto corner = [seed](int32_t cx, int32_t cy) {
    uint32_t h = static_cast<uint32_t>(cx) * 73856093u ^ static_cast<uint32_t>(cy) * 19349663u ^ seed * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (h & 0xFFFF) / 65535.0;
  };
  auto smooth = [](double t) { return t * t * (3 - 2 * t); };
  const double wx = smooth(gx - fx), wy = smooth(gy - fy);
  const double top = corner(ix, iy) + (corner(ix + 1, iy) - corner(ix, iy)) * wx;
  const double bottom = corner(ix, iy + 1) + (corner(ix + 1, iy + 1) - corner(ix, iy + 1)) * wx;
  return top + (bottom - top) * wy;
}

// A natural-looking luminance texture: coarse structure that identifies a region at any scale the
// motion search looks at, and fine detail that pins the exact position.
inline uint8_t texture(double x, double y) {
  const double v = 128 + 140 * (valueNoise(x, y, 29, 1) - 0.5) + 70 * (valueNoise(x, y, 11, 2) - 0.5) +
                   30 * (valueNoise(x, y, 4.5, 3) - 0.5);
  return static_cast<uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, v))));
}

// Luminance of width x height filled from fn(x, y).
inline void fillLuma(std::vector<uint8_t>& plane, int32_t width, int32_t height,
                     const std::function<uint8_t(int32_t, int32_t)>& fn) {
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) plane[static_cast<size_t>(y) * width + x] = fn(x, y);
}

// Deterministic pseudo-random bytes.
class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed ? seed : 1) {}
  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  int32_t below(int32_t n) { return static_cast<int32_t>(next() % static_cast<uint32_t>(n)); }
  uint8_t byte() { return static_cast<uint8_t>(next() >> 24); }

 private:
  uint32_t state_;
};

// A FrameSource that paints its frames from a function of (frame, x, y) -> (red, green, blue), rows
// bottom-up, and answers as scripted: end of input from a frame on, an error code at one frame,
// a repeat count at some frames.
class ScriptedFrameSource : public FrameSource {
 public:
  struct Rgb {
    uint8_t r, g, b;
  };
  struct Yuv {
    uint8_t y, cb, cr;
  };
  using Painter = std::function<Rgb(int32_t frame, int32_t x, int32_t y)>;
  // Luma at (x, y); the chroma sample of column x / 2, row y / 2 takes (x, y)'s cb and cr.
  using PlanePainter = std::function<Yuv(int32_t frame, int32_t x, int32_t y)>;

  ScriptedFrameSource(int32_t width, int32_t height, Painter painter)
      : width_(width), height_(height), painter_(std::move(painter)),
        pixels_(static_cast<size_t>(width) * height * 4) {}

  int32_t endFrame = 1 << 30;   // frames from here on do not exist
  int32_t endCode = kSourceNoMoreVideo;
  int32_t errorFrame = -1;      // this frame fails with errorCode
  int32_t errorCode = kSourceFailed;
  std::map<int32_t, int32_t> repeatCounts;
  std::vector<int32_t> fetched;  // every frame asked for, in order
  PlanePainter planePainter;     // set: 4:2:0 planes are offered
  std::vector<ChromaSiting> sitingsAsked;
  std::vector<int32_t> planesFetched;

  int32_t fetchFrame(int32_t frame, SourceFrame& out) override {
    const int32_t result = answer(frame, out.repeatCount);
    if (result != kSourceOk) return result;
    for (int32_t y = 0; y < height_; ++y) {
      uint8_t* row = pixels_.data() + static_cast<size_t>(height_ - 1 - y) * width_ * 4;  // bottom row first
      for (int32_t x = 0; x < width_; ++x) {
        const Rgb c = painter_(frame, x, y);
        row[4 * x] = c.b;
        row[4 * x + 1] = c.g;
        row[4 * x + 2] = c.r;
        row[4 * x + 3] = 0;
      }
    }
    out.pixels = pixels_.data();
    out.pitch = width_ * 4;
    return kSourceOk;
  }

  bool offerPlanes(ChromaSiting siting) override {
    sitingsAsked.push_back(siting);
    return static_cast<bool>(planePainter);
  }

  // Planes with pitches wider than the picture, so that copying by pitch matters.
  int32_t fetchPlanes(int32_t frame, SourcePlanes& out) override {
    planesFetched.push_back(frame);
    const int32_t result = answer(frame, out.repeatCount);
    if (result != kSourceOk) return result;
    const int32_t lumaPitch = width_ + 8, chromaPitch = (width_ + 1) / 2 + 4, chromaRows = (height_ + 1) / 2;
    planes_[0].assign(static_cast<size_t>(lumaPitch) * height_, 0);
    for (int32_t c : {1, 2}) planes_[c].assign(static_cast<size_t>(chromaPitch) * chromaRows, 0);
    for (int32_t y = 0; y < height_; ++y) {
      for (int32_t x = 0; x < width_; ++x) {
        const Yuv v = planePainter(frame, x, y);
        planes_[0][static_cast<size_t>(y) * lumaPitch + x] = v.y;
        if (x % 2 == 0 && y % 2 == 0) {
          planes_[1][static_cast<size_t>(y / 2) * chromaPitch + x / 2] = v.cb;
          planes_[2][static_cast<size_t>(y / 2) * chromaPitch + x / 2] = v.cr;
        }
      }
    }
    for (int32_t c = 0; c < 3; ++c) {
      out.data[c] = planes_[c].data();
      out.pitch[c] = c == 0 ? lumaPitch : chromaPitch;
    }
    return kSourceOk;
  }

 private:
  // The scripted answer for frame; kSourceOk with the frame's repeat count.
  int32_t answer(int32_t frame, int32_t& repeatCount) {
    fetched.push_back(frame);
    if (frame >= endFrame) return endCode;
    if (frame == errorFrame) return errorCode;
    const auto repeat = repeatCounts.find(frame);
    repeatCount = repeat == repeatCounts.end() ? 0 : repeat->second;
    return kSourceOk;
  }

  int32_t width_, height_;
  Painter painter_;
  std::vector<uint8_t> pixels_;
  std::vector<uint8_t> planes_[3];
};

}  // namespace quorlane::test
