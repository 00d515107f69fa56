#include "engine/job/job_driver.h"

#include <optional>
#include <string>

#include "engine/job/audio_beside_video.h"
#include "engine/job/parameter_checks.h"
#include "engine/job/presets.h"
#include "engine/job/staged_files.h"

namespace quorlane {
namespace {

constexpr const char* kProgramSuffix = ".mpg";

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

// The extension of a derived stream name (".m2v"), the suffix of its temporary file.
std::string extensionOf(const std::string& name) { return name.substr(withoutExtension(name).size()); }

// Temporary files in the output's folder for what the stages write: the program stream when the
// job multiplexes, each stream it encodes.
std::optional<StagedFiles> stageFiles(const JobContext& job) {
  const EncodeSettings& p = job.params;
  const bool program = p.multiplexVideo || p.multiplexAudio;
  return StagedFiles::create(job.programFileName, program ? kProgramSuffix : "",
                             p.encodeVideo ? extensionOf(job.videoStreamName) : "",
                             p.encodeAudio ? extensionOf(job.audioStreamName) : "", job.diagnostics());
}

// Points the stages at the temporary files; what is only read keeps its name.
void useStagedNames(JobContext& job, const StagedFiles& staged) {
  if (!staged.program().empty()) job.programFileName = staged.program();
  if (!staged.video().empty()) job.videoStreamName = staged.video();
  if (!staged.audio().empty()) job.audioStreamName = staged.audio();
}

// After success: the program stream, or the one stream of a single-stream job, takes the output
// name; a stream the settings keep takes its own name. False when a move failed.
bool publishResults(const JobContext& job, StagedFiles& staged) {
  const EncodeSettings& p = job.params;
  const DiagnosticSink& sink = job.diagnostics();
  if (p.multiplexVideo || p.multiplexAudio) {
    if (p.encodeVideo && p.keepVideoStream && !staged.publishVideo(job.videoStreamName, sink)) return false;
    if (p.encodeAudio && p.keepAudioStream && !staged.publishAudio(job.audioStreamName, sink)) return false;
    return staged.publishProgram(job.programFileName, sink);
  }
  if (p.encodeAudio) return staged.publishAudio(job.programFileName, sink);
  if (p.encodeVideo) return staged.publishVideo(job.programFileName, sink);
  return true;
}

// Runs the stages on temporary files and publishes the results when all went well. Whatever is
// not published is removed: a failed or stopped job leaves no file behind and changes none.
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

  std::optional<StagedFiles> staged = stageFiles(job);
  if (!staged) return false;
  const JobFiles finalNames{job.programFileName, job.videoStreamName, job.audioStreamName};
  useStagedNames(job, *staged);

  job.jobRunning = 1;
  bool ok = true;
  std::optional<AudioBesideVideo> audio;
  if (p.encodeVideo && p.encodeAudio && stages.audioBesideVideo() && job.sources.frames && job.sources.samples)
    audio.emplace(job, stages);
  if (p.encodeVideo) ok = stages.encodeVideo(job);
  const std::optional<bool> audioDone = audio ? audio->finish(ok) : std::nullopt;
  audio.reset();
  if (ok && !job.abortPending() && p.encodeAudio) ok = audioDone ? *audioDone : stages.encodeAudio(job);
  if (ok && !job.abortPending() && (p.multiplexVideo || p.multiplexAudio))
    ok = stages.multiplex(job, p.multiplexVideo != 0, p.multiplexAudio != 0);
  job.jobRunning = 0;
  engine.loadWorkingParameters();

  job.programFileName = finalNames.program;
  job.videoStreamName = finalNames.video;
  job.audioStreamName = finalNames.audio;
  return ok && !job.abortPending() && publishResults(job, *staged);
}

}  // namespace

std::string withoutExtension(const std::string& path) {
  const auto dot = path.rfind('.');
  const auto slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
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
  return job.jobSucceeded ? kJobSucceeded : kJobFailed;
}

}  // namespace quorlane
