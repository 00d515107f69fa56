#pragma once
// The input side of a job fitted to its target: any file the media libraries read, its pictures
// scaled into the target's frame (black bars where the display aspect does not fill it) and placed
// on the target's timeline, its sound in any codec mixed to stereo at the target's rate, or a
// silent track when it has none.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/job/encode_request.h"
#include "engine/job/encode_settings.h"
#include "engine/job/source_callbacks.h"
#include "engine/source/fit_plan.h"
#include "engine/source/plane_buffer.h"
#include "engine/source/preview_output.h"
#include "platform/mediastream/audio_sample_reader.h"
#include "platform/mediastream/timed_frame_reader.h"

namespace quorlane {

class JobSource;

struct FitTarget {
  TargetFormat target = kTargetMpeg1;
  bool pal = true;
  int32_t presetRateCode = 3;

  bool operator==(const FitTarget&) const = default;
};

class FittedSource final : public FrameSource, public SampleSource {
 public:
  // nullptr when the file has no video stream that can be decoded.
  static std::unique_ptr<FittedSource> open(const std::string& path, const FitTarget& target);
  ~FittedSource() override;

  // True when the AVI path delivers this input to the target unchanged: for a disc target the
  // standard size and aspect, the target's rate, and PCM or MPEG sound at the target's rate; for
  // the other targets any input whose sound that path can read.
  bool fitsAsItIs(const JobSource& source) const;

  // The picture rate, pulldown and aspect code of the fitted stream.
  void applyTo(VideoSettings& video) const;
  void fillRequest(EncodeRequest& request) const;
  // One line per change made to the source, for the user.
  std::vector<std::string> changes() const;
  void setPreview(const QuorlanePreviewSink* sink) { preview_.attach(sink); }

  // Job start: both streams from their beginning. False when the file cannot be read again.
  bool beginJob();
  void endJob();

  int32_t fetchFrame(int32_t outputFrame, SourceFrame& frame) override;
  // Offered when the source's pictures are YUV: they are scaled into the planes without RGB between.
  bool offerPlanes(ChromaSiting siting) override;
  int32_t fetchPlanes(int32_t outputFrame, SourcePlanes& planes) override;
  int32_t fetchSamples(int32_t outputFrame, SampleBlock& block) override;

  const PicturePlacement& placement() const { return placement_; }
  const RatePlan& rate() const { return rate_; }
  int32_t frameCount() const { return frameCount_; }
  int32_t soundRate() const { return soundRate_; }
  bool hasSound() const { return sound_.has_value(); }

 private:
  FittedSource() = default;
  double outputRate() const;
  int64_t samplesBefore(int32_t outputFrame) const;
  // Makes the picture shown at the output frame's time current.
  void moveTo(int32_t outputFrame);
  ptrdiff_t framePitch() const;
  uint8_t* pictureTopRow();
  bool drawCurrentPicture();
  // Shows the frame when the preview is seen, its picture's fourth bytes cleared first.
  void showPreview();
  bool drawCurrentPlanes();

  std::string path_;
  FitTarget target_;
  platform::mediastream::PixelAspect shape_;
  FrameSize sourceSize_;
  double sourceFps_ = 0;
  PicturePlacement placement_;
  RatePlan rate_;
  int32_t frameCount_ = 0;
  int32_t soundRate_ = 0;
  bool hasSoundStream_ = false;
  std::optional<platform::mediastream::AudioSourceFormat> sound_;  // decodable sound of the source
  // The readers opening found the above with, while untouched: the first job starts with them.
  std::unique_ptr<platform::mediastream::TimedFrameReader> unusedPictures_;
  std::unique_ptr<platform::mediastream::AudioSampleReader> unusedSamples_;

  // During a job.
  std::unique_ptr<platform::mediastream::TimedFrameReader> pictures_;
  std::unique_ptr<platform::mediastream::AudioSampleReader> samples_;
  std::vector<uint8_t> frameBuffer_;  // bottom row first
  bool pictureDrawn_ = false;
  bool fourthBytesCleared_ = false;  // of the drawn picture: only the preview's host sees them
  PlaneBuffer planes_;  // the frame as planes once the job took them
  bool planesDrawn_ = false;
  ChromaSiting siting_ = ChromaSiting::Centred;
  int64_t leadingSilence_ = 0;  // sample frames before the source's sound starts
  bool soundEnded_ = false;
  std::vector<int16_t> block_;
  PreviewOutput preview_;
};

}  // namespace quorlane
