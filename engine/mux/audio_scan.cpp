#include <algorithm>
#include <cmath>

#include "engine/audio/audio_tables.h"
#include "engine/job/bit_reader.h"
#include "engine/mux/stream_scan.h"
#include "engine/mux/unit_records.h"

namespace quorlane {
namespace {

constexpr uint32_t kMpegAudioSync = 0xFFF;
constexpr uint32_t kAc3Sync = 0x0B77;

// Layer III bit rates in kbit/s; the coder's tables hold those of Layers I and II.
constexpr uint32_t kLayerIIIRates[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};

// Bit rate in kbit/s of a header's bit-rate index by layer code (3 Layer I, 2 Layer II, 1 Layer III).
uint32_t mpegBitRate(uint32_t layerCode, uint32_t index) {
  switch (layerCode) {
    case 3: return static_cast<uint32_t>(audio::bitRateKbps(1, static_cast<int>(index & 15)));
    case 2: return static_cast<uint32_t>(audio::bitRateKbps(2, static_cast<int>(index & 15)));
    case 1: return kLayerIIIRates[index & 15];
    default: return 0;
  }
}

// AC-3 frame sizes in 16-bit words by frame-size code / 2, for 48, 44.1 and 32 kHz; at 44.1 kHz
// an odd frame-size code adds one word.
struct Ac3Size {
  uint32_t kbps;
  uint32_t words48;
  uint32_t words44;
  uint32_t words32;
};
constexpr Ac3Size kAc3Sizes[19] = {
    {32, 64, 69, 96},       {40, 80, 87, 120},      {48, 96, 104, 144},     {56, 112, 121, 168},
    {64, 128, 139, 192},    {80, 160, 174, 240},    {96, 192, 208, 288},    {112, 224, 243, 336},
    {128, 256, 278, 384},   {160, 320, 348, 480},   {192, 384, 417, 576},   {224, 448, 487, 672},
    {256, 512, 557, 768},   {320, 640, 696, 960},   {384, 768, 835, 1152},  {448, 896, 975, 1344},
    {512, 1024, 1114, 1536}, {576, 1152, 1253, 1728}, {640, 1280, 1393, 1920}};
constexpr uint32_t kAc3SampleRates[3] = {48000, 44100, 32000};
constexpr uint32_t kAc3SamplesPerFrame = 1536;

bool skipBytes(BitReader& reader, uint64_t count) {
  uint32_t ignored = 0;
  for (; count >= 4; count -= 4)
    if (!reader.readBits(ignored, 32)) return false;
  return reader.readBits(ignored, static_cast<int>(count * 8));
}

void reportMpegAudioSummary(const DiagnosticSink& sink, const AudioStreamInfo& info) {
  static const char* const kModes[4] = {"stereo", "joint stereo", "dual channel", "single channel"};
  static const char* const kCopyright[2] = {"no copyright", "copyright protected"};
  static const char* const kOriginal[2] = {"copy", "original"};
  static const char* const kEmphasis[4] = {"none", "50/15 microseconds", "reserved", "CCITT J.17"};
  sink.post("  MPEG audio stream information");
  sink.format("    Stream length : %.0f", info.streamLength);
  sink.format("    Syncwords : %u", info.syncWords);
  sink.format("    Frames : %u size %u bytes", info.frames, info.frameLength);
  sink.format("    Layer : %u", 4 - info.layerCode);
  sink.post(info.protection == 0 ? "    CRC checksums : yes" : "    CRC checksums : no");
  if (info.bitRateIndex == 0) {
    sink.post("    Bit rate : free");
  } else if (info.bitRateIndex == 15) {
    sink.post("    Bit rate : reserved");
  } else {
    sink.format("    Bit rate : %u bytes/sec (%u kbit/sec)", info.bitRateKbps * 125, info.bitRateKbps);
  }
  if (info.samplingIndex == 3) {
    sink.post("    Frequency : reserved");
  } else {
    sink.format("    Frequency : %2.1f kHz", info.sampleRateHz / 1000.0);
  }
  sink.format("    Mode : %u %s", info.mode, kModes[info.mode & 3]);
  sink.format("    Mode extension : %u", info.modeExtension);
  sink.format("    Copyright bit : %u %s", info.copyright, kCopyright[info.copyright & 1]);
  sink.format("    Original/Copy : %u %s", info.original, kOriginal[info.original & 1]);
  sink.format("    Emphasis : %u %s", info.emphasis, kEmphasis[info.emphasis & 3]);
}

class AudioScan {
 public:
  AudioScan(JobContext& job, const std::string& audioPath, const std::string& unitsPath, AudioStreamInfo& info,
            double firstPresentation, double fileSize)
      : job_(job),
        sink_(job.diagnostics()),
        audioPath_(audioPath),
        unitsPath_(unitsPath),
        info_(info),
        firstPresentation_(firstPresentation),
        fileSize_(fileSize),
        reader_(job.diagnostics()),
        progress_(job, "audio", fileSize) {}

