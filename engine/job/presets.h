#pragma once
#include <string>

#include "engine/job/encode_settings.h"

namespace quorlane {

// Runs the preset of a target (0..4) in its PAL or NTSC variant on the settings record.
// Stores the target first; a target outside 0..4 changes nothing else. The audio mode follows
// the request's stereo flag; the video stream name gets its extension fixed for the syntax.
void applyPreset(EncodeSettings& record, TargetFormat target, bool pal, bool requestStereo,
                 std::string& videoStreamName);

// f_code of a horizontal or vertical search range in pels, under the record's level and syntax.
int32_t horizontalFCode(const VideoSettings& video, int32_t range);
int32_t verticalFCode(const VideoSettings& video, int32_t range);

// Fills motionRows from horizontalMotion, verticalMotion and anchorDistance.
void deriveMotionRows(VideoSettings& video);

// ".m1v" <-> ".m2v" after the last dot, to match the target's syntax (case-sensitive).
void fixStreamExtension(std::string& videoStreamName, TargetFormat target);

}  // namespace quorlane
