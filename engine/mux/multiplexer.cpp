#include "engine/mux/multiplexer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <cmath>
#include <optional>

#include "engine/mux/packet_builder.h"
#include "engine/mux/scan_offsets.h"
#include "engine/mux/std_buffer_queue.h"
#include "engine/mux/unit_records.h"
#include "platform/files.h"

namespace quorlane {
namespace {

constexpr double kVideoLookAheadTicks = 18'900'000;  // 0.7 s
constexpr double kAudioLookAheadTicks = 2'700'000;   // 0.1 s
constexpr double kVideoCreditMarginTicks = 13'500'000;  // 0.5 s
constexpr double kOneSecondTicks = kTicksPerSecond;
constexpr uint32_t kVcdPackRate = 3528;
constexpr uint32_t kVcdPacksPerSecond = 75;
constexpr uint32_t kVcdAudioZeroFill = 20;

constexpr std::array<uint8_t, kScanInformationBytes> kScanInformationPlaceholder = {
    0x00, 0x00, 0x01, 0xB2, 0x10, 0x0E, 0x00, 0x80, 0x80, 0x00, 0x80, 0x80, 0x00, 0x80, 0x80, 0x00, 0x80, 0x80};

double ms(double ticks) { return ticks / kTicksPerMillisecond; }

// Bytes of a pack header and the headers of its packets.
uint32_t packOverhead(TargetFormat format, uint32_t packets) {
  return usesMpeg2Syntax(format) ? 14 + 22 * packets : 12 + 18 * packets;
}

uint32_t videoRateOf(const MuxSettings& mux, const VideoStreamInfo& video) {
  switch (mux.videoRateSource) {
    case 0: return 50 * (video.bitRateField ? video.bitRateField : video.computedMaximumRate);
    case 1: return 50 * video.computedAverageRate;
    default: return 50 * video.computedMaximumRate;
  }
}

// Sequential reads of an elementary stream file.
class ElementaryStreamFile {
 public:
  bool open(const std::string& path) {
    file_.reset(std::fopen(path.c_str(), "rb"));
    if (file_) std::setvbuf(file_.get(), nullptr, _IOFBF, 1 << 18);
    return file_ != nullptr;
  }
  bool read(Bytes& out, size_t count) {
    const size_t at = out.size();
    out.resize(at + count);
    return std::fread(out.data() + at, 1, count, file_.get()) == count;
  }

 private:
  FileHandle file_;
};

// The program stream file, written in large blocks.
class ProgramFile {
 public:
  ~ProgramFile() { close(); }
  bool create(const std::string& path, const DiagnosticSink& sink) {
    path_ = path;
    sink_ = &sink;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) reportFailure();
    return fd_ >= 0;
  }
  int fd() const { return fd_; }
  bool write(const Bytes& bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return buffer_.size() < kBlock || flush();
  }
  bool flush() {
    if (!platform::writeAll(fd_, buffer_.data(), buffer_.size())) {
      reportFailure();
      return false;
    }
    position_ += buffer_.size();
    buffer_.clear();
    return true;
  }
  bool truncateHere() { return ::ftruncate(fd_, static_cast<off_t>(position_)) == 0; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  // Names the cause of a failed open or write.
  void reportFailure() const {
    const int error = errno;
    if (sink_ != nullptr) sink_->post(platform::fileErrorText(path_, error));
  }

  static constexpr size_t kBlock = 1 << 18;
  std::string path_;
  const DiagnosticSink* sink_ = nullptr;
  int fd_ = -1;
  Bytes buffer_;
  uint64_t position_ = 0;
};

// The picture being sent, with the bytes the multiplexer adds to it: a copy of the first
// sequence header in front, and the scan-information block at its offset.
struct VideoUnit {
  VideoUnitRecord record;
  double dts = 0;
  double pts = 0;
  uint32_t prefixBytes = 0;
  uint32_t total = 0;
  uint32_t sent = 0;
  bool begun() const { return sent > 0; }
  uint32_t remaining() const { return total - sent; }
  bool isIPicture() const { return record.pictureType == kPictureI; }
};

struct AudioUnit {
  double pts = 0;
  uint32_t total = 0;
  uint32_t sent = 0;
  bool begun() const { return sent > 0; }
  uint32_t remaining() const { return total - sent; }
};

class Multiplexer {
 public:
  Multiplexer(JobContext& job, const MuxInputs& inputs)
      : job_(job),
        sink_(job.diagnostics()),
        mux_(job.params.mux),
        in_(inputs),
        plan_(planMultiplex(mux_, inputs)),
        builder_(mux_.muxFormat, plan_.muxRate),
        videoQueue_(static_cast<uint64_t>(mux_.videoBufferKB) * 1024),
        audioQueue_(static_cast<uint64_t>(mux_.audioBufferKB) * 1024) {}

