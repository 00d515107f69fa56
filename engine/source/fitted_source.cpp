#include "engine/source/fitted_source.h"

#include <algorithm>
#include <cmath>

#include "engine/source/job_source.h"
#include "platform/mediastream/media_source_info.h"

namespace quorlane {
namespace {

namespace ms = platform::mediastream;

constexpr int32_t kChannels = 2;
constexpr double kTicksPerSecond = 1e7;  // 100-ns units
// A picture rate this close to the target's is the target's.
constexpr double kRateTolerance = 0.01;

std::string sizeText(FrameSize size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

std::string soundRateText(int32_t rate) { return rateText(rate / 1000.0) + " kHz"; }

// Frames of the fitted stream: the source's running time at the output rate, at least one.
int32_t outputFramesOf(ms::TimedFrameReader& reader, double outputRate) {
  std::optional<int64_t> duration = reader.duration();
  if (!duration) {
    // The file does not tell: go through the pictures once.
    int64_t last = reader.currentTime();
    while (reader.advance()) last = reader.currentTime();
    const double period = reader.framesPerSecond() > 0 ? kTicksPerSecond / reader.framesPerSecond() : 0;
    duration = last + static_cast<int64_t>(period);
  }
  return std::max<int32_t>(1, static_cast<int32_t>(std::lround(*duration / kTicksPerSecond * outputRate)));
}

}  // namespace

FittedSource::~FittedSource() = default;

std::unique_ptr<FittedSource> FittedSource::open(const std::string& path, const FitTarget& target) {
  auto pictures = ms::TimedFrameReader::open(path);
  if (!pictures) return nullptr;
  std::unique_ptr<FittedSource> source(new FittedSource);
  source->path_ = path;
  source->target_ = target;
  source->sourceSize_ = {pictures->width(), pictures->height()};
  source->shape_ = pictures->pixelAspect();
  source->sourceFps_ = pictures->framesPerSecond();
  source->placement_ = placePicture(source->sourceSize_, {source->shape_.num, source->shape_.den}, target.target,
                                    target.pal);
  source->rate_ = planFrameRate(source->sourceFps_, target.target, target.pal, target.presetRateCode);
  source->frameCount_ = outputFramesOf(*pictures, source->outputRate());
  const bool picturesUntouched = pictures->duration().has_value();  // else gone through to the end

  const auto info = pictures->describe(path);
  source->hasSoundStream_ = info && info->hasAudioStream;
  const int32_t sourceRate = info && info->audio ? info->audio->samplesPerSecond : 0;
  source->soundRate_ = soundRateFor(target.target, sourceRate);
  if (auto sound = ms::AudioSampleReader::open(path, source->soundRate_, kChannels)) {
    source->sound_ = sound->source();
    source->unusedSamples_ = std::move(sound);
  }
  if (picturesUntouched) source->unusedPictures_ = std::move(pictures);
  return source;
}

double FittedSource::outputRate() const { return frameRateOfCode(rate_.frameRateCode); }

bool FittedSource::fitsAsItIs(const JobSource& source) const {
  const bool soundReadable = source.audioReady() || !hasSoundStream_;
  if (!isDiscTarget(target_.target)) return soundReadable;
  const FrameSize standard = standardSize(target_.target, target_.pal);
  const bool fills = !placement_.letterboxed() && !placement_.pillarboxed() && !placement_.wide;
  const bool sameRate = std::abs(sourceFps_ - outputRate()) < kRateTolerance && rate_.pulldown == 0;
  return source.videoReady() && sourceSize_.width == standard.width && sourceSize_.height == standard.height &&
         fills && sameRate && source.repeatFactor() == 1.0 && source.audioReady() && source.rateMultiplier() == 1 &&
         source.audioRate() == soundRate_;
}

void FittedSource::applyTo(VideoSettings& video) const {
  video.frame_rate_code = rate_.frameRateCode;
  video.frameRate = outputRate();
  video.pulldown = rate_.pulldown;
  if (placement_.wide) video.aspect_ratio_information = 3;
}

void FittedSource::fillRequest(EncodeRequest& request) const {
  request.hasVideo = 1;
  request.frameWidth = placement_.coded.width;
  request.frameHeight = placement_.coded.height;
  request.firstFrame = 0;
  request.lastFrame = frameCount_ - 1;
  // Disc targets always get a sound track, silent when the source has none.
  request.hasAudio = sound_ || isDiscTarget(target_.target) ? 1 : 0;
  request.audioSampleRate = soundRate_;
  request.audioBitsPerSample = 16;
  request.audioStereo = 1;
}

std::vector<std::string> FittedSource::changes() const {
  std::vector<std::string> lines;
  const double outRate = outputRate();
  const bool sizeChanged = placement_.coded.width != sourceSize_.width || placement_.coded.height != sourceSize_.height ||
                           placement_.letterboxed() || placement_.pillarboxed();
  const bool rateChanged = std::abs(sourceFps_ - outRate) >= kRateTolerance;
  if (sizeChanged || rateChanged || placement_.wide) {
    std::string line = "fitted " + sizeText(sourceSize_) + " at " + rateText(sourceFps_) + " fps to " +
                       sizeText(placement_.coded) + " at " + rateText(outRate) + " fps";
    if (rate_.pulldown != 0) line += " with 3:2 pulldown";
    if (placement_.wide) line += ", coded 16:9";
    if (placement_.letterboxed()) line += ", letterboxed";
    if (placement_.pillarboxed()) line += ", pillarboxed";
    lines.push_back(line);
  }
  if (!sound_) {
    // Other targets go without sound; the converter's note tells of the bare stream.
    if (isDiscTarget(target_.target))
      lines.push_back(hasSoundStream_ ? "the source's sound cannot be decoded: a silent track was added"
                                      : "no sound in the source: a silent track was added");
  } else if (sound_->channels > kChannels) {
    lines.push_back(sound_->channelText() + " " + sound_->codec + " sound downmixed to stereo " +
                    soundRateText(soundRate_));
  } else if (sound_->channels == 1) {
    lines.push_back("mono " + sound_->codec + " sound put on both channels at " + soundRateText(soundRate_));
  } else if (sound_->sampleRate != soundRate_) {
    lines.push_back(sound_->describe() + " resampled to " + soundRateText(soundRate_));
  }
  return lines;
}

bool FittedSource::beginJob() {
  pictures_ = unusedPictures_ ? std::move(unusedPictures_) : ms::TimedFrameReader::open(path_);
  samples_ = unusedSamples_ ? std::move(unusedSamples_)
                            : sound_ ? ms::AudioSampleReader::open(path_, soundRate_, kChannels) : nullptr;
  if (!pictures_) return false;
  leadingSilence_ = 0;
  soundEnded_ = false;
  if (samples_) {
    // Sound that starts before the first picture is cut, sound that starts later waits in silence.
    const int64_t offset = samples_->startTime() - pictures_->startTime();
    const int64_t frames = offset * soundRate_ / static_cast<int64_t>(kTicksPerSecond);
    if (frames > 0) leadingSilence_ = frames;
    if (frames < 0) samples_->seekTo(pictures_->startTime());
  }
  frameBuffer_.assign(static_cast<size_t>(placement_.coded.width) * placement_.coded.height * 4, 0);
  pictureDrawn_ = false;
  planes_.release();
  return true;
}

void FittedSource::endJob() {
  pictures_.reset();
  samples_.reset();
  frameBuffer_.clear();
  frameBuffer_.shrink_to_fit();
  planes_.release();
  block_.clear();
  block_.shrink_to_fit();
}

ptrdiff_t FittedSource::framePitch() const { return static_cast<ptrdiff_t>(placement_.coded.width) * 4; }

uint8_t* FittedSource::pictureTopRow() {
  // Bottom row first: the picture's top row lies y rows below the frame's top, which is stored last.
  return frameBuffer_.data() + (placement_.coded.height - 1 - placement_.y) * framePitch() + placement_.x * 4;
}

bool FittedSource::drawCurrentPicture() {
  // The encoder reads the three colours; the fourth bytes are cleared for a preview that is seen.
  fourthBytesCleared_ = preview_.isVisible();
  pictureDrawn_ = pictures_->draw(pictureTopRow(), -framePitch(), placement_.picture.width,
                                  placement_.picture.height, fourthBytesCleared_);
  return pictureDrawn_;
}

void FittedSource::showPreview() {
  if (!preview_.isVisible()) return;
  if (!fourthBytesCleared_) {
    ms::TimedFrameReader::clearFourthBytes(pictureTopRow(), -framePitch(), placement_.picture.width,
                                           placement_.picture.height);
    fourthBytesCleared_ = true;
  }
  preview_.show(frameBuffer_.data(), placement_.coded.width, placement_.coded.height);
}

void FittedSource::moveTo(int32_t outputFrame) {
  const int32_t n = std::clamp(outputFrame, 0, frameCount_ - 1);
  // The picture shown at the output frame's time: the last one that starts before it, within half
  // a source picture.
  const double halfSourcePicture = sourceFps_ > 0 ? kTicksPerSecond / sourceFps_ / 2 : 0;
  const double time = n * kTicksPerSecond / outputRate() + halfSourcePicture;
  while (pictures_->nextTime() && static_cast<double>(*pictures_->nextTime()) <= time) {
    pictures_->advance();
    pictureDrawn_ = false;
    planesDrawn_ = false;
  }
}

int32_t FittedSource::fetchFrame(int32_t outputFrame, SourceFrame& frame) {
  frame.repeatCount = 0;
  if (!pictures_) return kSourceFailed;
  moveTo(outputFrame);
  if (!pictureDrawn_ && !drawCurrentPicture()) return kSourceFailed;
  showPreview();
  frame.pixels = frameBuffer_.data();
  frame.pitch = static_cast<int32_t>(framePitch());
  return kSourceOk;
}

bool FittedSource::offerPlanes(ChromaSiting siting) {
  if (!pictures_ || !pictures_->holdsYuv()) return false;
  planes_.allocate(placement_.coded.width, placement_.coded.height);  // black bars
  siting_ = siting;
  planesDrawn_ = false;
  return true;
}

bool FittedSource::drawCurrentPlanes() {
  platform::YuvPlanes target = planes_.planes();
  // The picture's place is even, so its chroma starts at half of it.
  target.data[0] += placement_.y * target.pitch[0] + placement_.x;
  for (int plane : {1, 2}) target.data[plane] += placement_.y / 2 * target.pitch[plane] + placement_.x / 2;
  planesDrawn_ = pictures_->drawYuv(target, placement_.picture.width, placement_.picture.height,
                                    siting_ == ChromaSiting::Left);
  return planesDrawn_;
}

int32_t FittedSource::fetchPlanes(int32_t outputFrame, SourcePlanes& planes) {
  planes.repeatCount = 0;
  if (!pictures_ || planes_.empty()) return kSourceFailed;
  moveTo(outputFrame);
  if (!planesDrawn_ && !drawCurrentPlanes()) return kSourceFailed;
  if (preview_.isVisible()) {
    // The preview shows 32-bit pictures: drawn only while it is seen.
    if (!pictureDrawn_ && !drawCurrentPicture()) return kSourceFailed;
    preview_.show(frameBuffer_.data(), placement_.coded.width, placement_.coded.height);
  }
  planes_.serve(planes);
  return kSourceOk;
}

int64_t FittedSource::samplesBefore(int32_t outputFrame) const {
  return std::llround(outputFrame * static_cast<double>(soundRate_) / outputRate());
}

int32_t FittedSource::fetchSamples(int32_t outputFrame, SampleBlock& block) {
  if (outputFrame < 0 || outputFrame >= frameCount_ || soundEnded_) return kSourceNoMoreAudio;
  const auto count = static_cast<size_t>(samplesBefore(outputFrame + 1) - samplesBefore(outputFrame));
  block_.assign(count * kChannels, 0);
  size_t filled = std::min<size_t>(count, static_cast<size_t>(leadingSilence_));
  leadingSilence_ -= static_cast<int64_t>(filled);
  if (samples_) {
    // Sound that ends before the picture ends here; the audio stage completes it with silence.
    const size_t wanted = count - filled;
    const size_t got = wanted > 0 ? samples_->read(block_.data() + filled * kChannels, wanted) : 0;
    filled += got;
    soundEnded_ = got < wanted;
  } else {
    filled = count;  // the silent track of a source without sound
  }
  if (filled == 0) return kSourceNoMoreAudio;
  block.data = reinterpret_cast<const uint8_t*>(block_.data());
  block.byteCount = static_cast<int32_t>(filled * kChannels * sizeof(int16_t));
  block.framesCovered = 1;
  return kSourceOk;
}

}  // namespace quorlane
