#include <cmath>
#include <cstdio>

#include "engine/job/bit_reader.h"
#include "engine/job/target_format.h"
#include "engine/mux/stream_scan.h"
#include "engine/mux/unit_records.h"

namespace quorlane {
namespace {

constexpr uint32_t kSequenceHeaderCode = 0x000001B3;
constexpr uint8_t kPictureStart = 0x00;
constexpr uint8_t kUserDataStart = 0xB2;
constexpr uint8_t kSequenceHeaderStart = 0xB3;
constexpr uint8_t kExtensionStart = 0xB5;
constexpr uint8_t kSequenceEndStart = 0xB7;
constexpr uint8_t kGroupStart = 0xB8;
constexpr uint32_t kPictureCodingExtensionId = 8;
constexpr uint32_t kFramePicture = 3;
constexpr uint32_t kScanInformationTag = 0x100E;

bool isSliceStart(uint32_t code) { return code >= 0x01 && code <= 0xAF; }

uint32_t bytesFromBits(uint64_t bits) { return static_cast<uint32_t>((bits + 7) / 8); }

// Start codes of a video stream in order, with room to hand one back.
class StartCodes {
 public:
  explicit StartCodes(BitReader& reader) : reader_(reader) {}

  // Next start code value and the bit position of its first byte; false at the end of the file.
  bool next(uint32_t& code, uint64_t& startBit) {
    if (held_) {
      held_ = false;
      code = heldCode_;
      startBit = heldStart_;
      return true;
    }
    if (!reader_.findSyncWord(0x000001, 24)) return false;
    if (!reader_.readBits(code, 8)) return false;
    startBit = reader_.bitCountExact() - 32;
    return true;
  }
  bool holding() const { return held_; }
  void handBack(uint32_t code, uint64_t startBit) {
    held_ = true;
    heldCode_ = code;
    heldStart_ = startBit;
  }

