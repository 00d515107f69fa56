#include "engine/media/inspector_stream.h"

#include <vector>

#include "engine/media/info_text.h"
#include "platform/mediastream/media_source_info.h"

namespace quorlane {
namespace {

using platform::mediastream::SourceType;

const char* fileTypeLine(SourceType type) {
  switch (type) {
    case SourceType::Mpeg1System: return "File type:Mpeg\r\n\r\n";
    case SourceType::Mpeg2Program: return "File type:Mpeg2\r\n\r\n";
    case SourceType::MpegAudio: return "File type:Mpeg Audio(Mp3)\r\n\r\n";
    case SourceType::MpegVideo: return "File type:Mpeg Video\r\n\r\n";
    case SourceType::Wave: return "File type:Wave\r\n\r\n";
    case SourceType::VideoCd: return "File type:Mpeg VideoCD\r\n\r\n";
    case SourceType::Ac3: return "File type:Dolby ac3\r\n\r\n";
    case SourceType::Asf: return "File type:Asf(WMV)\r\n\r\n";
    case SourceType::Other: break;
  }
  return "File type:Unknown\r\n\r\n";
}

constexpr int64_t kUnitsPerSecond = 10'000'000;  // 100-ns units

}  // namespace

void StreamInspector::release() {
  path_.clear();
  text_.clear();
  width_ = height_ = 0;
  timePerFrame_ = 0;
  totalFrames_ = totalSeconds_ = 0;
  framesAvailable_ = false;
  hasVideo_ = false;
}

bool StreamInspector::inspect(const std::string& path) {
  release();
  const auto info = platform::mediastream::describeMediaFile(path);
  if (!info) {
    text_ = path + " is not a media file\r\n";
    return false;
  }
  path_ = path;
  framesAvailable_ = info->seekable;
  const int64_t duration = info->duration.value_or(0);
  if (info->duration) {
    totalSeconds_ = static_cast<int32_t>(duration / kUnitsPerSecond);
  } else {
    framesAvailable_ = false;
  }

  text_ = fileTypeLine(info->sourceType);
  text_ += "Video Info:\r\n";
  if (info->video) {
    hasVideo_ = true;
    width_ = info->video->width;
    height_ = info->video->height;
    timePerFrame_ = info->video->timePerFrame;
    framesAvailable_ = timePerFrame_ != 0;
    if (framesAvailable_) totalFrames_ = static_cast<int32_t>(duration / timePerFrame_);
  } else {
    framesAvailable_ = false;
  }
  if (hasVideo_) {
    appendFormat(text_, "\tWidth:%d\r\n", width_);
    appendFormat(text_, "\tHeight:%d\r\n", height_);
    if (totalFrames_ != 0) {
      appendFormat(text_, "\tTotalFrame:%d\r\n", totalFrames_);
    } else {
      text_ += "\tTotalFrame:Unknown\r\n";
    }
    if (totalSeconds_ != 0) {
      appendFormat(text_, "\tTotalTime:%d:%02d:%02d\r\n", totalSeconds_ / 3600, (totalSeconds_ / 60) % 60,
                   totalSeconds_ % 60);
    } else {
      text_ += "\tTotalTime:Unknown\r\n";
    }
    if (info->video->bitsPerPixel != 0) {
      appendFormat(text_, "\tColor Depth:%d\r\n", info->video->bitsPerPixel);
    } else {
      text_ += "\tColor Depth:Unknown\r\n";
    }
  } else {
    text_ += "\tNo Video\r\n";
  }

  text_ += "\r\nAudio Info:\r\n";
  if (info->audio) {
    appendFormat(text_, "\tSample Rate:%.3fKhz\r\n", info->audio->samplesPerSecond * 0.001);
    appendFormat(text_, "\tBit Rate:%.3fKb/s\r\n", info->audio->averageBytesPerSecond * 0.001);
    appendFormat(text_, "\tChannels:%d\r\n", info->audio->channels);
  } else {
    text_ += "\tNo Audio\r\n";
  }
  return true;
}

void StreamInspector::showFrame(int32_t n) {
  if (!framesAvailable_ || !hasVideo_ || !window_.isVisible()) return;
  auto reader = platform::mediastream::VideoFrameReader::open(path_);
  if (!reader || !reader->seekTo(static_cast<int64_t>(n) * timePerFrame_)) return;
  const int32_t width = reader->width();
  const int32_t height = reader->height();
  const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(width) * 4;
  std::vector<uint8_t> picture(static_cast<size_t>(rowBytes) * height);
  if (!reader->readNextFrame(picture.data() + (height - 1) * rowBytes, -rowBytes)) return;
  window_.show(picture.data(), width, height);
}

}  // namespace quorlane
