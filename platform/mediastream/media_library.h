#pragma once
// Opening media files and their decoders, shared by the media stream readers.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/libav_owners.h"

namespace quorlane::platform::mediastream {

// Opens a file with the demuxer that recognises it and reads its stream parameters; nullptr when
// no demuxer takes it. Keeps the library's own messages off the terminal (see libav_log.h).
FormatContextPtr openMediaFile(const std::string& path);

// The first stream of the given kind (cover pictures do not count), or -1.
int firstStreamOfType(const AVFormatContext& context, AVMediaType type);

// A decoder set up for one stream, or nullptr when none is available. threadCount 0 lets the
// decoder choose (one thread per processor).
CodecContextPtr openDecoder(const AVStream& stream, int threadCount = 1);

// Receives the next decoded frame of one stream into frame, reading and sending that stream's
// packets as needed; a damaged packet is skipped. At the end of the file the decoder is drained
// (draining becomes true). False when no frame is left.
bool decodeNextFrame(AVFormatContext& format, AVCodecContext& decoder, int streamIndex, AVPacket& packet,
                     AVFrame& frame, bool& draining);

// The unit of the readers' times: 100 ns.
inline constexpr AVRational kHundredNanoseconds{1, 10'000'000};

// A time stamp of the stream (in its time base) as 100-ns units from the start of the file.
int64_t timeFromFileStart(const AVFormatContext& context, int64_t streamTime, AVRational timeBase);

// The stream's running time in 100-ns units: the stream's own, else the file's; nothing when
// neither is known.
std::optional<int64_t> durationOf(const AVFormatContext& context, const AVStream& stream);

// The stream's frame period in 100-ns units (average rate, else the real base rate); 0 when unknown.
int64_t timePerFrameOf(const AVStream& stream);

}  // namespace quorlane::platform::mediastream