  bool run() {
    if (!openFiles() || !readFirstUnits()) return false;
    setUpClocks();
    reportInformation();
    while (videoPending_ || audioPending_) {
      if (job_.abortPending()) return false;
      if (!nextPack()) return false;
    }
    if (!finish()) return false;
    sink_.format("Multiplexing: 100%% - %d of %d  A/V units.", static_cast<int>(unitsRead()),
                 static_cast<int>(totalUnits()));
    job_.reportProgress(100);
    return true;
  }

 private:
  bool format(TargetFormat target) const { return mux_.muxFormat == target; }
  bool scanOffsetsWanted() const { return format(kTargetSuperVcd) && mux_.svcdScanOffsets != 0; }
  bool stdFieldInEveryPacket() const { return format(kTargetVideoCd) || format(kTargetSuperVcd); }
  uint32_t unitsRead() const { return videoRead_ + audioRead_; }
  uint32_t totalUnits() const { return in_.videoUnits + in_.audioUnits; }

  bool openFiles() {
    const std::string& program = job_.programFileName;
    if (in_.streams.video) {
      if (!videoFile_.open(job_.videoStreamName)) {
        sink_.format("Unable to open video file %s.", job_.videoStreamName.c_str());
        return false;
      }
      if (!videoUnits_.openForReading(in_.videoUnitsPath)) {
        sink_.format("Unable to open video units file %s.", in_.videoUnitsPath.c_str());
        return false;
      }
    }
    if (in_.streams.audio) {
      if (!audioFile_.open(job_.audioStreamName)) {
        sink_.format("Unable to open audio file %s.", job_.audioStreamName.c_str());
        return false;
      }
      if (!audioUnits_.openForReading(in_.audioUnitsPath)) {
        sink_.format("Unable to open audio units file %s.", in_.audioUnitsPath.c_str());
        return false;
      }
    }
    if (scanOffsetsWanted() && in_.streams.video) {
      packNumbers_ = PackNumberFile::create();
      if (!packNumbers_) {
        sink_.format("Unable to open SVCD scan offsets temporary file %s.", platform::temporaryFolder().c_str());
        return false;
      }
    }
    if (!output_.create(program, sink_)) {
      sink_.format("Unable to open program file %s.", program.c_str());
      return false;
    }
    return true;
  }

  bool readFirstUnits() {
    if (in_.streams.audio) {
      if (!readAudioUnit(audio_)) {
        sink_.format("Unable to read from audio units file %s.", in_.audioUnitsPath.c_str());
        return false;
      }
      audioPending_ = true;
    }
    if (in_.streams.video) {
      if (!readVideoUnit(video_)) {
        sink_.format("Unable to read from video units file %s.", in_.videoUnitsPath.c_str());
        return false;
      }
      videoPending_ = true;
    }
    return true;
  }

  // Reads the next record; the start delays are added once the clocks are set up.
  bool readVideoUnit(VideoUnit& unit) {
    if (videoRead_ >= in_.videoUnits || !videoUnits_.read(unit.record)) return false;
    ++videoRead_;
    unit.dts = ticksOf(unit.record.dts) + videoDelay_;
    unit.pts = ticksOf(unit.record.pts) + videoDelay_;
    unit.prefixBytes = 0;
    unit.total = unit.record.length;
    unit.sent = 0;
    return true;
  }

