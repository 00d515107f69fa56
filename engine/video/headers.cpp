#include "engine/video/headers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "engine/video/vlc_tables.h"
#include "platform/files.h"

namespace quorlane {

uint32_t bitRateValue(double bitRate) { return static_cast<uint32_t>(std::ceil(bitRate * 0.0025)); }

int32_t codedFrameRateCode(const VideoSettings& v) {
  if (v.pulldown == 1 || v.pulldown == 2) return v.frame_rate_code == 1 ? 4 : 5;
  return v.frame_rate_code;
}

uint32_t groupTimeCode(int32_t n, const VideoSettings& v) {
  int32_t rate = 0;
  if (v.pulldown == 1 || v.pulldown == 2) {
    n = ((n / 2) * 5) / 2;
    rate = 30;
  } else {
    rate = static_cast<int32_t>(std::floor(v.frameRate + 0.5));
  }
  if (rate < 1) rate = 1;
  const uint32_t pictures = static_cast<uint32_t>(n % rate);
  const int32_t s = n / rate;
  const uint32_t seconds = static_cast<uint32_t>(s % 60);
  const int32_t m = s / 60;
  const uint32_t minutes = static_cast<uint32_t>(m % 60);
  const uint32_t hours = static_cast<uint32_t>((m / 60) % 24);
  // drop_frame_flag 0, hours, minutes, marker, seconds, pictures
  return (hours << 19) | (minutes << 13) | (1u << 12) | (seconds << 6) | pictures;
}

void HeaderWriter::startCode(uint32_t code) {
  headerStart_ = out_.bitCount();
  out_.padToByte();
  out_.writeBits(code, 32);
}

void HeaderWriter::writeMatrix(const std::array<uint8_t, 64>& matrix) {
  for (int i = 0; i < 64; ++i) out_.writeBits(matrix[kZigZagScan[i]], 8);
}

void HeaderWriter::sequenceHeader() {
  startCode(kSequenceHeaderCode);
  out_.writeBits(static_cast<uint32_t>(geometry_.horizontal_size) & 0xFFF, 12);
  out_.writeBits(static_cast<uint32_t>(geometry_.vertical_size) & 0xFFF, 12);
  out_.writeBits(static_cast<uint32_t>(video_.aspect_ratio_information), 4);
  out_.writeBits(static_cast<uint32_t>(codedFrameRateCode(video_)), 4);
  uint32_t rate = 0;
  if (video_.constantBitRate) {
    rate = bitRateValue(video_.bitRate);
  } else {
    rate = mpeg2() ? bitRateValue(video_.maxBitRate) : 0x3FFFF;
  }
  out_.writeBits(rate & 0x3FFFF, 18);
  out_.writeBits(1, 1);
  out_.writeBits(static_cast<uint32_t>(video_.vbv_buffer_size) & 0x3FF, 10);
  out_.writeBits(static_cast<uint32_t>(video_.constrained_parameters_flag), 1);
  out_.writeBits(matrices_.loadIntra ? 1 : 0, 1);
  if (matrices_.loadIntra) writeMatrix(matrices_.intra);
  out_.writeBits(matrices_.loadNonIntra ? 1 : 0, 1);
  if (matrices_.loadNonIntra) writeMatrix(matrices_.nonIntra);
  countFrom(headerStart_);
}

void HeaderWriter::sequenceExtension() {
  startCode(kExtensionStartCode);
  out_.writeBits(1, 4);
  out_.writeBits(static_cast<uint32_t>(video_.profile * 16 + video_.level), 8);
  out_.writeBits(static_cast<uint32_t>(video_.progressive_sequence), 1);
  out_.writeBits(static_cast<uint32_t>(video_.chroma_format), 2);
  out_.writeBits(static_cast<uint32_t>(geometry_.horizontal_size) >> 12, 2);
  out_.writeBits(static_cast<uint32_t>(geometry_.vertical_size) >> 12, 2);
  const double rate = video_.constantBitRate ? video_.bitRate : video_.maxBitRate;
  out_.writeBits(bitRateValue(rate) >> 18, 12);
  out_.writeBits(1, 1);
  out_.writeBits(static_cast<uint32_t>(video_.vbv_buffer_size) >> 10, 8);
  out_.writeBits(0, 1);  // low_delay
  out_.writeBits(0, 2);  // frame_rate_extension_n
  out_.writeBits(0, 5);  // frame_rate_extension_d
  countFrom(headerStart_);
}

void HeaderWriter::sequenceDisplayExtension() {
  startCode(kExtensionStartCode);
  out_.writeBits(2, 4);
  out_.writeBits(static_cast<uint32_t>(video_.video_format), 3);
  out_.writeBits(1, 1);  // colour_description
  out_.writeBits(static_cast<uint32_t>(video_.colour_primaries), 8);
  out_.writeBits(static_cast<uint32_t>(video_.transfer_characteristics), 8);
  out_.writeBits(static_cast<uint32_t>(video_.matrix_coefficients), 8);
  out_.writeBits(static_cast<uint32_t>(video_.display_horizontal_size), 14);
  out_.writeBits(1, 1);
  out_.writeBits(static_cast<uint32_t>(video_.display_vertical_size), 14);
  countFrom(headerStart_);
}

void HeaderWriter::sequenceHeaders() {
  sequenceHeader();
  if (!mpeg2()) return;
  sequenceExtension();
  if (video_.writeSequenceDisplayExtension) sequenceDisplayExtension();
}

void HeaderWriter::groupHeader(int32_t firstDisplayNumber, bool closed) {
  startCode(kGroupStartCode);
  out_.writeBits(groupTimeCode(firstDisplayNumber + video_.timeCodeStart, video_), 25);
  out_.writeBits(closed ? 1 : 0, 1);
  out_.writeBits(0, 1);  // broken_link
  countFrom(headerStart_);
}

void HeaderWriter::pictureStartCode() { startCode(kPictureStartCode); }

void HeaderWriter::pictureHeaderFields(const PictureCoding& p, int32_t vbvDelay) {
  out_.writeBits(static_cast<uint32_t>(p.temporal_reference) & 0x3FF, 10);
  out_.writeBits(static_cast<uint32_t>(p.pict_type), 3);
  out_.writeBits(static_cast<uint32_t>(vbvDelay) & 0xFFFF, 16);
  if (p.pict_type == kPictureP || p.pict_type == kPictureB) {
    out_.writeBits(0, 1);  // full_pel_forward_vector
    out_.writeBits(mpeg2() ? 7 : static_cast<uint32_t>(p.f_code[0][0]), 3);
  }
  if (p.pict_type == kPictureB) {
    out_.writeBits(0, 1);  // full_pel_backward_vector
    out_.writeBits(mpeg2() ? 7 : static_cast<uint32_t>(p.f_code[1][0]), 3);
  }
  out_.writeBits(0, 1);  // extra_bit_picture
  countFrom(headerStart_);
}

void HeaderWriter::pictureCodingExtension(const PictureCoding& p) {
  startCode(kExtensionStartCode);
  out_.writeBits(8, 4);
  out_.writeBits(static_cast<uint32_t>(p.f_code[0][0]), 4);
  out_.writeBits(static_cast<uint32_t>(p.f_code[0][1]), 4);
  out_.writeBits(static_cast<uint32_t>(p.f_code[1][0]), 4);
  out_.writeBits(static_cast<uint32_t>(p.f_code[1][1]), 4);
  out_.writeBits(static_cast<uint32_t>(video_.intra_dc_precision), 2);
  out_.writeBits(static_cast<uint32_t>(p.pict_struct), 2);
  out_.writeBits(p.pict_struct == kFramePicture ? static_cast<uint32_t>(p.top_field_first) : 0, 1);
  out_.writeBits(static_cast<uint32_t>(p.frame_pred_frame_dct), 1);
  out_.writeBits(0, 1);  // concealment_motion_vectors
  out_.writeBits(static_cast<uint32_t>(p.q_scale_type), 1);
  out_.writeBits(static_cast<uint32_t>(p.intra_vlc_format), 1);
  out_.writeBits(static_cast<uint32_t>(p.alternate_scan), 1);
  out_.writeBits(static_cast<uint32_t>(p.repeat_first_field), 1);
  out_.writeBits(video_.chroma_format == 1 ? static_cast<uint32_t>(p.progressive_frame) : 0, 1);  // chroma_420_type
  out_.writeBits(static_cast<uint32_t>(p.progressive_frame), 1);
  out_.writeBits(0, 1);  // composite_display_flag
  countFrom(headerStart_);
}

void HeaderWriter::pictureDisplayExtension(const PictureCoding& p) {
  int32_t offsets = 0;
  if (video_.progressive_sequence) {
    offsets = p.repeat_first_field ? (p.top_field_first ? 3 : 2) : 1;
  } else if (p.pict_struct != kFramePicture) {
    offsets = 1;
  } else {
    offsets = p.repeat_first_field ? 3 : 2;
  }
  startCode(kExtensionStartCode);
  out_.writeBits(7, 4);
  for (int32_t i = 0; i < offsets; ++i) {
    out_.writeBits(static_cast<uint32_t>(video_.frame_centre_horizontal_offset) & 0xFFFF, 16);
    out_.writeBits(1, 1);
    out_.writeBits(static_cast<uint32_t>(video_.frame_centre_vertical_offset) & 0xFFFF, 16);
    out_.writeBits(1, 1);
  }
  countFrom(headerStart_);
}

void HeaderWriter::svcdUserData() {
  startCode(kUserDataStartCode);
  out_.writeBits(0x10, 8);
  out_.writeBits(0x0E, 8);
  for (int field = 0; field < 4; ++field) {
    out_.writeBits(0x00, 8);
    out_.writeBits(0x80, 8);
    out_.writeBits(0x80, 8);
  }
  countFrom(headerStart_);
}

void HeaderWriter::pictureExtensions(const PictureCoding& p) {
  if (mpeg2()) {
    pictureCodingExtension(p);
    if (p.pict_struct == kFramePicture && video_.writePictureDisplayExtension && video_.writeSequenceDisplayExtension)
      pictureDisplayExtension(p);
  }
  if (p.pict_type == kPictureI && video_.svcdUserData) svcdUserData();
}

void HeaderWriter::sequenceEnd() {
  startCode(kSequenceEndCode);
  countFrom(headerStart_);
}

namespace {

// Closes the descriptors it holds when it goes out of scope.
struct FileDescriptor {
  int fd = -1;
  explicit FileDescriptor(int d) : fd(d) {}
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
};

bool readExactly(int fd, uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool embedPeakBitRate(const std::string& videoPath, const std::string& offsetsPath, uint32_t peakBits,
                      int32_t vbvBufferSize, JobContext& job) {
  const DiagnosticSink& sink = job.diagnostics();
  FileDescriptor video(::open(videoPath.c_str(), O_RDWR | O_CLOEXEC));
  if (video.fd < 0) {
    sink.post("Unable to open video stream.");
    return false;
  }
  FileDescriptor offsets(::open(offsetsPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (offsets.fd < 0) {
    sink.post("Unable to open temporary max bitrate file.");
    return false;
  }
  const auto size = platform::fileSize(offsetsPath);
  if (!size) {
    sink.post("Unable to get size of temporary max bitrate file.");
    return false;
  }
  const auto count = static_cast<int32_t>(*size / 4);
  sink.post(" ");
  sink.post("Embedding max bitrate value in sequence headers ...");

  const uint32_t v = bitRateValue(static_cast<double>(peakBits));
  const uint8_t bytes[3] = {
      static_cast<uint8_t>((v >> 10) & 0xFF),
      static_cast<uint8_t>((v >> 2) & 0xFF),
      static_cast<uint8_t>(((v << 6) & 0xC0) | 0x20 | ((static_cast<uint32_t>(vbvBufferSize) >> 5) & 0x1F)),
  };
  for (int32_t k = 1; k <= count; ++k) {
    const auto percent = static_cast<int32_t>(std::floor(static_cast<double>(k) / count * 100.0));
    sink.format("Embedding max bitrate values: %d%% - %d of %d.", percent, k, count);
    job.reportProgress(percent);
    uint8_t raw[4];
    if (!readExactly(offsets.fd, raw, 4)) {
      sink.post("Unable to read from temporary max bitrate file.");
      return false;
    }
    const uint32_t position = raw[0] | (raw[1] << 8) | (raw[2] << 16) | (static_cast<uint32_t>(raw[3]) << 24);
    if (::lseek(video.fd, static_cast<off_t>(position), SEEK_SET) < 0) {
      sink.format("Unable to seek in video stream, offset = %u.", position);
      return false;
    }
    if (::write(video.fd, bytes, 3) != 3) {
      sink.post("Unable to write to video stream");
      return false;
    }
  }
  return true;
}

}  // namespace quorlane