 private:
  BitReader& reader_;
  bool held_ = false;
  uint32_t heldCode_ = 0;
  uint64_t heldStart_ = 0;
};

// The picture coding extension's fields the scan needs.
struct PictureCodingExtension {
  uint32_t pictureStructure = 0;
  uint32_t repeatFirstField = 0;
};

// Reads up to and through the next picture coding extension; false when there is none.
bool readPictureCodingExtension(BitReader& reader, PictureCodingExtension& out) {
  uint32_t id = 0;
  uint32_t skipped = 0;
  uint32_t flags = 0;
  if (!reader.findSyncWord(0x000001B5, 32) || !reader.readBits(id, 4) || id != kPictureCodingExtensionId) return false;
  if (!reader.readBits(skipped, 18) || !reader.readBits(out.pictureStructure, 2)) return false;
  if (out.pictureStructure == kFramePicture) {
    if (!reader.readBits(flags, 7)) return false;
    out.repeatFirstField = flags & 1u;
  }
  return true;
}

struct HeaderCapture {
  std::vector<uint8_t> sequenceHeader;
  bool mpeg2 = false;
  uint32_t pulldown = 0;
};

constexpr uint32_t kNoStopCode = 0xFFFFFFFF;

// Copies the first sequence header, behind its start code, with its extensions up to the group
// header (or, without one, the first picture). Returns the start code it stopped at.
uint32_t copyFirstSequenceHeader(BitReader& reader, HeaderCapture& capture) {
  std::vector<uint8_t> bytes = {0x00, 0x00, 0x01, 0xB3};
  uint32_t window = kSequenceHeaderCode;
  uint32_t value = 0;
  uint32_t stopCode = kNoStopCode;
  while (reader.readBits(value, 8)) {
    window = (window << 8) | value;
    if (bytes.size() < kMaxSequenceHeaderCopy + 4) bytes.push_back(static_cast<uint8_t>(value));
    if ((window >> 8) != 0x000001) continue;
    const uint32_t code = window & 0xFF;
    if (code == kExtensionStart) capture.mpeg2 = true;
    if (code == kGroupStart || code == kPictureStart) {
      stopCode = code;
      break;
    }
  }
  if (stopCode != kNoStopCode && bytes.size() - 4 <= kMaxSequenceHeaderCopy) {
    bytes.resize(bytes.size() - 4);
    capture.sequenceHeader = std::move(bytes);
  }
  return stopCode;
}

// The pulldown the repeat_first_field flags of the first group show, reading on from its first
// start code: 0 none, 1 2:3, 2 3:2 (the first displayed picture repeats a field).
uint32_t pulldownOfFirstGroup(BitReader& reader, uint32_t firstCode) {
  bool anyRepeat = false;
  bool repeatOnFirstDisplayed = false;
  StartCodes codes(reader);
  uint32_t code = firstCode;
  uint64_t start = 0;
  bool first = true;
  for (;;) {
    if (!first && !codes.next(code, start)) break;
    if (!first && (code == kSequenceHeaderStart || code == kGroupStart)) break;
    first = false;
    if (code != kPictureStart) continue;
    uint32_t temporalReference = 0;
    PictureCodingExtension extension;
    if (!reader.readBits(temporalReference, 10) || !readPictureCodingExtension(reader, extension) ||
        extension.pictureStructure != kFramePicture)
      break;
    if (extension.repeatFirstField) {
      anyRepeat = true;
      if (temporalReference == 0) repeatOnFirstDisplayed = true;
    }
  }
  return anyRepeat ? (repeatOnFirstDisplayed ? 2u : 1u) : 0u;
}

// Copies the first sequence header (with its extensions) and, for MPEG-2 streams, looks at the
// repeat_first_field flags of the first group to detect 3:2 pulldown.
bool captureHeaderAndPulldown(JobContext& job, const std::string& path, HeaderCapture& capture) {
  const DiagnosticSink& sink = job.diagnostics();
  const bool reportPulldown = job.params.mux.muxPulldown == 3;
  sink.post(reportPulldown ? "  Scanning video stream for a sequence header and pulldown type ..."
                           : "  Scanning video stream for a sequence header ...");
  BitReader reader(sink);
  uint32_t value = 0;
  if (!reader.open(path) || !reader.readBits(value, 32) || value != kSequenceHeaderCode) {
    sink.post("Invalid MPEG Video stream header.");
    return false;
  }
  const uint32_t stopCode = copyFirstSequenceHeader(reader, capture);
  capture.pulldown = capture.mpeg2 && stopCode != kNoStopCode ? pulldownOfFirstGroup(reader, stopCode) : 0u;
  if (reportPulldown) {
    static const char* const kNames[] = {"    no pulldown detected ...", "    2:3 pulldown detected ...",
                                         "    3:2 pulldown detected ..."};
    sink.post(kNames[capture.pulldown]);
  }
  return true;
}

// Pel aspect ratio of an ISO/IEC 11172-2 aspect-ratio code; 0 for the forbidden and reserved codes.
double pelAspectRatio(uint32_t code) {
  static const double kRatios[16] = {0.0,    1.0,    0.6735, 0.7031, 0.7615, 0.8055, 0.8437, 0.8935,
                                     0.9157, 0.9815, 1.0255, 1.0695, 1.0950, 1.1575, 1.2015, 0.0};
  return kRatios[code & 15];
}

// Reports the summary; a variable bit rate (0x3FFFF) is stored as 0 afterwards.
void reportVideoSummary(const DiagnosticSink& sink, VideoStreamInfo& info, bool superVcd) {
  sink.post("  Video stream information");
  sink.format("    Stream length : %.0f", info.streamLength);
  sink.format("    Total time (seconds) : %u",
              static_cast<unsigned>(ticksOf(info.largestPresentation) / kTicksPerSecond));
  sink.format("    Sequence start : %u", info.sequenceHeaders);
  sink.format("    Sequence end : %u", info.sequenceEnds);
  sink.format("    No. Pictures : %u", info.pictures);
  sink.format("    No. Groups : %u", info.groups);
  static const char kTypeLetters[4] = {'I', 'P', 'B', 'D'};
  for (int type = 0; type < 4; ++type)
    sink.format("    No. %c Frames : %u avg. size %u bytes", kTypeLetters[type], info.pictureCounts[type],
                info.averageSizes[type]);
  sink.format("    Horizontal size : %u", info.horizontalSize);
  sink.format("    Vertical size : %u", info.verticalSize);
  sink.format("    Aspect ratio : %1.4f", pelAspectRatio(info.aspectRatioCode));
  if (info.pictureRateCode == 0) {
    sink.post("    Picture rate : forbidden");
  } else if (info.pictureRateCode > 8) {
    sink.format("    Picture rate : %x reserved", info.pictureRateCode);
  } else {
    const char* pulldown = info.pulldown == 1 ? ",  2:3 pulldown detected"
                           : info.pulldown == 2 ? ",  3:2 pulldown detected"
                                                : "";
    sink.format("    Picture rate : %2.3f frames/sec%s", frameRateOfCode(static_cast<int32_t>(info.pictureRateCode)),
                pulldown);
  }
  if (info.bitRateField == 0x3FFFF) {
    sink.post("    Bit rate : variable");
    info.bitRateField = 0;
  } else if (info.bitRateField == 0) {
    sink.post("    Bit rate : forbidden");
  } else {
    sink.format("    Bit rate : %u bytes/sec (%u bits/sec)", info.bitRateField * 50, info.bitRateField * 400);
  }
  sink.format("    Computed avg rate : %u bytes/sec (%u bits/sec)", info.computedAverageRate * 50,
              info.computedAverageRate * 400);
  sink.format("    Computed max rate : %u bytes/sec (%u bits/sec)", info.computedMaximumRate * 50,
              info.computedMaximumRate * 400);
  sink.format("    Vbv buffer size : %u bytes", info.vbvBufferSize * 2048);
  sink.format("    CSPF : %u", info.constrainedParameters);
  if (superVcd && info.pictureRateCode != 3 && info.pictureRateCode != 4)
    sink.post("  WARNING: SVCD frame rate should be either 25 fps or 29.97 fps");
}

// The main pass: one record per picture (a frame, or the two fields of a frame).
class VideoScan {
 public:
  VideoScan(JobContext& job, const std::string& videoPath, const std::string& unitsPath, VideoStreamInfo& info,
            double fileSize, const HeaderCapture& capture, uint32_t pulldown)
      : job_(job),
        sink_(job.diagnostics()),
        videoPath_(videoPath),
        unitsPath_(unitsPath),
        info_(info),
        capture_(capture),
        pulldown_(pulldown),
        mpeg2_(capture.mpeg2),
        reader_(job.diagnostics()),
        codes_(reader_),
        progress_(job, "video", fileSize) {
    const MuxSettings& mux = job.params.mux;
    insertScanInformation_ = mux.muxFormat == kTargetSuperVcd && mux.svcdScanOffsets != 0;
  }