  bool readAudioUnit(AudioUnit& unit) {
    AudioUnitRecord record;
    if (audioRead_ >= in_.audioUnits || !audioUnits_.read(record)) return false;
    ++audioRead_;
    unit.pts = ticksOf(record.pts) + audioDelay_;
    unit.total = record.length;
    unit.sent = 0;
    return true;
  }

  double computedStartDelay() const {
    const double audioPackets = in_.streams.audio ? static_cast<double>(audio_.total) / plan_.audioPayload : 0;
    const double videoPackets = in_.streams.video ? static_cast<double>(video_.total) / plan_.videoPayload : 0;
    return std::ceil(audioPackets + videoPackets) * plan_.sectorSize / (50.0 * plan_.muxRate) * kTicksPerSecond +
           plan_.packTicks;
  }

  void setUpClocks() {
    const double leadIn = mux_.leadInMs * kTicksPerMillisecond;
    scr_ = leadIn;
    const double computed = computedStartDelay();
    videoDelay_ = (mux_.videoStartDelayMs ? mux_.videoStartDelayMs * kTicksPerMillisecond : computed) + leadIn;
    audioDelay_ = (mux_.audioStartDelayMs ? mux_.audioStartDelayMs * kTicksPerMillisecond : computed) + leadIn;
    video_.dts += videoDelay_;
    video_.pts += videoDelay_;
    audio_.pts += audioDelay_;
    vcdHeaderPacks_ = format(kTargetVideoCd) && in_.streams.video && in_.streams.audio ? 2 : 1;
  }

  void reportInformation() {
    sink_.post("  Multiplexing information");
    if (mux_.fixedMuxRate != 0 && plan_.muxRate < plan_.computedMuxRate)
      sink_.post("    NOTE: Mux rate may be too low for data rate, watch for PTS/DTS underflows.");
    sink_.format("    Video stream data rate : %d bytes/sec (%d bits/sec)", static_cast<int>(plan_.videoRate),
                 static_cast<int>(plan_.videoRate * 8));
    sink_.format("    Audio stream 1 data rate : %d bytes/sec (%d bits/sec)", static_cast<int>(plan_.audioRate),
                 static_cast<int>(plan_.audioRate * 8));
    const int total = static_cast<int>(50 * plan_.muxRate);
    if (mux_.fixedMuxRate == 0) {
      const int overhead = total - static_cast<int>(plan_.dataRate);
      sink_.format("    Overhead data rate : %d bytes/sec (%d bits/sec)", overhead, overhead * 8);
    }
    sink_.format("    Total data rate : %d bytes/sec (%d bits/sec)", total, total * 8);
    sink_.format("  Multiplexing file %s", job_.programFileName.c_str());
  }

  void reportProgress() {
    const uint32_t total = totalUnits();
    const int percent = total ? static_cast<int>(static_cast<double>(unitsRead()) / total * 100.0) : 0;
    if (!progress_.advance(percent)) return;
    sink_.format("Multiplexing: %d%% - %d of %d  A/V units.", percent, static_cast<int>(unitsRead()),
                 static_cast<int>(total));
    job_.reportProgress(percent);
  }

  double nextAudioTime() const { return audio_.begun() ? audio_.pts + in_.audio.frameTicks() : audio_.pts; }

  // Under a variable rate, time the video is ahead by jumps forward, but never so far that
  // the next audio frame would be late.
  void advanceClock() {
    const double packTicks = plan_.packTicks;
    if (packsWritten_ > 0) {
      scr_ += packTicks;
      if (mux_.variableRate && credit_ > 0) {
        const double steps = std::floor(credit_ / packTicks);
        credit_ = steps < 2 ? 0 : (steps - 1) * packTicks;
      }
    }
    if (!mux_.variableRate || credit_ <= 0) return;
    double jump = credit_;
    if (audioPending_) {
      const double limit = nextAudioTime() - kAudioLookAheadTicks;
      if (scr_ + jump > limit) {
        while (scr_ + jump > limit) jump -= packTicks;
        jump += packTicks;
      }
    }
    if (jump > 0) {
      scr_ += jump;
      credit_ -= jump;
    } else {
      credit_ = 0;
    }
  }