  bool run(uint32_t& unitCount) {
    sink_.post("  Scanning audio stream for access units information");
    if (!units_.create(unitsPath_)) {
      sink_.format("Unable to create temporary audio units file %s.", unitsPath_.c_str());
      return false;
    }
    uint32_t sync = 0;
    if (!reader_.open(audioPath_) || !reader_.readBits(sync, 12)) return false;
    const bool scanned = sync == kMpegAudioSync ? scanMpegAudio() : scanAc3();
    if (!scanned) return false;
    if (!units_.close()) {
      sink_.format("Error writing to temporary audio units file %s.", unitsPath_.c_str());
      return false;
    }
    info_.frames = recordsWritten_;
    unitCount = recordsWritten_;
    sink_.format("  Found %d audio frame headers.", static_cast<int>(info_.syncWords));
    if (info_.coding == AudioCoding::Mpeg) {
      reportMpegAudioSummary(sink_, info_);
    } else {
      sink_.post("  AC3 audio stream information");
      sink_.format("    Bit rate : %u bytes/sec (%u kbit/sec)", info_.bitRateKbps * 125, info_.bitRateKbps);
      sink_.format("    Frequency : %2.1f kHz", info_.sampleRateHz / 1000.0);
    }
    return true;
  }

 private:
  bool checkIdBit() {
    uint32_t id = 0;
    if (!reader_.readBits(id, 1)) return false;
    if (id != 1) {
      reportMissingMarkerBit(sink_, reader_.bitCount());
      return false;
    }
    return true;
  }

  bool readFirstMpegHeader() {
    uint32_t padding = 0;
    uint32_t privateBit = 0;
    ++info_.syncWords;
    if (!checkIdBit()) return false;
    const bool complete = reader_.readBits(info_.layerCode, 2) && reader_.readBits(info_.protection, 1) &&
                          reader_.readBits(info_.bitRateIndex, 4) && reader_.readBits(info_.samplingIndex, 2) &&
                          reader_.readBits(padding, 1) && reader_.readBits(privateBit, 1) &&
                          reader_.readBits(info_.mode, 2) && reader_.readBits(info_.modeExtension, 2) &&
                          reader_.readBits(info_.copyright, 1) && reader_.readBits(info_.original, 1) &&
                          reader_.readBits(info_.emphasis, 2);
    info_.bitRateKbps = mpegBitRate(info_.layerCode, info_.bitRateIndex);
    info_.sampleRateHz = static_cast<uint32_t>(audio::sampleRateOfIndex(static_cast<int>(info_.samplingIndex & 3)));
    if (!complete || info_.bitRateKbps == 0 || info_.sampleRateHz == 0) {
      sink_.format("The MPEG audio stream %s has a free-format, reserved or incomplete first header.",
                   audioPath_.c_str());
      return false;
    }
    info_.coding = AudioCoding::Mpeg;
    if (info_.layerCode == 3) {
      info_.samplesPerFrame = 384;
      info_.frameLength = 4 * (12 * info_.bitRateKbps * 1000 / info_.sampleRateHz);
      info_.paddedFrameLength = info_.frameLength + 4;
    } else {
      info_.samplesPerFrame = 1152;
      info_.frameLength = 144 * info_.bitRateKbps * 1000 / info_.sampleRateHz;
      info_.paddedFrameLength = info_.frameLength + 1;
    }
    currentLength_ = padding ? info_.paddedFrameLength : info_.frameLength;
    return true;
  }

  // Records a frame that begins at frameStart; a frame cut short by the end of the file is
  // left out, so that every record's bytes exist.
  bool recordFrame(double frameStart, uint32_t length, uint64_t frameNumber, bool& fits) {
    fits = frameStart + length <= fileSize_;
    if (!fits) return true;
    AudioUnitRecord record;
    record.length = length;
    record.pts = clockFromTicks(presentationTicks(frameNumber), usesMpeg2Syntax(job_.params.mux.muxFormat));
    if (!units_.write(record)) {
      sink_.format("Error writing to temporary audio units file %s.", unitsPath_.c_str());
      return false;
    }
    ++recordsWritten_;
    return true;
  }

  double presentationTicks(uint64_t frameNumber) const {
    return static_cast<double>(frameNumber) * info_.samplesPerFrame / (info_.sampleRateHz / 1000.0) *
               kTicksPerMillisecond +
           firstPresentation_;
  }

