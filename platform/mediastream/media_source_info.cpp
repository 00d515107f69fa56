/*
 * Summarises a media file: its source type, whether it can be sought, its duration, and the
 * formats of its first video and audio streams. The source type comes from the demuxer's name and,
 * for MPEG program streams, from the file's first bytes. describeMediaFile opens the file and
 * passes the context to describeOpenMedia, which readers holding an open context call directly. A
 * stream's format stays empty when no decoder exists for its codec.
 */
#include "platform/mediastream/media_source_info.h"

#include <array>
#include <cstring>
#include <fstream>
#include <string_view>

#include "platform/mediastream/media_library.h"

namespace quorlane::platform::mediastream {
namespace {

constexpr size_t kPeekBytes = 64 * 1024;

// A file that cannot be opened or is shorter than count yields fewer bytes, possibly none, because
// the result is cut to gcount.
std::string readFileStart(const std::string& path, size_t count) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(count, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

// An MPEG program stream: the first pack header tells MPEG-1 ('0010' after the start code) from
// MPEG-2 ('01'); a RIFF CDXA wrapper is a VideoCD file.
SourceType classifyProgramStream(const std::string& path) {
  const std::string start = readFileStart(path, kPeekBytes);
  // The RIFF form type follows the four-byte size, so "CDXA" is checked at offset 8.
  if (start.size() >= 12 && start.compare(0, 4, "RIFF") == 0 && start.compare(8, 4, "CDXA") == 0)
    return SourceType::VideoCd;
  static constexpr std::string_view kPackStart("\x00\x00\x01\xBA", 4);
  const size_t pack = start.find(kPackStart);
  // The byte after the four-byte pattern must lie within the peeked bytes. When no such header is
  // found, MPEG-2 is assumed.
  if (pack != std::string::npos && pack + 4 < start.size()) {
    const auto marker = static_cast<uint8_t>(start[pack + 4]);
    if ((marker & 0xF0) == 0x20) return SourceType::Mpeg1System;
  }
  return SourceType::Mpeg2Program;
}

SourceType classifySource(const AVInputFormat& format, const std::string& path) {
  const std::string_view name(format.name);
  // These are the library's short demuxer names.
  if (name == "mpeg") return classifyProgramStream(path);
  if (name == "mpegvideo") return SourceType::MpegVideo;
  if (name == "mp3") return SourceType::MpegAudio;
  if (name == "wav") return SourceType::Wave;
  if (name == "ac3") return SourceType::Ac3;
  if (name == "asf") return SourceType::Asf;
  return SourceType::Other;
}

std::optional<VideoStreamFormat> videoFormatOf(const AVStream& stream) {
  if (avcodec_find_decoder(stream.codecpar->codec_id) == nullptr) return std::nullopt;
  VideoStreamFormat format;
  format.width = stream.codecpar->width;
  format.height = stream.codecpar->height;
  format.timePerFrame = timePerFrameOf(stream);
  // Frames are delivered as 32-bit RGB once the decoder's picture format is known.
  format.bitsPerPixel = stream.codecpar->format >= 0 ? 32 : 0;
  return format;
}

std::optional<AudioStreamFormat> audioFormatOf(const AVStream& stream) {
  const AVCodecParameters& parameters = *stream.codecpar;
  if (avcodec_find_decoder(parameters.codec_id) == nullptr) return std::nullopt;
  // PCM keeps its own sample size; everything else decodes to 16-bit samples.
  const int pcmBits = av_get_exact_bits_per_sample(parameters.codec_id);
  // Codec ids from the first audio id up to the first ADPCM id are the PCM ones. For example,
  // pcm_s24le keeps 24 bits, so 48000 Hz stereo gives 288,000 bytes per second; 44100 Hz stereo
  // AAC uses 16 bits and gives 176,400.
  const int32_t bits = (parameters.codec_id >= AV_CODEC_ID_FIRST_AUDIO && parameters.codec_id < AV_CODEC_ID_ADPCM_IMA_QT &&
                        pcmBits > 0)
                           ? pcmBits
                           : 16;
  AudioStreamFormat format;
  format.samplesPerSecond = parameters.sample_rate;
  format.channels = parameters.ch_layout.nb_channels;
  format.averageBytesPerSecond = format.samplesPerSecond * format.channels * bits / 8;
  return format;
}

}  // namespace

std::optional<MediaSourceInfo> describeMediaFile(const std::string& path) {
  FormatContextPtr context = openMediaFile(path);
  if (!context) return std::nullopt;
  return describeOpenMedia(*context, path);
}

std::optional<MediaSourceInfo> describeOpenMedia(const AVFormatContext& context, const std::string& path) {
  const int videoIndex = firstStreamOfType(context, AVMEDIA_TYPE_VIDEO);
  const int audioIndex = firstStreamOfType(context, AVMEDIA_TYPE_AUDIO);
  if (videoIndex < 0 && audioIndex < 0) return std::nullopt;

  MediaSourceInfo info;
  info.sourceType = classifySource(*context.iformat, path);
  // Seeking counts only when an I/O context exists and allows normal seeks.
  info.seekable = context.pb != nullptr && (context.pb->seekable & AVIO_SEEKABLE_NORMAL) != 0;
  // The file's duration is in microseconds, so multiplying by 10 gives 100-ns units.
  if (context.duration != AV_NOPTS_VALUE && context.duration > 0) info.duration = context.duration * 10;
  if (videoIndex >= 0) {
    // The stream is reported as present even when no decoder exists for it and video stays empty.
    info.hasVideoStream = true;
    info.video = videoFormatOf(*context.streams[videoIndex]);
  }
  if (audioIndex >= 0) {
    info.hasAudioStream = true;
    info.audio = audioFormatOf(*context.streams[audioIndex]);
  }
  return info;
}

}  // namespace quorlane::platform::mediastream