  bool nextPack() {
    reportProgress();
    if (format(kTargetDvd) && videoPending_ && !video_.isIPicture()) navigationDue_ = true;
    advanceClock();
    videoQueue_.removeUntil(scr_);
    audioQueue_.removeUntil(scr_);

    const bool videoReady = videoPending_ && videoQueue_.freeSpace() >= plan_.videoPayload &&
                            video_.dts - scr_ < kVideoLookAheadTicks;
    bool audioReady = false;
    if (audioPending_ && audioQueue_.freeSpace() >= plan_.audioPayload) {
      const double a = nextAudioTime();
      audioReady = a - scr_ < kAudioLookAheadTicks || (!audioEverReady_ && scr_ > kAudioLookAheadTicks);
    }
    if (audioReady) audioEverReady_ = true;

    if (systemHeaderPending_) return format(kTargetDvd) ? writeNavigationPack() : writeSystemHeaderPack();
    if (audioPending_ && (audioReady || (format(kTargetVideoCd) && packsWritten_ == 3))) return writeAudioPack();
    if (videoReady) {
      if (format(kTargetDvd) && navigationDue_ && video_.isIPicture() && !video_.begun()) {
        navigationDue_ = false;
        return writeNavigationPack();
      }
      return writeVideoPack();
    }
    if (mux_.variableRate) return true;
    return writePaddingPack(false, {}, !in_.streams.video);
  }

  StdBufferField videoBufferField() const { return {true, static_cast<uint32_t>(mux_.videoBufferKB)}; }
  StdBufferField audioBufferField() const { return {false, static_cast<uint32_t>(mux_.audioBufferKB) * 1024 / 128}; }
  SystemHeaderEntry videoEntry() const { return {kVideoStreamId, videoBufferField()}; }
  SystemHeaderEntry audioEntry() const { return {kAudioStreamId, audioBufferField()}; }

  // The padding pack(s) that open the file with the system header. VideoCD gives each stream
  // its own: the video one first, then the audio one in an audio-sized pack.
  bool writeSystemHeaderPack() {
    std::vector<SystemHeaderEntry> entries;
    bool audioServing = !in_.streams.video;
    if (vcdHeaderPacks_ == 2) {
      entries.push_back(videoEntry());
    } else if (format(kTargetVideoCd) && in_.streams.video && in_.streams.audio) {
      entries.push_back(audioEntry());
      audioServing = true;
    } else {
      if (in_.streams.video) entries.push_back(videoEntry());
      if (in_.streams.audio) entries.push_back(audioEntry());
    }
    if (--vcdHeaderPacks_ == 0) systemHeaderPending_ = false;
    return writePaddingPack(true, entries, audioServing);
  }

  // A pack that only pads: to the size of a normal pack of the stream it stands for.
  bool writePaddingPack(bool withSystemHeader, const std::vector<SystemHeaderEntry>& entries, bool audioServing) {
    Bytes pack;
    builder_.packHeader(pack, scr_);
    if (withSystemHeader) builder_.systemHeader(pack, entries);
    const size_t size = audioServing ? audioPackSize() : plan_.sectorSize;
    builder_.paddingPacket(pack, size - pack.size());
    return writePack(pack);
  }

  size_t audioPackSize() const {
    return builder_.packHeaderSize() + builder_.mediaHeaderSize(false) + plan_.audioPayload;
  }

  bool writeNavigationPack() {
    Bytes pack;
    builder_.packHeader(pack, scr_);
    builder_.navigationSystemHeader(pack);
    if (mux_.navPackPrivateStreams) {
      pack.insert(pack.end(), {0x00, 0x00, 0x01, kPrivateStream2Id, 0x03, 0xD4});
      pack.insert(pack.end(), 980, 0x00);
      pack.insert(pack.end(), {0x00, 0x00, 0x01, kPrivateStream2Id, 0x03, 0xFA});
      pack.insert(pack.end(), 1018, 0x00);
    } else {
      builder_.paddingPacket(pack, plan_.sectorSize - pack.size());
    }
    systemHeaderPending_ = false;
    return writePack(pack);
  }

