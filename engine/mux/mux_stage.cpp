#include "engine/mux/mux_stage.h"

#include "engine/mux/multiplexer.h"
#include "engine/mux/stream_scan.h"
#include "platform/files.h"

namespace quorlane {
namespace {

std::optional<platform::TemporaryFile> createUnitsFile(const DiagnosticSink& sink, const char* prefix,
                                                       const char* failure) {
  auto file = platform::TemporaryFile::create(prefix);
  if (!file) sink.format(failure, platform::TemporaryFile::pattern(prefix).c_str());
  return file;
}

}  // namespace

bool multiplexStreams(JobContext& job, bool takeVideo, bool takeAudio) {
  const DiagnosticSink& sink = job.diagnostics();
  MuxInputs inputs;
  inputs.streams.video = takeVideo;
  inputs.streams.audio = takeAudio && !job.audioStreamName.empty();
  if (!inputs.streams.video && !inputs.streams.audio) {
    sink.post("There is no stream to multiplex.");
    return false;
  }
  const auto sizes = identifyStreams(job, inputs.streams);
  if (!sizes) return false;
  if (const std::string problem = unsupportedMuxSettings(job.params.mux); !problem.empty()) {
    sink.post(problem);
    return false;
  }

  // The units files live in the system temporary folder and go when this call ends.
  std::optional<platform::TemporaryFile> videoUnits;
  std::optional<platform::TemporaryFile> audioUnits;
  double firstPresentation = 0;
  if (inputs.streams.video) {
    videoUnits = createUnitsFile(sink, "quorlane-video-units-", "Unable to create temporary video units file %s.");
    if (!videoUnits) return false;
    inputs.videoUnitsPath = videoUnits->path();
    if (!scanVideoStream(job, job.videoStreamName, inputs.videoUnitsPath, inputs.video, firstPresentation,
                         inputs.videoUnits, sizes->video))
      return false;
    job.reportProgress(0);
  }
  if (inputs.streams.audio) {
    audioUnits = createUnitsFile(sink, "quorlane-audio-units-", "Unable to create temporary audio units file %s.");
    if (!audioUnits) return false;
    inputs.audioUnitsPath = audioUnits->path();
    if (!scanAudioStream(job, job.audioStreamName, inputs.audioUnitsPath, inputs.audio, firstPresentation,
                         inputs.audioUnits, sizes->audio))
      return false;
    job.reportProgress(0);
  }
  return multiplexProgram(job, inputs);
}

}  // namespace quorlane
