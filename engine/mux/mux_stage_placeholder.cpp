// Placeholder until the multiplexer lands; removed with it.
#include "engine/mux/mux_stage.h"

namespace quorlane {
bool multiplexStreams(JobContext& job, bool, bool) {
  job.diagnostics().post("The multiplexer is not part of this build.");
  return false;
}
}  // namespace quorlane