  bool run(double& firstPresentation, uint32_t& unitCount) {
    sink_.post("  Scanning video stream for pictures ...");
    if (!units_.create(unitsPath_)) {
      sink_.format("Unable to create temporary video units file %s.", unitsPath_.c_str());
      return false;
    }
    if (!reader_.open(videoPath_) || !readSequenceHeader()) return false;
    setUpTiming();
    if (!walkStartCodes()) return false;
    if (!units_.close()) {
      sink_.format("Error writing to temporary video units file %s.", unitsPath_.c_str());
      return false;
    }
    finishSummary();
    firstPresentation = smallestPresentation_;
    unitCount = recordsWritten_;
    sink_.format("  Found %d picture headers.", static_cast<int>(info_.pictures));
    reportVideoSummary(sink_, info_, job_.params.mux.muxFormat == kTargetSuperVcd);
    return true;
  }

 private:
  bool readSequenceHeader() {
    uint32_t code = 0;
    uint32_t marker = 0;
    if (!reader_.readBits(code, 32) || code != kSequenceHeaderCode) {
      sink_.post("Invalid MPEG Video stream header.");
      return false;
    }
    if (!reader_.readBits(info_.horizontalSize, 12) || !reader_.readBits(info_.verticalSize, 12) ||
        !reader_.readBits(info_.aspectRatioCode, 4) || !reader_.readBits(info_.pictureRateCode, 4) ||
        !reader_.readBits(info_.bitRateField, 18) || !reader_.readBits(marker, 1)) {
      sink_.post("Invalid MPEG Video stream header.");
      return false;
    }
    if (marker != 1) {
      reportMissingMarkerBit(sink_, reader_.bitCount());
      return false;
    }
    if (!reader_.readBits(info_.vbvBufferSize, 10) || !reader_.readBits(info_.constrainedParameters, 1)) {
      sink_.post("Invalid MPEG Video stream header.");
      return false;
    }
    ++info_.sequenceHeaders;
    pendingHeaderBit_ = 0;
    headerPending_ = true;
    nextFlags_ = kUnitStartsWithSequenceHeader;
    return true;
  }

