#include "tests/video/video_test_support.h"

#include <cmath>
#include <cstring>
#include <filesystem>

#include "tests/support/test_support.h"

namespace quorlane::test {
namespace {

YuvFrames emptyFrames(int32_t width, int32_t height, const std::string& pixelFormat) {
  YuvFrames v;
  v.width = width;
  v.height = height;
  v.chromaWidth = pixelFormat == "yuv444p" ? width : (width + 1) / 2;
  v.chromaHeight = pixelFormat == "yuv420p" ? (height + 1) / 2 : height;
  return v;
}

// The elementary-stream demuxer notes that it estimates the duration; that says nothing of the stream.
std::string withoutDemuxerNotes(const std::string& log) {
  std::string kept;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    if (line.find("Estimating duration from bitrate") == std::string::npos) kept += line + "\n";
    start = end + 1;
  }
  return kept;
}

void splitFrames(const std::vector<uint8_t>& bytes, YuvFrames& v) {
  const size_t frameSize = v.lumaSize() + 2 * v.chromaSize();
  for (size_t offset = 0; offset + frameSize <= bytes.size(); offset += frameSize)
    v.frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                          bytes.begin() + static_cast<std::ptrdiff_t>(offset + frameSize));
}

}  // namespace

DecodeResult decodeWithFfmpeg(const std::string& path, int32_t width, int32_t height, const std::string& pixelFormat) {
  DecodeResult result;
  const std::string out = path + ".ffmpeg.yuv";
  const CommandResult run = runCommand("ffmpeg -nostdin -hide_banner -loglevel warning -xerror -i " + shellQuote(path) +
                                       " -fps_mode passthrough -f rawvideo -pix_fmt " + pixelFormat + " -y " + shellQuote(out));
  result.exitCode = run.exitCode;
  result.log = withoutDemuxerNotes(run.output);
  result.video = emptyFrames(width, height, pixelFormat);
  splitFrames(readFileBytes(out), result.video);
  std::filesystem::remove(out);
  return result;
}

DecodeResult decodeWithMpeg2dec(const std::string& path, int32_t width, int32_t height) {
  DecodeResult result;
  const std::string out = path + ".mpeg2dec.pgm";
  const std::string errors = path + ".mpeg2dec.log";
  const CommandResult run =
      runCommand("(mpeg2dec -o pgmpipe " + shellQuote(path) + " > " + shellQuote(out) + " 2> " + shellQuote(errors) + ")");
  result.exitCode = run.exitCode;
  const std::vector<uint8_t> log = readFileBytes(errors);
  result.log.assign(log.begin(), log.end());
  std::filesystem::remove(errors);
  result.video = emptyFrames(width, height, "yuv420p");
  const std::vector<uint8_t> bytes = readFileBytes(out);
  std::filesystem::remove(out);
  // Each frame: "P5\n<w> <h>\n255\n", the luminance rows, then rows of Cb and Cr side by side.
  size_t pos = 0;
  while (pos < bytes.size()) {
    int32_t w = 0, h = 0, maxValue = 0, consumed = 0;
    const std::string head(reinterpret_cast<const char*>(bytes.data() + pos), std::min<size_t>(40, bytes.size() - pos));
    if (std::sscanf(head.c_str(), "P5 %d %d %d%n", &w, &h, &maxValue, &consumed) != 3) break;
    pos += static_cast<size_t>(consumed) + 1;
    const int32_t lumaHeight = h * 2 / 3;
    if (pos + static_cast<size_t>(w) * h > bytes.size()) break;
    std::vector<uint8_t> frame(result.video.lumaSize() + 2 * result.video.chromaSize());
    const uint8_t* src = bytes.data() + pos;
    for (int32_t y = 0; y < height; ++y) std::memcpy(&frame[static_cast<size_t>(y) * width], src + static_cast<size_t>(y) * w, width);
    const uint8_t* chroma = src + static_cast<size_t>(w) * lumaHeight;
    const int32_t cw = result.video.chromaWidth;
    for (int32_t y = 0; y < result.video.chromaHeight; ++y) {
      std::memcpy(&frame[result.video.lumaSize() + static_cast<size_t>(y) * cw], chroma + static_cast<size_t>(y) * w, cw);
      std::memcpy(&frame[result.video.lumaSize() + result.video.chromaSize() + static_cast<size_t>(y) * cw],
                  chroma + static_cast<size_t>(y) * w + w / 2, cw);
    }
    result.video.frames.push_back(std::move(frame));
    pos += static_cast<size_t>(w) * h;
  }
  return result;
}