  PacketStamps videoStamps(const VideoUnit& unit) {
    PacketStamps stamps;
    const uint16_t type = unit.record.pictureType;
    if (type == kPictureB) {
      stamps.hasPts = mux_.timestampPictures == 0;
    } else if (type == kPictureP) {
      stamps.hasPts = stamps.hasDts = mux_.timestampPictures != 2;
    } else {
      stamps.hasPts = stamps.hasDts = true;
    }
    if (mux_.variableRate) credit_ = std::max(unit.dts - scr_ - kVideoCreditMarginTicks, 0.0);
    if (!stamps.hasPts) return stamps;
    stamps.pts = clockFromTicks(unit.pts, false).base();
    stamps.dts = clockFromTicks(unit.dts, false).base();
    const double due = stamps.hasDts ? unit.dts : unit.pts;
    if (scr_ - due > 0) {
      sink_.format(stamps.hasDts ? "    video DTS (%.02fms) underflow at pack %u by %.02fms"
                                 : "    video PTS (%.02fms) underflow at pack %u by %.02fms",
                   ms(due), packsWritten_, ms(scr_ - due));
      ++videoUnderflows_;
    }
    if (unit.dts - scr_ > kOneSecondTicks)
      sink_.format("    video DTS (%.02fms) > 1 second from SCR (%.02f) at pack %u by %.02fms", ms(unit.dts), ms(scr_),
                   packsWritten_, ms(unit.dts - scr_));
    return stamps;
  }

  PacketStamps audioStamps(const AudioUnit& unit) {
    PacketStamps stamps;
    stamps.hasPts = true;
    stamps.pts = clockFromTicks(unit.pts, false).base();
    if (scr_ - unit.pts > 0) {
      sink_.format("    audio PTS underflow at pack %u by %.02fms", packsWritten_, ms(scr_ - unit.pts));
      ++audioUnderflows_;
    }
    return stamps;
  }

  // Appends `count` bytes of the unit: the inserted sequence header, the stream's bytes and,
  // at its offset, the scan-information block.
  bool appendVideoBytes(VideoUnit& unit, uint32_t count, Bytes& payload) {
    const uint32_t blockOffset = static_cast<uint32_t>(std::max<int16_t>(unit.record.insertOffset, 0));
    const bool hasBlock = blockOffset > 0;
    const uint32_t streamBytes = unit.record.length - (hasBlock ? kScanInformationBytes : 0);
    const uint32_t blockStart = unit.prefixBytes + std::min(blockOffset, streamBytes);
    while (count > 0) {
      const uint32_t at = unit.sent;
      uint32_t take = 0;
      if (at < unit.prefixBytes) {
        take = std::min(count, unit.prefixBytes - at);
        const auto& header = in_.video.sequenceHeader;
        payload.insert(payload.end(), header.begin() + at, header.begin() + at + take);
      } else if (hasBlock && at >= blockStart && at < blockStart + kScanInformationBytes) {
        take = std::min(count, blockStart + kScanInformationBytes - at);
        const auto first = kScanInformationPlaceholder.begin() + (at - blockStart);
        payload.insert(payload.end(), first, first + take);
      } else {
        const uint32_t end = hasBlock && at < blockStart ? blockStart : unit.total;
        take = std::min(count, end - at);
        if (!videoFile_.read(payload, take)) {
          sink_.format("Unable to read from video file %s.", job_.videoStreamName.c_str());
          return false;
        }
      }
      unit.sent += take;
      count -= take;
    }
    return true;
  }

  // Puts the stream's first sequence header in front of an I picture that lacks one.
  void insertSequenceHeader(VideoUnit& unit) {
    const auto& header = in_.video.sequenceHeader;
    if (!mux_.iPictureStartsPacket || !unit.isIPicture() || (unit.record.flags & kUnitStartsWithSequenceHeader) ||
        header.empty())
      return;
    unit.prefixBytes = static_cast<uint32_t>(header.size());
    unit.total += unit.prefixBytes;
    unit.record.headerBytes = static_cast<uint16_t>(unit.record.headerBytes + unit.prefixBytes);
  }

