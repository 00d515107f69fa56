#include "engine/video/video_stage.h"

#include <memory>
#include <new>

#include "engine/video/encoder.h"

namespace quorlane {

bool encodeVideoStream(JobContext& job, const VideoEncoderOptions& options) {
  std::unique_ptr<VideoEncoder> encoder(new (std::nothrow) VideoEncoder(job, options));
  if (!encoder) {
    job.diagnostics().post("Cannot allocate memory for the video encoder.");
    return false;
  }
  return encoder->encode();
}

}  // namespace quorlane
