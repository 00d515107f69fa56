#include "engine/job/job_driver.h"

#include "engine/job/parameter_checks.h"
#include "engine/job/presets.h"
#include "platform/files.h"

namespace quorlane {
namespace {

void nameStreams(JobContext& job, const EncodeRequest& request) {
  JobFiles files = jobFiles(request, job.params.video.target, job.outputExtension);
  job.programFileName = std::move(files.program);
  job.videoStreamName = std::move(files.video);
  job.audioStreamName = std::move(files.audio);
  job.audio2StreamName.clear();
}

bool namesComplete(const JobContext& job) {
  const EncodeSettings& p = job.params;
  if ((p.encodeVideo || p.multiplexVideo) && job.videoStreamName.empty()) return false;
  if ((p.encodeAudio || p.multiplexAudio) && job.audioStreamName.empty() && job.audio2StreamName.empty()) return false;
  if ((p.multiplexVideo || p.multiplexAudio) && job.programFileName.empty()) return false;
  return true;
}

bool runPipeline(EngineState& engine, EncodeStages& stages) {
  JobContext& job = engine.job;
  if (!namesComplete(job)) {
    job.diagnostics().post("Stream names are missing.");
    return false;
  }
  engine.saveWorkingParameters();
  const EncodeSettings& p = job.params;
  if (p.encodeVideo && !checkVideoParameters(engine.record, job.horizontal_size, job.vertical_size, job.diagnostics()))
    return false;
  if (p.encodeAudio && !checkAudioParameters(engine.record.audio, job.diagnostics())) return false;

  job.jobRunning = 1;
  bool ok = true;
  if (p.encodeVideo) ok = stages.encodeVideo(job);
  if (ok && !job.abortPending() && p.encodeAudio) ok = stages.encodeAudio(job);
  if (ok && !job.abortPending() && (p.multiplexVideo || p.multiplexAudio)) {
    ok = stages.multiplex(job, p.multiplexVideo != 0, p.multiplexAudio != 0);
    if (ok) {
      if (p.encodeVideo && !p.keepVideoStream) platform::removeFile(job.videoStreamName);
      if (p.encodeAudio && !p.keepAudioStream) platform::removeFile(job.audioStreamName);
    }
  }
  job.jobRunning = 0;
  engine.loadWorkingParameters();
  return ok && !job.abortPending();
}

}  // namespace

std::string withoutExtension(const std::string& path) {
  const auto dot = path.rfind('.');
  return dot == std::string::npos ? path : path.substr(0, dot);
}

JobFiles jobFiles(const EncodeRequest& request, TargetFormat target, const std::string& outputExtension) {
  JobFiles files;
  files.program = request.outputPath.empty() ? "temp" + outputExtension : request.outputPath;
  const std::string stem = withoutExtension(files.program);
  if (request.hasVideo) files.video = stem + (usesMpeg2Syntax(target) ? ".m2v" : ".m1v");
  if (request.hasAudio) files.audio = stem + ".mp2";
  return files;
}

void resetRequestDefaults(EngineState& engine, const platform::CpuFeatures& cpu) {
  JobContext& job = engine.job;
  job.processorClass = processorClassOf(cpu);
  job.videoStreamName.clear();
  job.audioStreamName.clear();
  job.audio2StreamName.clear();
  job.outputExtension = ".mpg";
  engine.request.audioStereo = 1;
  engine.request.frameWidth = 0;
  engine.request.frameHeight = 0;
  job.frameCacheEnabled = true;
  selectPreset(engine, kTargetMpeg1, true);
}

void selectPreset(EngineState& engine, TargetFormat target, bool pal) {
  applyPreset(engine.record, target, pal, engine.request.audioStereo != 0, engine.job.videoStreamName);
}

int32_t runEncodeJob(EngineState& engine, const EncodeRequest& request, const SourceCallbacks& sources,
                     EncodeStages& stages) {
  JobContext& job = engine.job;
  EncodeSettings& p = job.params;
  engine.loadWorkingParameters();
  job.abortRequested = 0;
  job.jobRunning = 0;
  job.sources = sources;

  job.firstFrame = request.firstFrame;
  job.frameCount = request.lastFrame - request.firstFrame + 1;

  if (request.hasVideo) {
    job.horizontal_size = request.frameWidth & ~1;
    job.vertical_size = request.frameHeight & ~1;
    job.videoPresent = 1;
    p.encodeVideo = p.videoWanted;
  } else {
    job.videoPresent = 0;
    p.encodeVideo = 0;
  }
  if (request.hasAudio) {
    job.audioSampleRate = request.audioSampleRate;
    job.audioBitsPerSample = request.audioBitsPerSample;
    job.audioStereo = request.audioStereo;
    p.audio.mode = request.audioStereo ? 0 : 3;
    job.audioPresent = 1;
    p.encodeAudio = p.audioWanted;
  } else {
    job.audioPresent = 0;
    p.encodeAudio = 0;
  }
  const bool bothOrNeither = (p.encodeVideo != 0) == (p.encodeAudio != 0);
  p.multiplexVideo = p.multiplexAudio = bothOrNeither ? 1 : 0;

  nameStreams(job, request);
  if (job.videoPresent || job.audioPresent) adjustParameters(job);

  job.jobSucceeded = 0;
  job.jobSucceeded = runPipeline(engine, stages) ? 1 : 0;

  if (p.multiplexAudio == 0 && p.encodeAudio == 1) platform::moveFileReplacing(job.audioStreamName, job.programFileName);
  if (p.multiplexVideo == 0 && p.encodeVideo == 1) platform::moveFileReplacing(job.videoStreamName, job.programFileName);
  return job.jobSucceeded ? kJobSucceeded : kJobFailed;
}

}  // namespace quorlane
