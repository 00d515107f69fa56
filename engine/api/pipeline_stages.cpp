#include "engine/api/pipeline_stages.h"

#include "engine/audio/audio_stage.h"
#include "engine/mux/mux_stage.h"
#include "engine/video/video_stage.h"
#include "engine/video/worker_pool.h"

namespace quorlane {

bool PipelineStages::encodeVideo(JobContext& job) { return encodeVideoStream(job); }
bool PipelineStages::encodeAudio(JobContext& job) { return encodeAudioStream(job); }
bool PipelineStages::multiplex(JobContext& job, bool takeVideo, bool takeAudio) {
  return multiplexStreams(job, takeVideo, takeAudio);
}
bool PipelineStages::audioBesideVideo() const { return WorkerPool::coreCount() > 1; }

}  // namespace quorlane
