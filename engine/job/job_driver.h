#pragma once
#include <cstdint>

#include "engine/job/encode_request.h"
#include "engine/job/encode_settings.h"
#include "engine/job/job_context.h"
#include "platform/cpu_features.h"

namespace quorlane {

inline constexpr int32_t kJobSucceeded = 3;
inline constexpr int32_t kJobFailed = 2;

// The three stages of a job, in the order the driver runs them. Each returns true on success.
class EncodeStages {
 public:
  virtual ~EncodeStages() = default;
  virtual bool encodeVideo(JobContext& job) = 0;
  virtual bool encodeAudio(JobContext& job) = 0;
  virtual bool multiplex(JobContext& job, bool takeVideo, bool takeAudio) = 0;
  // True when encodeAudio may run on a thread of its own beside encodeVideo (the driver then keeps
  // its reports and hands them to the job after the video, in the order the stages run in turn).
  virtual bool audioBesideVideo() const { return false; }
};

// The AVI-to-MPEG state of one engine: the settings record, the request and the job-wide state.
struct EngineState {
  EncodeSettings record;
  EncodeRequest request;
  JobContext job;

  void loadWorkingParameters() { job.params = record; }
  void saveWorkingParameters() { record = job.params; }
};

// Detects the processor, clears the stream names, sets the request to stereo 0x0, enables
// the frame cache and applies the MPEG-1 PAL preset.
void resetRequestDefaults(EngineState& engine, const platform::CpuFeatures& cpu);

// Chooses a preset on the engine's record (the selector the converter exposes).
void selectPreset(EngineState& engine, TargetFormat target, bool pal);

// Runs one job: names the streams, checks the parameters, runs the stages on temporary files in
// the output's folder and, on success only, moves the results to their names (the program stream,
// or the one stream of a single-stream job, to the output path). A failed or stopped job leaves
// no file behind and every existing file as it was. Returns kJobSucceeded (3) or kJobFailed (2).
int32_t runEncodeJob(EngineState& engine, const EncodeRequest& request, const SourceCallbacks& sources,
                     EncodeStages& stages);

// Path up to (not including) the last dot of its file name, or the whole path when the file name
// has no dot (a dot in a folder name does not count).
std::string withoutExtension(const std::string& path);

// The files a job writes: the program stream at the output path ("temp" plus the extension when
// it is empty) and the elementary streams beside it, empty for a stream the request lacks.
struct JobFiles {
  std::string program;
  std::string video;
  std::string audio;
};
JobFiles jobFiles(const EncodeRequest& request, TargetFormat target, const std::string& outputExtension);

}  // namespace quorlane
