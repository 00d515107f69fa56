#include "engine/source/job_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/job/job_driver.h"
#include "engine/job/target_format.h"
#include "engine/source/audio_fallback.h"
#include "engine/source/audio_rate_multiplier.h"
#include "engine/source/bitmap_to_rgb32.h"
#include "engine/source/frame_rate_map.h"
#include "engine/source/layer3_decoder.h"

namespace quorlane {
namespace {

constexpr uint16_t kFormatTagPcm = 1;
constexpr uint16_t kFormatTagMpegLayer3 = 0x55;
constexpr size_t kLargestAudioFormat = 256;
constexpr size_t kWaveFormatBytes = 14;  // WAVEFORMAT: tag, channels, rate, bytes per second, alignment
constexpr size_t kFormatCompressionOffset = 16;
constexpr size_t kFormatImageSizeOffset = 20;

// Largest audio block (bytes handed to the encoder per video frame) an input may ask for: far
// beyond any real frame rate (the audio stage takes at most 192,000 bytes a block), so a larger
// one can only come from a damaged header, and the input then has no audio.
constexpr int64_t kLargestAudioBlock = 16 << 20;

// The first call of a job feeds at most this many further blocks while the decoder still lacks
// its first complete frame (a block may hold less than one frame after the header frame).
constexpr int kFirstCallFeedAttempts = 16;
// Successes without output in a row (header or format-change frames) before a block gives up.
constexpr int kEmptyDecodeLimit = 64;

bool isUsableFrameDepth(uint16_t bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

}  // namespace

JobSource::JobSource() = default;
JobSource::~JobSource() {
  endJob();
  releaseAudioBuffers();
}

// ---- Streams --------------------------------------------------------------------------------

bool JobSource::openVideoDecoder() {
  frameDecoder_ = videoStream_->openFrameDecoder(nullptr);
  if (frameDecoder_) return true;

  // Ask for uncompressed frames of the stream's own size and depth.
  auto format = platform::readStreamFormat(*videoStream_);
  if (format && format->size() >= sizeof(platform::BitmapInfoHeader)) {
    std::memset(format->data() + kFormatCompressionOffset, 0, 4);
    std::memset(format->data() + kFormatImageSizeOffset, 0, 4);
    frameDecoder_ = videoStream_->openFrameDecoder(reinterpret_cast<const platform::BitmapInfoHeader*>(format->data()));
    if (frameDecoder_) return true;
  }

  if (!grabber_.open(inputPath_)) return false;
  useGrabber_ = true;
  return true;
}

bool JobSource::openStreams() {
  if (file_) return true;
  useGrabber_ = false;
  file_ = platform::AviFile::open(inputPath_);
  if (!file_) return false;

  videoStream_ = file_->getStream(platform::kStreamTypeVideo, 0);
  if (videoStream_) {
    if (videoStream_->info(videoInfo_) != platform::kAviOk) return false;
    if (!openVideoDecoder()) return false;
  }
  audioStream_ = file_->getStream(platform::kStreamTypeAudio, 0);
  fallback_ = AudioFallback::open(inputPath_);
  return videoStream_ || audioStream_;
}

void JobSource::closeStreams() {
  if (useGrabber_) {
    grabber_.close();
    useGrabber_ = false;
  }
  frameDecoder_.reset();
  videoStream_.reset();
  audioStream_.reset();
  file_.reset();
  fallback_.reset();
}

// ---- openInput ------------------------------------------------------------------------------

bool JobSource::analyseVideo(VideoSettings& video) {
  if (videoStream_->info(videoInfo_) != platform::kAviOk) return false;
  width_ = static_cast<int32_t>(fileInfo_.width);
  height_ = static_cast<int32_t>(fileInfo_.height);
  if (useGrabber_) {
    if (grabber_.width() != 0) width_ = grabber_.width();
    if (grabber_.height() != 0) height_ = grabber_.height();
  } else {
    const platform::BitmapInfoHeader* first = frameDecoder_->getFrame(videoStream_->start());
    if (first == nullptr || !isUsableFrameDepth(first->bitCount) || first->compression != 0) return false;
  }

  firstFrame_ = videoStream_->start();
  lastFrame_ = firstFrame_ + static_cast<int32_t>(fileInfo_.length) - 1;
  if (lastFrame_ < firstFrame_) return false;
  if (!useGrabber_) {
    while (lastFrame_ > 0 && frameDecoder_->getFrame(lastFrame_) == nullptr) --lastFrame_;
    if (lastFrame_ == 0) return false;
  }
  outputFrameCount_ = static_cast<int32_t>(fileInfo_.length);
  if (width_ <= 0 || height_ <= 0) return false;

  if (videoInfo_.rate == 0 || videoInfo_.scale == 0) return false;
  const double fps = static_cast<double>(videoInfo_.rate) / videoInfo_.scale;
  const FrameRateMapping mapping = mapFrameRate(fps, video.frame_rate_code);
  // frameRate always names the rate of the coded pictures, so that timing and rate control
  // agree with frame_rate_code also where source frames are repeated.
  video.frame_rate_code = mapping.frameRateCode;
  if (frameRateOfCode(mapping.frameRateCode) > 0.0) video.frameRate = frameRateOfCode(mapping.frameRateCode);
  repeatFactor_ = mapping.repeatFactor;
  videoReady_ = true;
  return true;
}

void JobSource::analyseAudio() {
  if (audioStream_->info(audioInfo_) != platform::kAviOk) return;
  const auto format = platform::readStreamFormat(*audioStream_);
  if (!format || format->size() > kLargestAudioFormat || format->size() < kWaveFormatBytes) return;
  platform::WaveFormatEx wave{};
  std::memcpy(&wave, format->data(), std::min(sizeof wave, format->size()));
  channels_ = wave.channels;
  samplesPerSecond_ = static_cast<int32_t>(wave.samplesPerSec);
  if (format->size() > kWaveFormatBytes) bitsPerSample_ = wave.bitsPerSample;
  audioLength_ = static_cast<int32_t>(audioInfo_.length);

  if (wave.formatTag == kFormatTagPcm) {
    layer3_ = false;
    if (bitsPerSample_ != 8 && bitsPerSample_ != 16) return;
  } else if (wave.formatTag == kFormatTagMpegLayer3) {
    layer3_ = true;
    bitsPerSample_ = 16;
  } else {
    return;
  }
  // The encoders take one or two channels; other layouts cannot be delivered as either.
  if (channels_ != 1 && channels_ != 2) return;

  if (fileInfo_.rate == 0 || fileInfo_.scale == 0) return;
  const double fileRate = static_cast<double>(fileInfo_.rate) / fileInfo_.scale;
  const double samplesPerFrame = std::floor(samplesPerSecond_ / fileRate);
  if (!(samplesPerFrame >= 1.0) || samplesPerFrame > kLargestAudioBlock) return;
  samplesPerFrame_ = static_cast<int32_t>(samplesPerFrame);
  blockSize_ = samplesPerFrame_ * (channels_ == 2 ? 2 : 1) * (bitsPerSample_ == 16 ? 2 : 1);

  const auto multiplier = findAudioRateMultiplier(wave.samplesPerSec);
  if (!multiplier) return;
  rateMultiplier_ = multiplier->multiplier;
  samplesPerSecond_ = multiplier->sourceRate;
  const int64_t deliveredBlock = int64_t{rateMultiplier_} * blockSize_ * (bitsPerSample_ == 8 ? 2 : 1);
  if (deliveredBlock > kLargestAudioBlock) return;

  try {
    readBuffer_.assign(static_cast<size_t>(blockSize_), 0);
    if (rateMultiplier_ > 1) expansionBuffer_.assign(static_cast<size_t>(deliveredBlock), 0);
    if (bitsPerSample_ == 8) wideningBuffer_.assign(2 * static_cast<size_t>(blockSize_), 0);
  } catch (const std::bad_alloc&) {
    return;  // openInput frees what was had
  }
  audioReady_ = true;
}

bool JobSource::openInput(const std::string& path, VideoSettings& video) {
  closeStreams();
  inputPath_ = path;
  videoReady_ = false;
  audioReady_ = false;
  releaseAudioBuffers();
  if (!openStreams() || file_->info(fileInfo_) != platform::kAviOk) {
    closeStreams();
    return false;
  }
  repeatFactor_ = 1.0;
  if (videoStream_ && !analyseVideo(video)) {
    closeStreams();
    videoReady_ = false;
    return false;
  }
  if (audioStream_) analyseAudio();
  if (!audioReady_) releaseAudioBuffers();

  // The streams stay open for a job: its decoder has the conversion of its pictures set up.
  proposedOutputPath_ = withoutExtension(path) + ".mpg";
  return true;
}

// ---- Job ------------------------------------------------------------------------------------

void JobSource::fillRequest(EncodeRequest& request) {
  if (videoReady_) {
    outputFrameCount_ = static_cast<int32_t>((lastFrame_ - firstFrame_ + 1) * repeatFactor_);
  } else if (audioReady_) {
    // Without video the job's range is the audio's length in blocks.
    outputFrameCount_ = std::max<int32_t>(1, (audioLength_ + samplesPerFrame_ - 1) / samplesPerFrame_);
  }
  request.firstFrame = 0;
  request.lastFrame = outputFrameCount_ - 1;
  request.hasVideo = videoReady_ ? 1 : 0;
  request.frameWidth = width_;
  request.frameHeight = height_;
  request.hasAudio = audioReady_ ? 1 : 0;
  if (audioReady_) {
    request.audioSampleRate = rateMultiplier_ * samplesPerSecond_;
    request.audioStereo = channels_ == 2 ? 1 : 0;
    request.audioBitsPerSample = bitsPerSample_ == 8 ? 16 : bitsPerSample_;
  }
}

void JobSource::beginJob() {
  decoder_.reset();
  if (audioReady_ && layer3_) decoder_ = Layer3Decoder::create();
  readPosition_ = 0;
  firstCall_ = true;
  newData_ = true;
  decodedAudio_.clear();
  planes_.release();
}

void JobSource::endJob() {
  decoder_.reset();
  closeStreams();
  frameBuffer_ = {};
  framePixels_ = nullptr;
  planes_.release();
}

void JobSource::releaseAudioBuffers() {
  audioReady_ = false;  // the audio needs openInput again
  readBuffer_ = {};
  wideningBuffer_ = {};
  expansionBuffer_ = {};
  decodedAudio_.clear();
}

// ---- Frames ---------------------------------------------------------------------------------

int32_t JobSource::fetchFrame(int32_t outputFrame, SourceFrame& frame) {
  frame.repeatCount = 0;
  const int32_t sourceFrame = sourceFrameOf(outputFrame, outputFrameCount_, repeatFactor_, firstFrame_);
  const int32_t rowBytes = width_ * 4;

  if (useGrabber_) {
    frameBuffer_.resize(static_cast<size_t>(rowBytes) * height_);
    const bool fetched = sourceFrame == grabber_.framesFetched() ? grabber_.fetchNext(frameBuffer_.data())
                                                                : grabber_.copyCurrent(frameBuffer_.data());
    if (!fetched) return kSourceFailed;
    framePixels_ = frameBuffer_.data();
    preview_.show(framePixels_, width_, height_);
  } else if (!decodeBitmap(sourceFrame)) {
    return kSourceFailed;
  }
  frame.pixels = framePixels_;
  frame.pitch = rowBytes;
  return kSourceOk;
}

bool JobSource::decodeBitmap(int32_t sourceFrame) {
  if (!videoReady_ || !frameDecoder_) return false;
  const platform::BitmapInfoHeader* bitmap = frameDecoder_->getFrame(sourceFrame);
  if (bitmap == nullptr) return false;
  // A decoder's 32-bit picture is used where it lies, until the next frame is decoded.
  framePixels_ = rgb32PixelsOf(*bitmap, width_, height_);
  if (framePixels_ == nullptr) {
    frameBuffer_.resize(static_cast<size_t>(width_) * 4 * height_);
    const Rgb32Picture picture{frameBuffer_.data(), width_, height_};
    if (!conversionCoversPicture(*bitmap, picture)) std::fill(frameBuffer_.begin(), frameBuffer_.end(), 0);
    convertBitmapToRgb32(*bitmap, picture);
    framePixels_ = frameBuffer_.data();
  }
  preview_.show(framePixels_, width_, height_);
  return true;
}

bool JobSource::offerPlanes(ChromaSiting siting) {
  if (useGrabber_ || !videoReady_ || !frameDecoder_) return false;
  siting_ = siting;
  planes_.allocate(width_, height_);
  // Offered when the first frame decodes to YUV.
  if (!frameDecoder_->drawPlanes(sourceFrameOf(0, outputFrameCount_, repeatFactor_, firstFrame_), planes_.planes(),
                                 siting == ChromaSiting::Left)) {
    planes_.release();
    return false;
  }
  return true;
}

int32_t JobSource::fetchPlanes(int32_t outputFrame, SourcePlanes& planes) {
  planes.repeatCount = 0;
  if (planes_.empty() || !frameDecoder_) return kSourceFailed;
  const int32_t sourceFrame = sourceFrameOf(outputFrame, outputFrameCount_, repeatFactor_, firstFrame_);
  if (!frameDecoder_->drawPlanes(sourceFrame, planes_.planes(), siting_ == ChromaSiting::Left)) return kSourceFailed;
  // The preview shows 32-bit pictures: decoded as such only while it is seen.
  if (preview_.isVisible() && !decodeBitmap(sourceFrame)) return kSourceFailed;
  planes_.serve(planes);
  return kSourceOk;
}

// ---- Samples --------------------------------------------------------------------------------

bool JobSource::readAt(int32_t position, int32_t& bytesRead) {
  bytesRead = 0;
  int32_t samplesRead = 0;
  if (audioStream_ && audioStream_->read(position, samplesPerFrame_, readBuffer_.data(), blockSize_, &bytesRead,
                                         &samplesRead) == platform::kAviOk)
    return true;
  bytesRead = 0;
  samplesRead = 0;
  return fallback_ && fallback_->read(position, samplesPerFrame_, readBuffer_.data(), blockSize_, &bytesRead,
                                      &samplesRead) == platform::kAviOk;
}

int32_t JobSource::readAudioBlock(int32_t& bytesRead) {
  readPosition_ += firstCall_ ? (audioStream_ ? audioStream_->start() : 0) : samplesPerFrame_;
  if (readAt(readPosition_, bytesRead)) {
    if (bytesRead == 0 && !layer3_ && pastAudioEnd()) return kSourceNoMoreAudio;
    newData_ = true;
    return kSourceOk;
  }
  bytesRead = 0;
  if (layer3_ && readPosition_ != 0) {
    newData_ = false;  // drain what the decoder still holds
    return kSourceOk;
  }
  return !layer3_ && pastAudioEnd() ? kSourceNoMoreAudio : kSourceFailed;
}

bool JobSource::pastAudioEnd() const {
  const int64_t end = int64_t{audioStream_ ? audioStream_->start() : 0} + audioLength_;
  return readPosition_ >= end;
}

int32_t JobSource::decodeLayer3Block(int32_t bytesRead, int32_t& byteCount) {
  using Answer = Layer3Decoder::Answer;
  std::span<const uint8_t> frame;
  const auto keep = [&] { decodedAudio_.append(frame.data(), frame.size()); };
  const std::span<const uint8_t> none;

  Answer answer = decoder_->decode(newData_ ? std::span<const uint8_t>(readBuffer_.data(), bytesRead) : none, frame);
  if (answer == Answer::Frame) keep();
  if (answer != Answer::Error) {
    answer = decoder_->decode(none, frame);
    // The first call may need more than its block before the first frame after a header frame.
    for (int attempt = 0; firstCall_ && answer == Answer::NeedMore && attempt < kFirstCallFeedAttempts; ++attempt) {
      int32_t more = 0;
      readPosition_ += samplesPerFrame_;
      const bool read = readAt(readPosition_, more) && more > 0;
      answer = decoder_->decode(read ? std::span<const uint8_t>(readBuffer_.data(), more) : none, frame);
      if (!read) break;
    }
    for (int empty = 0; answer == Answer::NoOutput && empty < kEmptyDecodeLimit; ++empty)
      answer = decoder_->decode(none, frame);
    if (answer == Answer::Frame) keep();
  }
  byteCount = static_cast<int32_t>(decodedAudio_.pull(readBuffer_.data(), static_cast<size_t>(blockSize_)));
  return byteCount == 0 ? kSourceNoMoreAudio : kSourceOk;
}

const uint8_t* JobSource::shapeBlock(int32_t& byteCount) {
  const uint8_t* source = readBuffer_.data();
  if (bitsPerSample_ == 8) {
    auto* wide = reinterpret_cast<int16_t*>(wideningBuffer_.data());
    for (int32_t i = 0; i < byteCount; ++i) wide[i] = static_cast<int16_t>((readBuffer_[i] - 128) * 256);
    byteCount *= 2;
    source = wideningBuffer_.data();
  }
  if (rateMultiplier_ == 1) return source;

  const size_t frameBytes = channels_ == 2 ? 4 : 2;
  const size_t frames = static_cast<size_t>(byteCount) / frameBytes;
  uint8_t* out = expansionBuffer_.data();
  for (size_t i = 0; i < frames; ++i) {
    for (int32_t copy = 0; copy < rateMultiplier_; ++copy, out += frameBytes)
      std::memcpy(out, source + i * frameBytes, frameBytes);
  }
  byteCount *= rateMultiplier_;
  return expansionBuffer_.data();
}

// Audio is read in sequence: the output frame number is not needed.
int32_t JobSource::fetchSamples(int32_t, SampleBlock& block) {
  if (!audioReady_) return kSourceFailed;

  int32_t bytesRead = 0;
  const int32_t read = readAudioBlock(bytesRead);
  if (read != kSourceOk) return read;
  block.framesCovered = static_cast<int32_t>(repeatFactor_);

  int32_t byteCount = bytesRead;
  if (layer3_) {
    if (!decoder_) return kSourceFailed;
    if (decodeLayer3Block(bytesRead, byteCount) != kSourceOk) return kSourceNoMoreAudio;
  }
  block.data = shapeBlock(byteCount);
  block.byteCount = byteCount;
  firstCall_ = false;
  return kSourceOk;
}

}  // namespace quorlane