  void setUpTiming() {
    const double rate = frameRateOfCode(static_cast<int32_t>(info_.pictureRateCode));
    periodTicks_ = picturePeriodTicks(info_.pictureRateCode);
    picturesPerWindow_ = rate > 0 ? static_cast<uint32_t>(std::ceil(rate)) : 25;
    if (picturesPerWindow_ == 30 && pulldown_ != 0) picturesPerWindow_ = 24;
  }

  bool walkStartCodes() {
    uint32_t code = 0;
    uint64_t start = 0;
    while (codes_.next(code, start)) {
      if (job_.abortPending()) return false;
      progress_.update(reader_.bitCount() / 8.0);
      switch (code) {
        case kSequenceHeaderStart:
          ++info_.sequenceHeaders;
          pendingHeaderBit_ = start;
          headerPending_ = true;
          nextFlags_ |= kUnitStartsWithSequenceHeader;
          break;
        case kExtensionStart:
          mpeg2_ = true;
          break;
        case kGroupStart:
          ++info_.groups;
          indexInGroup_ = 0;
          if (!headerPending_) {
            pendingHeaderBit_ = start;
            headerPending_ = true;
          }
          nextFlags_ |= kUnitStartsWithGroupHeader;
          break;
        case kSequenceEndStart:
          ++info_.sequenceEnds;
          if (unitOpen_ && !writeUnit(reader_.bitCountExact(), "Error writing to temporary video file %s."))
            return false;
          break;
        case kPictureStart:
          if (!onPicture(start)) return false;
          break;
        default:
          break;
      }
      if (reader_.atEnd() && !codes_.holding()) break;
    }
    // A stream without a sequence end code still ends its last picture at the end of the file.
    if (unitOpen_ && !writeUnit(reader_.bitCountExact(), "Error writing to temporary video units file %s."))
      return false;
    return true;
  }

  bool onPicture(uint64_t pictureBit) {
    uint32_t temporalReference = 0;
    uint32_t codingType = 0;
    if (!reader_.readBits(temporalReference, 10) || !reader_.readBits(codingType, 3)) {
      sink_.format("Video stream %s ends inside a picture header.", videoPath_.c_str());
      return false;
    }
    if (mpeg2_) {
      PictureCodingExtension extension;
      if (!readPictureCodingExtension(reader_, extension)) {
        sink_.post("Invalid MPEG2 Video stream, no picture coding extension present.");
        return false;
      }
      if (isSecondField(extension.pictureStructure)) return true;
    }
    uint64_t unitStart = headerPending_ ? pendingHeaderBit_ : pictureBit;
    // Bytes between a sequence end code and the next unit go with that unit, so that the
    // units cover the stream without gaps.
    if (!unitOpen_ && unitStart > coveredBit_) unitStart = coveredBit_;
    trackMaximumRate(unitStart);
    if (unitOpen_ && !writeUnit(unitStart, "Error writing to temporary video units file %s.")) return false;
    startUnit(unitStart, pictureBit, temporalReference, codingType);
    if (insertScanInformation_ && codingType == kPictureI) findInsertionOffset();
    ++pictureIndex_;
    ++indexInGroup_;
    return true;
  }

  // A field picture whose structure differs from the pending first field completes its frame.
  bool isSecondField(uint32_t structure) {
    if (structure == kFramePicture) {
      firstFieldStructure_ = 0;
      return false;
    }
    if (firstFieldStructure_ != 0 && structure != firstFieldStructure_) {
      firstFieldStructure_ = 0;
      return true;
    }
    firstFieldStructure_ = structure;
    return false;
  }

  void trackMaximumRate(uint64_t unitStart) {
    if (pictureIndex_ == 0) {
      windowStartBit_ = unitStart;
    } else if (pictureIndex_ % picturesPerWindow_ == 0) {
      const uint64_t distance = unitStart - windowStartBit_;
      if (distance > largestWindowBits_) largestWindowBits_ = distance;
      windowStartBit_ = unitStart;
    }
  }

