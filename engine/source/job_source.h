#pragma once
// The input side of an AVI-to-MPEG job: opens the AVI file, chooses how frames are decoded, maps
// the frame rate, prepares the audio path, and serves frames and sample blocks to the encoders.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/job/encode_request.h"
#include "engine/job/encode_settings.h"
#include "engine/job/source_callbacks.h"
#include "engine/source/decoded_audio_queue.h"
#include "engine/source/frame_grabber.h"
#include "engine/source/plane_buffer.h"
#include "engine/source/preview_output.h"
#include "platform/avifile/avi_file.h"

namespace quorlane {

class Layer3Decoder;
class AudioFallback;

class JobSource final : public FrameSource, public SampleSource {
 public:
  JobSource();
  ~JobSource() override;
  JobSource(const JobSource&) = delete;
  JobSource& operator=(const JobSource&) = delete;

  // Analyses an AVI file: decode path, frame range, frame rate (written to frame_rate_code and
  // frameRate of video), audio format and rate multiplier. Leaves the streams open for a job (closed
  // when it fails) and proposes the output name. False when the file cannot serve a job.
  bool openInput(const std::string& path, VideoSettings& video);
  // Opens the file, its first video and audio streams, the frame decompressor (or the grabber)
  // and the audio fallback, unless they are open; true when a video or an audio stream is open.
  bool openStreams();
  void closeStreams();

  const std::string& inputPath() const { return inputPath_; }
  const std::string& proposedOutputPath() const { return proposedOutputPath_; }

  // Fills the request of a job from the opened input; also fixes the output frame range that
  // the frame mapping clamps to.
  void fillRequest(EncodeRequest& request);
  void setPreview(const QuorlanePreviewSink* sink) { preview_.attach(sink); }

  // Job start: fresh audio decoder, read position 0, first-call and new-data flags, empty queue.
  void beginJob();
  // Job end: decoder shut down, streams closed, frame buffer released.
  void endJob();
  // Frees the audio buffers (after the job, or when the converter goes); the input then has no
  // audio until it is opened again.
  void releaseAudioBuffers();

  int32_t fetchFrame(int32_t outputFrame, SourceFrame& frame) override;
  // Offered when the AVI's pictures decode to YUV (not through the frame grabber).
  bool offerPlanes(ChromaSiting siting) override;
  int32_t fetchPlanes(int32_t outputFrame, SourcePlanes& planes) override;
  int32_t fetchSamples(int32_t outputFrame, SampleBlock& block) override;

  // What openInput found, for the converter and for tests.
  bool videoReady() const { return videoReady_; }
  bool audioReady() const { return audioReady_; }
  bool usesFrameGrabber() const { return useGrabber_; }
  double repeatFactor() const { return repeatFactor_; }
  int32_t rateMultiplier() const { return rateMultiplier_; }
  int32_t audioRate() const { return samplesPerSecond_; }
  int32_t samplesPerFrame() const { return samplesPerFrame_; }
  bool layer3() const { return layer3_; }

 private:
  bool openVideoDecoder();
  // The source frame through the frame decoder as framePixels_ (32-bit, bottom row first).
  bool decodeBitmap(int32_t sourceFrame);
  bool analyseVideo(VideoSettings& video);
  void analyseAudio();
  // Reads the next block of the audio stream: kSourceNoMoreAudio once its end is passed.
  int32_t readAudioBlock(int32_t& bytesRead);
  bool pastAudioEnd() const;
  bool readAt(int32_t position, int32_t& bytesRead);
  int32_t decodeLayer3Block(int32_t bytesRead, int32_t& byteCount);
  const uint8_t* shapeBlock(int32_t& byteCount);

  std::string inputPath_;
  std::string proposedOutputPath_;

  // Open streams (between openStreams and closeStreams).
  std::unique_ptr<platform::AviFile> file_;
  std::unique_ptr<platform::AviStream> videoStream_;
  std::unique_ptr<platform::AviStream> audioStream_;
  std::unique_ptr<platform::AviFrameDecoder> frameDecoder_;
  std::unique_ptr<AudioFallback> fallback_;
  FrameGrabber grabber_;
  bool useGrabber_ = false;

  platform::AviFileInfo fileInfo_{};
  platform::AviStreamInfo videoInfo_{};
  platform::AviStreamInfo audioInfo_{};

  // Video.
  bool videoReady_ = false;
  int32_t firstFrame_ = 0;
  int32_t lastFrame_ = 0;
  int32_t outputFrameCount_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  double repeatFactor_ = 1.0;
  std::vector<uint8_t> frameBuffer_;
  const uint8_t* framePixels_ = nullptr;  // the current picture: frameBuffer_ or the decoder's own
  PlaneBuffer planes_;  // the frame as planes once the job took them
  ChromaSiting siting_ = ChromaSiting::Centred;
  PreviewOutput preview_;

  // Audio.
  bool audioReady_ = false;
  bool layer3_ = false;
  uint16_t channels_ = 0;
  int32_t samplesPerSecond_ = 0;
  uint16_t bitsPerSample_ = 0;
  int32_t audioLength_ = 0;
  int32_t rateMultiplier_ = 1;
  int32_t samplesPerFrame_ = 0;
  int32_t blockSize_ = 0;
  int32_t readPosition_ = 0;
  bool firstCall_ = true;
  bool newData_ = false;
  std::vector<uint8_t> readBuffer_;
  std::vector<uint8_t> wideningBuffer_;
  std::vector<uint8_t> expansionBuffer_;
  std::unique_ptr<Layer3Decoder> decoder_;
  DecodedAudioQueue decodedAudio_;
};

}  // namespace quorlane
