#include "engine/job/job_context.h"

namespace quorlane {

void copyJobSettings(const JobContext& from, JobContext& to) {
  to.params = from.params;
  to.programFileName = from.programFileName;
  to.videoStreamName = from.videoStreamName;
  to.audioStreamName = from.audioStreamName;
  to.audio2StreamName = from.audio2StreamName;
  to.outputExtension = from.outputExtension;
  to.videoPresent = from.videoPresent;
  to.audioPresent = from.audioPresent;
  to.horizontal_size = from.horizontal_size;
  to.vertical_size = from.vertical_size;
  to.firstFrame = from.firstFrame;
  to.frameCount = from.frameCount;
  to.audioSampleRate = from.audioSampleRate;
  to.audioBitsPerSample = from.audioBitsPerSample;
  to.audioStereo = from.audioStereo;
  to.sources = from.sources;
  to.options = from.options;
  to.processorClass = from.processorClass;
  to.frameCacheEnabled = from.frameCacheEnabled;
}

}  // namespace quorlane