  void startUnit(uint64_t unitStart, uint64_t pictureBit, uint32_t temporalReference, uint32_t codingType) {
    unit_ = VideoUnitRecord{};
    unit_.pictureType = static_cast<uint16_t>(codingType);
    unit_.flags = nextFlags_;
    unit_.headerBytes = static_cast<uint16_t>(bytesFromBits(pictureBit - unitStart));
    unitStartBit_ = unitStart;
    unitExtraBytes_ = 0;
    unitOpen_ = true;
    headerPending_ = false;
    nextFlags_ = 0;

    const double dts = decodingTicks(pictureIndex_);
    const double pts = presentationTicks(static_cast<int64_t>(pictureIndex_) + temporalReference - indexInGroup_);
    unit_.dts = clockFromTicks(dts, mpeg2Format());
    unit_.pts = clockFromTicks(pts, mpeg2Format());
    if (unit_.flags & kUnitStartsWithGroupHeader) {
      const double offset = pulldown_ == 0 ? temporalReference * periodTicks_
                                           : presentationTicks(temporalReference) - periodTicks_;
      unit_.groupTimeOffset = static_cast<int32_t>(offset);
    }
    if (pictureIndex_ == 0) smallestPresentation_ = pts;
    if (pts < smallestPresentation_) smallestPresentation_ = pts;
    if (pts > largestPresentation_) largestPresentation_ = pts;
  }

  double decodingTicks(uint64_t i) const {
    const double s = periodTicks_;
    const double index = static_cast<double>(i);
    if (pulldown_ == 0) return index * s;
    const double pair = 2.5 * s;
    double ticks = pair * std::floor(index / 2);
    if (i % 2 == 1) ticks += pulldown_ == 2 ? s : 1.5 * s;
    if (pulldown_ == 1 && i > 0) ticks -= 0.5 * s;
    return ticks;
  }

  // k = picture index + temporal reference - index within the group.
  double presentationTicks(int64_t k) const {
    const double s = periodTicks_;
    if (pulldown_ == 0) return static_cast<double>(k + 1) * s;
    const double pair = 2.5 * s;
    double ticks = s + pair * std::floor(static_cast<double>(k) / 2);
    if (k % 2 != 0) ticks += pulldown_ == 2 ? 1.5 * s : s;
    return std::ceil(ticks);
  }

  // Where the scan-information block of an I picture goes: before foreign user data or the
  // first slice; nowhere when the picture already carries one.
  void findInsertionOffset() {
    uint32_t code = 0;
    uint64_t start = 0;
    while (codes_.next(code, start)) {
      if (code == kExtensionStart) continue;
      if (code == kUserDataStart) {
        uint32_t tag = 0;
        if (!reader_.readBits(tag, 16) || tag == kScanInformationTag) return;
        setInsertion(start);
        return;
      }
      if (isSliceStart(code)) {
        setInsertion(start);
        return;
      }
      codes_.handBack(code, start);
      return;
    }
  }

  void setInsertion(uint64_t startBit) {
    const uint64_t offset = (startBit - unitStartBit_) / 8;
    if (offset == 0 || offset > 0x7FFF) return;
    unit_.insertOffset = static_cast<int16_t>(offset);
    unitExtraBytes_ = kScanInformationBytes;
  }

  bool writeUnit(uint64_t endBit, const char* failureMessage) {
    unit_.length = bytesFromBits(endBit - unitStartBit_) + unitExtraBytes_;
    unitOpen_ = false;
    if (unit_.pictureType >= kPictureI && unit_.pictureType <= kPictureD) {
      sizeTotals_[unit_.pictureType - 1] += unit_.length;
      ++info_.pictureCounts[unit_.pictureType - 1];
    }
    lastUnitStartBit_ = unitStartBit_;
    coveredBit_ = unitStartBit_ + 8 * static_cast<uint64_t>(unit_.length - unitExtraBytes_);
    if (!units_.write(unit_)) {
      sink_.format(failureMessage, unitsPath_.c_str());
      return false;
    }
    ++recordsWritten_;
    return true;
  }

