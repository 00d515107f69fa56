#include "engine/media/inspector_avi.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/media/info_text.h"
#include "engine/source/bitmap_to_rgb32.h"

namespace quorlane {
namespace {

// The handler code as four characters in file order; a zero byte is left out so that it cannot
// cut the text short.
std::string handlerText(uint32_t fourCC) {
  std::string text;
  for (int shift = 0; shift < 32; shift += 8) {
    const char c = static_cast<char>((fourCC >> shift) & 0xFF);
    if (c != '\0') text += c;
  }
  return text;
}

constexpr uint16_t kFormatTagPcm = 1;
constexpr uint16_t kFormatTagMpegLayer3 = 85;

}  // namespace

void AviInspector::release() {
  frames_.reset();
  video_.reset();
  audio_.reset();
  file_.reset();
}

bool AviInspector::inspect(const std::string& path) {
  release();
  file_ = platform::AviFile::open(path);
  if (!file_) return false;
  text_.clear();
  width_ = height_ = totalFrames_ = totalSeconds_ = 0;
  framesDecodable_ = false;

  text_ += "File Type:AVI\r\n\r\n";
  text_ += "Video Info:\r\n";
  describeVideo();
  text_ += "Audio Info:\r\n";
  if (!describeAudio()) return video_ != nullptr;
  showFrame(0);
  return true;
}

void AviInspector::describeVideo() {
  video_ = file_->getStream(platform::kStreamTypeVideo, 0);
  if (!video_) {
    text_ += "\tNo Video\r\n\r\n";
    return;
  }
  platform::AviStreamInfo info{};
  if (video_->info(info) != platform::kAviOk) {
    text_ += "\tCannot get video info\r\n";
    return;
  }
  appendFormat(text_, "\tStream Name:%s\r\n", std::string(info.name, strnlen(info.name, sizeof info.name)).c_str());
  appendFormat(text_, "\tfccHandler:%s\r\n", handlerText(info.fccHandler).c_str());
  width_ = info.frameRight;
  height_ = info.frameBottom;
  appendFormat(text_, "\tWidth:%d\r\n\tHeight:%d\r\n", width_, height_);
  const double rate = info.scale != 0 ? static_cast<double>(info.rate) / info.scale : 0.0;
  appendFormat(text_, "\tFrame Rate:%.3f\r\n", rate);
  totalFrames_ = static_cast<int32_t>(info.length);
  appendFormat(text_, "\tTotal Frame:%d\r\n", totalFrames_);
  totalSeconds_ = rate > 0.0 ? static_cast<int32_t>(info.length / rate) : 0;
  appendFormat(text_, "\tTotal Time:%d:%02d:%02d\r\n", totalSeconds_ / 3600, (totalSeconds_ / 60) % 60,
               totalSeconds_ % 60);
  frames_ = video_->openFrameDecoder(nullptr);
  if (frames_) {
    if (const platform::BitmapInfoHeader* frame = frames_->getFrame(video_->start()))
      appendFormat(text_, "\tColor Depth:%d\r\n", frame->bitCount);
    framesDecodable_ = true;
  }
  text_ += "\r\n";
}

bool AviInspector::describeAudio() {
  audio_ = file_->getStream(platform::kStreamTypeAudio, 0);
  if (!audio_) {
    text_ += "\tNo Audio\r\n";
    return true;
  }
  platform::AviStreamInfo info{};
  if (audio_->info(info) != platform::kAviOk) {
    text_ += "\tCannot get audio info\r\n";
    return true;
  }
  const auto format = platform::readStreamFormat(*audio_);
  if (!format) {
    text_ += "\tCannot get audio info\r\n";
    return false;
  }
  // A format shorter than WAVEFORMATEX reads as zeros beyond its end.
  platform::WaveFormatEx wave{};
  std::memcpy(&wave, format->data(), std::min(sizeof wave, format->size()));
  if (wave.formatTag == kFormatTagPcm) {
    text_ += "\tAudio Format:PCM\r\n";
  } else if (wave.formatTag == kFormatTagMpegLayer3) {
    text_ += "\tAudio Format:Mpeg Layer 3\r\n";
  } else {
    appendFormat(text_, "\tAudio Format Handle:%d\r\n", wave.formatTag);
  }
  appendFormat(text_, "\tSample Rate:%.3fKHz\r\n", wave.samplesPerSec * 0.001);
  appendFormat(text_, "\tBit Rate:%.3fKb/s\r\n", wave.avgBytesPerSec * 0.001);
  appendFormat(text_, "\tChannel:%d\r\n", wave.channels);
  text_ += "\r\n";
  return true;
}

void AviInspector::showFrame(int32_t n) {
  if (!frames_ || !window_.isVisible() || width_ <= 0 || height_ <= 0) return;
  const platform::BitmapInfoHeader* frame = frames_->getFrame(n);
  if (frame == nullptr) return;
  std::vector<uint8_t> picture(static_cast<size_t>(width_) * 4 * height_, 0);
  convertBitmapToRgb32(*frame, Rgb32Picture{picture.data(), width_, height_});
  window_.show(picture.data(), width_, height_);
}

}  // namespace quorlane