double psnr(const uint8_t* a, const uint8_t* b, size_t count) {
  double sum = 0;
  for (size_t i = 0; i < count; ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  if (sum == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(count) / sum);
}

double lumaPsnr(const YuvFrames& a, size_t ia, const YuvFrames& b, size_t ib) {
  return psnr(a.frames.at(ia).data(), b.frames.at(ib).data(), a.lumaSize());
}

RgbClip makeRgbClip(const std::string& lavfi, int32_t width, int32_t height, int32_t frames) {
  TempDir dir;
  const std::string out = dir.file("clip.rgb");
  runFfmpeg("-f lavfi -i " + shellQuote(lavfi) + " -frames:v " + std::to_string(frames) + " -s " +
            std::to_string(width) + "x" + std::to_string(height) + " -f rawvideo -pix_fmt bgr0 " + shellQuote(out));
  RgbClip clip;
  clip.width = width;
  clip.height = height;
  const std::vector<uint8_t> bytes = readFileBytes(out);
  const size_t frameSize = static_cast<size_t>(width) * height * 4;
  for (size_t offset = 0; offset + frameSize <= bytes.size(); offset += frameSize)
    clip.frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                             bytes.begin() + static_cast<std::ptrdiff_t>(offset + frameSize));
  return clip;
}

YuvFrames makeYuvClip(const std::string& lavfi, int32_t width, int32_t height, int32_t frames,
                      const std::string& pixelFormat) {
  TempDir dir;
  const std::string out = dir.file("clip.yuv");
  runFfmpeg("-f lavfi -i " + shellQuote(lavfi) + " -frames:v " + std::to_string(frames) + " -s " +
            std::to_string(width) + "x" + std::to_string(height) + " -f rawvideo -pix_fmt " + pixelFormat + " " +
            shellQuote(out));
  YuvFrames v = emptyFrames(width, height, pixelFormat);
  splitFrames(readFileBytes(out), v);
  return v;
}

ClipFrameSource::ClipFrameSource(const RgbClip& clip, int32_t failAt, int32_t failCode)
    : clip_(clip), bottomUp_(static_cast<size_t>(clip.width) * clip.height * 4), failAt_(failAt), failCode_(failCode) {}

int32_t ClipFrameSource::fetchFrame(int32_t outputFrame, SourceFrame& frame) {
  ++fetches_;
  if (outputFrame == failAt_) return failCode_;
  if (outputFrame < 0 || outputFrame >= static_cast<int32_t>(clip_.frames.size())) return kSourceNoMoreVideo;
  const size_t rowBytes = static_cast<size_t>(clip_.width) * 4;
  const std::vector<uint8_t>& top = clip_.frames[static_cast<size_t>(outputFrame)];
  for (int32_t y = 0; y < clip_.height; ++y)
    std::memcpy(&bottomUp_[static_cast<size_t>(clip_.height - 1 - y) * rowBytes], &top[static_cast<size_t>(y) * rowBytes],
                rowBytes);
  frame.pixels = bottomUp_.data();
  frame.pitch = static_cast<int32_t>(rowBytes);
  frame.repeatCount = 0;
  return kSourceOk;
}

std::vector<size_t> findStartCodes(const std::vector<uint8_t>& bytes, uint8_t code) {
  std::vector<size_t> positions;
  for (size_t i = 0; i + 3 < bytes.size(); ++i)
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == code) positions.push_back(i);
  return positions;
}

}  // namespace quorlane::test