  void finishSummary() {
    info_.pictures = static_cast<uint32_t>(pictureIndex_);
    info_.streamLength = static_cast<double>(lastUnitStartBit_ / 8);
    for (int type = 0; type < 4; ++type)
      info_.averageSizes[type] =
          info_.pictureCounts[type] ? static_cast<uint32_t>(sizeTotals_[type] / info_.pictureCounts[type]) : 0;
    info_.largestPresentation = clockFromTicks(largestPresentation_, mpeg2Format());
    info_.pulldown = capture_.pulldown;
    const double rate = frameRateOfCode(static_cast<int32_t>(info_.pictureRateCode));
    if (rate <= 0 || info_.pictures == 0) return;
    double period = 1.0 / rate;
    if (pulldown_ != 0 && info_.pictureRateCode == 4) period = 1.0 / (24000.0 / 1001.0);
    if (pulldown_ != 0 && info_.pictureRateCode == 5) period = 1.0 / 24.0;
    info_.computedMaximumRate = static_cast<uint32_t>(std::ceil(static_cast<double>(largestWindowBits_) / 400.0));
    info_.computedAverageRate =
        static_cast<uint32_t>(std::ceil(info_.streamLength / info_.pictures / period / 1250.0) * 25);
    // A stream shorter than one window has no measured peak: its average stands in.
    if (largestWindowBits_ == 0) info_.computedMaximumRate = info_.computedAverageRate;
  }

  bool mpeg2Format() const { return usesMpeg2Syntax(job_.params.mux.muxFormat); }

 private:
  JobContext& job_;
  const DiagnosticSink& sink_;
  const std::string& videoPath_;
  const std::string& unitsPath_;
  VideoStreamInfo& info_;
  const HeaderCapture& capture_;
  uint32_t pulldown_;
  bool mpeg2_;
  bool insertScanInformation_ = false;
  BitReader reader_;
  StartCodes codes_;
  UnitsFile<VideoUnitRecord> units_;
  ScanProgress progress_;

  double periodTicks_ = 0;
  uint32_t picturesPerWindow_ = 25;
  uint64_t windowStartBit_ = 0;
  uint64_t largestWindowBits_ = 0;

  bool headerPending_ = false;
  uint64_t pendingHeaderBit_ = 0;
  int16_t nextFlags_ = 0;
  uint32_t firstFieldStructure_ = 0;
  uint64_t pictureIndex_ = 0;
  uint64_t indexInGroup_ = 0;

  bool unitOpen_ = false;
  VideoUnitRecord unit_;
  uint64_t unitStartBit_ = 0;
  uint32_t unitExtraBytes_ = 0;
  uint64_t lastUnitStartBit_ = 0;
  uint64_t coveredBit_ = 0;  // end of the last unit written
  uint32_t recordsWritten_ = 0;
  std::array<uint64_t, 4> sizeTotals_{};
  double smallestPresentation_ = 0;
  double largestPresentation_ = 0;
};

}  // namespace

double picturePeriodTicks(uint32_t pictureRateCode) {
  static const double kPeriods[9] = {1080000, 1126125, 1125000, 1080000, 900900, 900000, 540000, 450450, 450000};
  return pictureRateCode <= 8 && pictureRateCode != 0 ? kPeriods[pictureRateCode] : kPeriods[0];
}

bool scanVideoStream(JobContext& job, const std::string& videoPath, const std::string& unitsPath,
                     VideoStreamInfo& info, double& firstPresentation, uint32_t& unitCount, double fileSize) {
  info = VideoStreamInfo{};
  HeaderCapture capture;
  if (!captureHeaderAndPulldown(job, videoPath, capture)) return false;
  info.sequenceHeader = capture.sequenceHeader;

  const MuxSettings& mux = job.params.mux;
  uint32_t pulldown = 0;
  if (mux.muxPulldown == 3) {
    pulldown = usesMpeg2Syntax(mux.muxFormat) ? capture.pulldown : 0;
  } else if (mux.muxPulldown == 1 || mux.muxPulldown == 2) {
    pulldown = static_cast<uint32_t>(mux.muxPulldown);
  }
  VideoScan scan(job, videoPath, unitsPath, info, fileSize, capture, pulldown);
  return scan.run(firstPresentation, unitCount);
}

}  // namespace quorlane