  bool noteIPicturePack(const VideoUnit& unit) {
    if (!packNumbers_ || !unit.isIPicture()) return true;
    if (!packNumbers_->append(packsWritten_)) {
      sink_.format("Unable to write to SVCD temporary file %s.", packNumbers_->path().c_str());
      return false;
    }
    return true;
  }

  bool takeVideoBytes(Bytes& payload) {
    const uint32_t take = std::min<uint32_t>(video_.remaining(), plan_.videoPayload - static_cast<uint32_t>(payload.size()));
    if (!appendVideoBytes(video_, take, payload)) return false;
    videoQueue_.add(take, video_.dts);
    return true;
  }

  bool writeVideoPack() {
    const uint32_t capacity = plan_.videoPayload;
    Bytes payload;
    payload.reserve(capacity);
    PacketStamps stamps;
    bool stampsDecided = false;
    if (!video_.begun()) {
      insertSequenceHeader(video_);
      stamps = videoStamps(video_);
      stampsDecided = true;
      if (!noteIPicturePack(video_)) return false;
    }
    if (!takeVideoBytes(payload)) return false;
    while (payload.size() < capacity) {
      if (videoRead_ >= in_.videoUnits) break;
      VideoUnit next;
      if (!readVideoUnit(next)) {
        sink_.format("Unable to read from video units file %s.", in_.videoUnitsPath.c_str());
        return false;
      }
      video_ = next;
      if (mux_.iPictureStartsPacket && video_.isIPicture()) break;
      const bool pictureStartsHere = payload.size() + video_.record.headerBytes + 1 <= capacity;
      if (!stampsDecided && pictureStartsHere) {
        stamps = videoStamps(video_);
        stampsDecided = true;
      }
      if (!noteIPicturePack(video_)) return false;
      if (!takeVideoBytes(payload)) return false;
    }
    if (video_.remaining() == 0 && videoRead_ >= in_.videoUnits) videoPending_ = false;
    return writePack(mediaPack(kVideoStreamId, stamps, payload, capacity));
  }

  bool takeAudioBytes(Bytes& payload) {
    const uint32_t take = std::min<uint32_t>(audio_.remaining(), plan_.audioPayload - static_cast<uint32_t>(payload.size()));
    if (!audioFile_.read(payload, take)) {
      sink_.format("Unable to read from audio file %s.", job_.audioStreamName.c_str());
      return false;
    }
    audio_.sent += take;
    audioQueue_.add(take, audio_.pts);
    return true;
  }

  bool writeAudioPack() {
    const uint32_t capacity = plan_.audioPayload;
    Bytes payload;
    payload.reserve(capacity);
    PacketStamps stamps;
    bool stampsDecided = false;
    if (!audio_.begun()) {
      stamps = audioStamps(audio_);
      stampsDecided = true;
    }
    if (!takeAudioBytes(payload)) return false;
    while (payload.size() < capacity && audioRead_ < in_.audioUnits) {
      if (!readAudioUnit(audio_)) {
        sink_.format("Unable to read from audio units file %s.", in_.audioUnitsPath.c_str());
        return false;
      }
      if (!stampsDecided) {
        stamps = audioStamps(audio_);
        stampsDecided = true;
      }
      if (!takeAudioBytes(payload)) return false;
    }
    if (audio_.remaining() == 0 && audioRead_ >= in_.audioUnits) audioPending_ = false;
    Bytes pack = mediaPack(kAudioStreamId, stamps, payload, capacity);
    if (mux_.vcdAudioZeroFill) pack.insert(pack.end(), kVcdAudioZeroFill, 0x00);
    return writePack(pack);
  }