  bool scanMpegAudio() {
    if (!readFirstMpegHeader()) return false;
    bool fits = false;
    uint64_t frameNumber = 0;
    if (!recordFrame(0, currentLength_, frameNumber, fits)) return false;
    while (fits) {
      progress_.update(reader_.bitCount() / 8.0);
      if (job_.abortPending()) return false;
      if (!skipBytes(reader_, currentLength_ - 4)) break;
      info_.streamLength = reader_.bitCount() / 8.0;
      uint32_t value = 0;
      if (!reader_.readBits(value, 12) || value != kMpegAudioSync) break;
      const double frameStart = reader_.bitCount() / 8.0 - 1.5;
      if (!checkIdBit()) return false;
      ++info_.syncWords;
      uint32_t fields = 0;
      uint32_t rest = 0;
      if (!reader_.readBits(fields, 10)) break;
      currentLength_ = (fields & 1) ? info_.paddedFrameLength : info_.frameLength;
      if (!recordFrame(frameStart, currentLength_, ++frameNumber, fits)) return false;
      if (!reader_.readBits(rest, 9)) break;
    }
    return true;
  }

  // Reads sampling-rate and frame-size codes behind a sync word; false for reserved values.
  bool readAc3Header(uint32_t& lengthBytes) {
    uint32_t crc = 0;
    uint32_t rateCode = 0;
    uint32_t sizeCode = 0;
    if (!reader_.readBits(crc, 16) || !reader_.readBits(rateCode, 2) || !reader_.readBits(sizeCode, 6)) return false;
    if (rateCode > 2 || sizeCode > 37) return false;
    const Ac3Size& size = kAc3Sizes[sizeCode / 2];
    uint32_t words = rateCode == 0 ? size.words48 : rateCode == 1 ? size.words44 : size.words32;
    if (rateCode == 1 && (sizeCode & 1)) ++words;
    lengthBytes = 2 * words;
    if (info_.syncWords == 0) {
      info_.bitRateKbps = size.kbps;
      info_.sampleRateHz = kAc3SampleRates[rateCode];
      info_.samplesPerFrame = kAc3SamplesPerFrame;
      info_.frameLength = lengthBytes;
      info_.paddedFrameLength = lengthBytes;
    }
    ++info_.syncWords;
    return true;
  }

  // AC-3 frames run from sync word to sync word; bytes in front of the first one go with it,
  // so that the records cover the file without gaps.
  bool scanAc3() {
    info_.coding = AudioCoding::Ac3;
    reader_.close();
    uint32_t length = 0;
    if (!reader_.open(audioPath_) || !reader_.findSyncWord(kAc3Sync, 16) || !readAc3Header(length)) {
      sink_.format("File %s is not an AC3 or MPEG Audio stream.", audioPath_.c_str());
      return false;
    }
    double unitStart = 0;
    double syncStart = reader_.bitCount() / 8.0 - 5;
    uint64_t frameNumber = 0;
    for (;;) {
      progress_.update(reader_.bitCount() / 8.0);
      if (job_.abortPending()) return false;
      const bool more = skipBytes(reader_, length - 5) && reader_.findSyncWord(kAc3Sync, 16);
      const double nextSync = more ? reader_.bitCount() / 8.0 - 2 : syncStart + length;
      const double unitEnd = std::min(nextSync, fileSize_);
      bool fits = false;
      if (!recordFrame(unitStart, static_cast<uint32_t>(unitEnd - unitStart), frameNumber++, fits)) return false;
      info_.streamLength = unitEnd;
      if (!more || !readAc3Header(length)) break;
      unitStart = nextSync;
      syncStart = nextSync;
    }
    return true;
  }

  JobContext& job_;
  const DiagnosticSink& sink_;
  const std::string& audioPath_;
  const std::string& unitsPath_;
  AudioStreamInfo& info_;
  double firstPresentation_;
  double fileSize_;
  BitReader reader_;
  UnitsFile<AudioUnitRecord> units_;
  ScanProgress progress_;
  uint32_t currentLength_ = 0;
  uint32_t recordsWritten_ = 0;
};

}  // namespace

bool scanAudioStream(JobContext& job, const std::string& audioPath, const std::string& unitsPath,
                     AudioStreamInfo& info, double firstPresentation, uint32_t& unitCount, double fileSize) {
  info = AudioStreamInfo{};
  AudioScan scan(job, audioPath, unitsPath, info, firstPresentation, fileSize);
  return scan.run(unitCount);
}

}  // namespace quorlane
