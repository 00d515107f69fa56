/*
 * Probes three optional components: the versions of FFmpeg's libavcodec and libavformat, the AVI
 * and ASF demuxers and their decoders, and Pellucor's QuickTime status through a temporary object.
 * Library versions are packed into FileVersion halves, so meetsVersion compares them like
 * four-part file versions.
 */
#include "app/startup/component_probes.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <initializer_list>

namespace quorlane::app {
namespace {

FileVersion fromLibraryVersion(unsigned version) {
  // FFmpeg's packed major.minor.micro is split apart: 59.37.100 becomes (59 << 16) | 37 and 100 <<
  // 16, which equals kMinimumAvcodec.
  return {(AV_VERSION_MAJOR(version) << 16) | AV_VERSION_MINOR(version), AV_VERSION_MICRO(version) << 16};
}

bool hasDecoders(std::initializer_list<AVCodecID> codecs) {
  for (const AVCodecID codec : codecs) {
    // The search stops at the first decoder not found; an empty list counts as all present.
    if (avcodec_find_decoder(codec) == nullptr) return false;
  }
  return true;
}

}  // namespace

bool meetsVersion(FileVersion version, FileVersion minimum) {
  // The halves are compared in order, so 59.38.0 meets 59.37.100 because its most significant half
  // is larger.
  return version.mostSignificant > minimum.mostSignificant ||
         (version.mostSignificant == minimum.mostSignificant && version.leastSignificant >= minimum.leastSignificant);
}

FileVersion avcodecVersion() { return fromLibraryVersion(avcodec_version()); }
FileVersion avformatVersion() { return fromLibraryVersion(avformat_version()); }

bool hasMediaLibraries() {
  return meetsVersion(avcodecVersion(), kMinimumAvcodec) && meetsVersion(avformatVersion(), kMinimumAvformat) &&
         av_find_input_format("avi") != nullptr &&
         hasDecoders({AV_CODEC_ID_RAWVIDEO, AV_CODEC_ID_MJPEG, AV_CODEC_ID_MPEG4, AV_CODEC_ID_MSMPEG4V3,
                      AV_CODEC_ID_H264, AV_CODEC_ID_HUFFYUV, AV_CODEC_ID_MP3, AV_CODEC_ID_PCM_S16LE});
}

bool hasWindowsMediaDecoders() {
  return av_find_input_format("asf") != nullptr &&
         hasDecoders({AV_CODEC_ID_WMV1, AV_CODEC_ID_WMV2, AV_CODEC_ID_WMV3, AV_CODEC_ID_WMAV1, AV_CODEC_ID_WMAV2});
}

bool quickTimeMissing(const client::PellucorLibrary& pellucor) {
  client::PellucorObject object(pellucor.newObject());
  // When Pellucor gives no object, QuickTime is reported as missing rather than asked.
  return object.object() == nullptr || object.quickTimeStatus() == PELLUCOR_STATUS_MISSING;
}

ComponentStatus probeComponents(const client::PellucorLibrary& pellucor) {
  ComponentStatus status;
  status.quickTimeMissing = quickTimeMissing(pellucor);
  status.mediaLibrariesMissing = !hasMediaLibraries();
  status.windowsMediaMissing = !hasWindowsMediaDecoders();
  return status;
}

}  // namespace quorlane::app