  // A pack of one media packet. The decoder buffer size goes into the stream's first packet, and
  // into every packet for VideoCD and SuperVCD.
  Bytes mediaPack(uint8_t streamId, const PacketStamps& stamps, std::span<const uint8_t> payload, uint32_t capacity) {
    const bool video = streamId == kVideoStreamId;
    bool& firstPacketSent = video ? videoFirstPacketSent_ : audioFirstPacketSent_;
    std::optional<StdBufferField> buffer;
    if (!firstPacketSent || stdFieldInEveryPacket()) buffer = video ? videoBufferField() : audioBufferField();
    firstPacketSent = true;
    Bytes pack;
    builder_.packHeader(pack, scr_);
    builder_.mediaPacket(pack, streamId, video, stamps, buffer, payload, capacity);
    return pack;
  }

  bool writePack(const Bytes& pack) {
    if (!output_.write(pack)) {
      sink_.post("Unable to write to output file.");
      return false;
    }
    ++packsWritten_;
    return true;
  }

  bool writeEnd() {
    if (!mux_.writeEndCode) return true;
    Bytes tail;
    if (format(kTargetVideoCd) || format(kTargetSuperVcd) || format(kTargetDvd)) {
      builder_.packHeader(tail, scr_ + credit_ + plan_.packTicks);
      builder_.paddingPacket(tail, plan_.sectorSize - tail.size() - 4);
    }
    PacketBuilder::endCode(tail);
    if (!output_.write(tail)) {
      sink_.format("Unable to write to program file %s.", job_.programFileName.c_str());
      return false;
    }
    return true;
  }

  void reportUnderflows() {
    if (videoUnderflows_) sink_.format("    %u video underflows (SCR >= PTS or DTS)", videoUnderflows_);
    if (audioUnderflows_) sink_.format("    %u audio 1 underflows (SCR >= PTS)", audioUnderflows_);
    if (videoUnderflows_ == 0 && audioUnderflows_ == 0) return;
    sink_.post(" ");
    sink_.post("    NOTE: The resulting file may not play back correctly.");
    if (format(kTargetVideoCd) || format(kTargetSuperVcd)) {
      sink_.post("    Try reducing the video bitrate or increasing the video and");
      sink_.post("    audio startup delays.");
    } else {
      sink_.post("    Try increasing the mux rate.");
    }
  }

  bool finish() {
    if (!writeEnd()) return false;
    if (!output_.flush()) {
      sink_.format("Unable to flush the buffers of program file %s.", job_.programFileName.c_str());
      return false;
    }
    reportUnderflows();
    sink_.format("  Finished multiplexing %s", job_.programFileName.c_str());
    if (format(kTargetSuperVcd)) {
      if (!output_.truncateHere()) {
        sink_.format("Unable to set the end of file for program file %s.", job_.programFileName.c_str());
        return false;
      }
      if (packNumbers_ && !computeScanOffsets(job_, in_.video, job_.programFileName, output_.fd(), *packNumbers_))
        return false;
    }
    output_.close();
    return true;
  }

  JobContext& job_;
  const DiagnosticSink& sink_;
  const MuxSettings& mux_;
  const MuxInputs& in_;
  const MuxPlan plan_;
  const PacketBuilder builder_;

  ElementaryStreamFile videoFile_;
  ElementaryStreamFile audioFile_;
  UnitsFile<VideoUnitRecord> videoUnits_;
  UnitsFile<AudioUnitRecord> audioUnits_;
  ProgramFile output_;
  std::optional<PackNumberFile> packNumbers_;

  StdBufferQueue videoQueue_;
  StdBufferQueue audioQueue_;
  VideoUnit video_;
  AudioUnit audio_;
  bool videoPending_ = false;
  bool audioPending_ = false;
  uint32_t videoRead_ = 0;
  uint32_t audioRead_ = 0;
  double videoDelay_ = 0;
  double audioDelay_ = 0;

