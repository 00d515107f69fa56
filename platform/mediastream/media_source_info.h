#pragma once
// What the platform's media framework says about a media file: the kind of source, its duration,
// and the formats of its primary video and audio streams.
#include <cstdint>
#include <optional>
#include <string>

struct AVFormatContext;

namespace quorlane::platform::mediastream {

// The source types a media framework tells apart by the data a file starts with.
enum class SourceType {
  Mpeg1System,   // MPEG-1 system stream
  Mpeg2Program,  // MPEG-2 program stream
  MpegAudio,     // MPEG audio elementary stream (Layers I to III)
  MpegVideo,     // MPEG-1/2 video elementary stream
  Wave,          // RIFF WAVE
  VideoCd,       // MPEG-1 in a RIFF CDXA container (VideoCD ".dat")
  Ac3,           // Dolby AC-3 elementary stream
  Asf,           // Windows Media (ASF/WMV/WMA): a source with one output per stream
  Other,
};

struct VideoStreamFormat {
  int32_t width = 0;
  int32_t height = 0;
  int64_t timePerFrame = 0;  // 100-ns units; 0 when the rate is unknown
  int32_t bitsPerPixel = 0;  // of the frames delivered (32-bit RGB); 0 when unknown
};

// The PCM the audio stream decodes to.
struct AudioStreamFormat {
  int32_t samplesPerSecond = 0;
  int32_t channels = 0;
  int32_t averageBytesPerSecond = 0;
};

struct MediaSourceInfo {
  SourceType sourceType = SourceType::Other;
  bool seekable = false;
  std::optional<int64_t> duration;          // 100-ns units
  bool hasVideoStream = false;
  std::optional<VideoStreamFormat> video;   // set when the primary video stream can be decoded
  bool hasAudioStream = false;
  std::optional<AudioStreamFormat> audio;   // set when the primary audio stream can be decoded
};

// Nothing when the file cannot be opened as media or holds neither video nor audio.
std::optional<MediaSourceInfo> describeMediaFile(const std::string& path);
// The same of the file at path, opened as `context` already.
std::optional<MediaSourceInfo> describeOpenMedia(const AVFormatContext& context, const std::string& path);

}  // namespace quorlane::platform::mediastream