  double scr_ = 0;
  double credit_ = 0;
  uint32_t packsWritten_ = 0;
  bool systemHeaderPending_ = true;
  int vcdHeaderPacks_ = 1;
  bool videoFirstPacketSent_ = false;
  bool audioFirstPacketSent_ = false;
  bool audioEverReady_ = false;
  bool navigationDue_ = false;
  uint32_t videoUnderflows_ = 0;
  uint32_t audioUnderflows_ = 0;
  PercentSteps progress_;
};

}  // namespace

PacketPayloads packetPayloads(TargetFormat format, uint32_t sectorSize, uint32_t packets) {
  PacketPayloads payloads;
  const uint32_t overhead = packOverhead(format, packets);
  payloads.video = sectorSize > overhead ? (sectorSize - overhead) / packets : 0;
  payloads.audio = format == kTargetVideoCd ? payloads.video - 15 : payloads.video + 5;
  return payloads;
}

MuxPlan planMultiplex(const MuxSettings& mux, const MuxInputs& inputs) {
  MuxPlan plan;
  const uint32_t packets = static_cast<uint32_t>(std::max(mux.packetsPerPack, 1));
  plan.sectorSize = static_cast<uint32_t>(std::max(mux.sectorSize, 0));
  const PacketPayloads payloads = packetPayloads(mux.muxFormat, plan.sectorSize, packets);
  plan.videoPayload = payloads.video;
  plan.audioPayload = payloads.audio;

  plan.videoRate = inputs.streams.video ? videoRateOf(mux, inputs.video) : 0;
  plan.audioRate = inputs.streams.audio ? inputs.audio.bitRateKbps * 125 : 0;
  plan.dataRate = plan.videoRate + plan.audioRate;
  const double perPack = plan.videoPayload ? static_cast<double>(plan.sectorSize) / plan.videoPayload : 0;
  plan.computedMuxRate = static_cast<uint32_t>(std::ceil(std::ceil(perPack * plan.dataRate) * 0.02));
  plan.muxRate = mux.fixedMuxRate ? static_cast<uint32_t>(mux.fixedMuxRate) : plan.computedMuxRate;
  if (mux.muxFormat == kTargetVideoCd && plan.muxRate == kVcdPackRate) {
    plan.packsPerSecond = kVcdPacksPerSecond;
  } else {
    plan.packsPerSecond = plan.sectorSize ? static_cast<uint32_t>(50.0 * plan.muxRate / plan.sectorSize) : 0;
  }
  plan.packsPerSecond = std::max<uint32_t>(plan.packsPerSecond, 1);
  plan.packTicks = kTicksPerSecond / plan.packsPerSecond;
  return plan;
}

std::string unsupportedMuxSettings(const MuxSettings& mux) {
  if (mux.splitSizeMb != 0) return "Splitting the program stream into several files is not supported.";
  if (mux.muxStartSeconds != 0 || mux.muxStopSeconds != 0)
    return "A start or stop time for the multiplexed range is not supported.";
  if (mux.alwaysSystemHeader != 0) return "A system header in every pack is not supported.";
  if (mux.packetsPerPack != 1) return "Only one packet per pack is supported.";
  if (mux.muxFormat < kTargetMpeg1 || mux.muxFormat > kTargetDvd) return "Unknown multiplex format.";
  const int64_t overhead = packOverhead(mux.muxFormat, 1);
  if (mux.sectorSize < overhead + 256 || mux.sectorSize > 65535) return "The pack size is out of range.";
  if (mux.muxFormat == kTargetDvd && mux.navPackPrivateStreams && mux.sectorSize != 2048)
    return "DVD navigation packs need 2048-byte packs.";
  const PacketPayloads payloads = packetPayloads(mux.muxFormat, static_cast<uint32_t>(mux.sectorSize), 1);
  if (static_cast<int64_t>(mux.videoBufferKB) * 1024 < payloads.video ||
      static_cast<int64_t>(mux.audioBufferKB) * 1024 < payloads.audio || mux.videoBufferKB > 8191 ||
      mux.audioBufferKB > 1023)
    return "The decoder buffer sizes cannot hold one packet.";
  if (mux.fixedMuxRate < 0 || mux.fixedMuxRate >= (1 << 22)) return "The mux rate is out of range.";
  return {};
}

bool multiplexProgram(JobContext& job, const MuxInputs& inputs) {
  if (planMultiplex(job.params.mux, inputs).muxRate == 0) {
    job.diagnostics().post("The streams carry no usable data rate; the mux rate cannot be computed.");
    return false;
  }
  Multiplexer multiplexer(job, inputs);
  return multiplexer.run();
}

}  // namespace quorlane
