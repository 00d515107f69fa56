#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "engine/job/job_driver.h"
#include "engine/job/presets.h"
#include "tests/job/job_request.h"
#include "tests/support/test_support.h"

namespace quorlane {
namespace {

namespace fs = std::filesystem;

void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Stages that write small files and record what the driver asked of them.
class RecordingStages : public EncodeStages {
 public:
  std::vector<std::string> calls;
  bool videoResult = true;
  bool audioResult = true;
  bool muxResult = true;
  std::function<void(JobContext&)> duringVideo = [](JobContext&) {};
  std::function<void(JobContext&)> duringAudio = [](JobContext&) {};
  EncodeSettings paramsSeenByVideo;

  bool encodeVideo(JobContext& job) override {
    calls.push_back("video");
    paramsSeenByVideo = job.params;
    job.params.video.gopSize = 99;  // a stage's own change must not outlive the job
    writeText(job.videoStreamName, "video");
    duringVideo(job);
    return videoResult && !job.abortPending();
  }
  bool encodeAudio(JobContext& job) override {
    calls.push_back("audio");
    writeText(job.audioStreamName, "audio");
    duringAudio(job);
    return audioResult && !job.abortPending();
  }
  bool multiplex(JobContext& job, bool takeVideo, bool takeAudio) override {
    calls.push_back(std::string("mux") + (takeVideo ? "V" : "") + (takeAudio ? "A" : ""));
    writeText(job.programFileName, "program");
    return muxResult;
  }
};

class JobDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetRequestDefaults(engine, platform::CpuFeatures{});
    request = test::pictureAndSoundRequest(dir.file("movie.mpg"));
  }
  int32_t run() { return runEncodeJob(engine, request, SourceCallbacks{}, stages); }
  std::vector<std::string> filesInDir() const { return test::fileNamesIn(dir.path()); }

  test::TempDir dir;
  EngineState engine;
  EncodeRequest request;
  RecordingStages stages;
};

TEST_F(JobDriverTest, VideoAndAudioGiveOneProgramStream) {
  EXPECT_EQ(run(), kJobSucceeded);
  EXPECT_EQ(stages.calls, (std::vector<std::string>{"video", "audio", "muxVA"}));
  EXPECT_EQ(filesInDir(), std::vector<std::string>{"movie.mpg"});
  EXPECT_EQ(engine.job.videoStreamName, dir.file("movie.m1v"));
  EXPECT_EQ(engine.job.audioStreamName, dir.file("movie.mp2"));
  EXPECT_EQ(engine.job.frameCount, 25);
  EXPECT_EQ(engine.job.params.video.gopSize, 15) << "working parameters are reloaded after the stages";
}

TEST_F(JobDriverTest, KeepFlagsLeaveElementaryStreams) {
  engine.record.keepVideoStream = 1;
  EXPECT_EQ(run(), kJobSucceeded);
  EXPECT_EQ(filesInDir(), (std::vector<std::string>{"movie.m1v", "movie.mpg"}));
}

TEST_F(JobDriverTest, SingleStreamIsMovedToOutput) {
  struct Case {
    int32_t hasVideo, hasAudio;
    const char* content;
    std::vector<std::string> calls;
  };
  const Case cases[] = {{1, 0, "video", {"video"}}, {0, 1, "audio", {"audio"}}};
  for (const Case& c : cases) {
    test::TempDir folder;
    RecordingStages recording;
    request.hasVideo = c.hasVideo;
    request.hasAudio = c.hasAudio;
    request.outputPath = folder.file("single.mpg");
    EXPECT_EQ(runEncodeJob(engine, request, SourceCallbacks{}, recording), kJobSucceeded);
    EXPECT_EQ(recording.calls, c.calls);
    EXPECT_EQ(test::fileNamesIn(folder.path()), std::vector<std::string>{"single.mpg"});
    EXPECT_EQ(test::readFileBytes(folder.file("single.mpg")).size(), std::string(c.content).size());
  }
}

TEST_F(JobDriverTest, EmptyOutputPathWritesTempMpgInWorkingFolder) {
  const auto previous = fs::current_path();
  fs::current_path(dir.path());
  request.outputPath.clear();
  const int32_t result = run();
  fs::current_path(previous);
  EXPECT_EQ(result, kJobSucceeded);
  EXPECT_EQ(filesInDir(), std::vector<std::string>{"temp.mpg"});
}

TEST_F(JobDriverTest, StreamNamesCutAtTheLastDotOfTheFileName) {
  struct Case {
    std::string output;
    TargetFormat target;
    std::string video, audio;
  };
  const Case cases[] = {
      {"/x/movie", kTargetMpeg1, "/x/movie.m1v", "/x/movie.mp2"},
      {"/x/movie", kTargetDvd, "/x/movie.m2v", "/x/movie.mp2"},
      {"/x/my.folder/movie", kTargetMpeg2, "/x/my.folder/movie.m2v", "/x/my.folder/movie.mp2"},
      {"my.folder/movie", kTargetDvd, "my.folder/movie.m2v", "my.folder/movie.mp2"},
      {"/x/a.b.mpg", kTargetVideoCd, "/x/a.b.m1v", "/x/a.b.mp2"},
  };
  for (const Case& c : cases) {
    selectPreset(engine, c.target, true);
    request.outputPath = c.output;
    stages.videoResult = false;  // stop before anything is written to those folders
    run();
    EXPECT_EQ(engine.job.videoStreamName, c.video);
    EXPECT_EQ(engine.job.audioStreamName, c.audio);
  }
}

TEST_F(JobDriverTest, ConstrainedParametersOfVideoCd) {
  selectPreset(engine, kTargetVideoCd, false);
  request.frameWidth = 352;
  request.frameHeight = 240;
  EXPECT_EQ(run(), kJobSucceeded);

  test::TempDir other;
  RecordingStages recording;
  request.frameWidth = 640;
  request.frameHeight = 480;
  request.outputPath = other.file("big.mpg");
  EXPECT_EQ(runEncodeJob(engine, request, SourceCallbacks{}, recording), kJobFailed);
  EXPECT_TRUE(recording.calls.empty());
  EXPECT_TRUE(fs::is_empty(other.path()));
}

TEST_F(JobDriverTest, LevelAndFrameRateFollowTheCodedSize) {
  struct Case {
    int32_t width, height, frameRateCode;
    int32_t level, codeAfter;
  };
  const Case cases[] = {
      {1280, 720, 3, 6, 3},   // above Main: High-1440
      {1920, 1080, 7, 4, 5},  // High, and 59.94/50 Hz exceed its sample rate
      {720, 576, 3, 8, 3},
      {720, 576, 5, 8, 3},    // Main level allows 720x576 only up to 25 Hz
      {320, 240, 5, 8, 5},
  };
  for (const Case& c : cases) {
    selectPreset(engine, kTargetMpeg2, true);
    engine.record.video.frame_rate_code = c.frameRateCode;
    engine.record.video.frameRate = frameRateOfCode(c.frameRateCode);
    request.frameWidth = c.width;
    request.frameHeight = c.height;
    stages.calls.clear();
    run();
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    ASSERT_FALSE(stages.calls.empty());
    EXPECT_EQ(stages.paramsSeenByVideo.video.level, c.level);
    EXPECT_EQ(stages.paramsSeenByVideo.video.frame_rate_code, c.codeAfter);
    EXPECT_DOUBLE_EQ(stages.paramsSeenByVideo.video.frameRate, frameRateOfCode(c.codeAfter));
  }
}

TEST_F(JobDriverTest, OddSourceSizeIsCodedOneSmaller) {
  request.frameWidth = 321;
  request.frameHeight = 241;
  run();
  EXPECT_EQ(engine.job.horizontal_size, 320);
  EXPECT_EQ(engine.job.vertical_size, 240);
}

TEST_F(JobDriverTest, MonoAudioLowersBitRateAndModes) {
  request.audioStereo = 0;
  run();
  EXPECT_EQ(engine.job.params.audio.mode, 3);
  EXPECT_EQ(engine.job.params.audio.bitrateIndex, 10);
}

TEST_F(JobDriverTest, OutOfRangeSettingsFailBeforeAnythingIsWritten) {
  const std::vector<std::pair<const char*, std::function<void(EncodeSettings&)>>> breakers = {
      {"gop 33", [](EncodeSettings& s) { s.video.gopSize = 33; }},
      {"gop not a multiple of M", [](EncodeSettings& s) { s.video.gopSize = 14; }},
      {"bit rate 0", [](EncodeSettings& s) { s.video.bitRate = 0; }},
      {"matrix 3", [](EncodeSettings& s) { s.video.matrix_coefficients = 3; }},
      {"vbv 1024 in MPEG-1", [](EncodeSettings& s) { s.video.vbv_buffer_size = 1024; }},
      {"range beyond f_code", [](EncodeSettings& s) { s.video.motionRows[0].forwardSearchX = 16; }},
      {"alternate scan in MPEG-1", [](EncodeSettings& s) { s.video.alternate_scan[2] = 1; }},
      {"field pictures, progressive", [](EncodeSettings& s) { s.video.fieldPictures = 1; }},
      {"audio layer 3", [](EncodeSettings& s) { s.audio.layer = 3; }},
      {"emphasis 2", [](EncodeSettings& s) { s.audio.emphasis = 2; }},
  };
  for (const auto& [name, breakSettings] : breakers) {
    test::TempDir folder;
    RecordingStages recording;
    resetRequestDefaults(engine, platform::CpuFeatures{});
    breakSettings(engine.record);
    request.outputPath = folder.file("out.mpg");
    EXPECT_EQ(runEncodeJob(engine, request, SourceCallbacks{}, recording), kJobFailed) << name;
    EXPECT_TRUE(recording.calls.empty()) << name;
    EXPECT_TRUE(fs::is_empty(folder.path())) << name;
  }
}

TEST_F(JobDriverTest, Mpeg2ProfileAndLevelChecks) {
  const std::vector<std::pair<const char*, std::function<void(EncodeSettings&)>>> breakers = {
      {"profile 2", [](EncodeSettings& s) { s.video.profile = 2; }},
      {"level 5", [](EncodeSettings& s) { s.video.level = 5; }},
      {"simple with B pictures", [](EncodeSettings& s) { s.video.profile = 5; }},
      {"bit rate over Main", [](EncodeSettings& s) { s.video.bitRate = 15000001; }},
      {"vbv over Main", [](EncodeSettings& s) { s.video.vbv_buffer_size = 113; }},
      {"intra dc 3 in Main", [](EncodeSettings& s) { s.video.intra_dc_precision = 3; }},
      {"constrained flag", [](EncodeSettings& s) { s.video.constrained_parameters_flag = 1; }},
  };
  for (const auto& [name, breakSettings] : breakers) {
    RecordingStages recording;
    selectPreset(engine, kTargetDvd, true);
    breakSettings(engine.record);
    EXPECT_EQ(runEncodeJob(engine, request, SourceCallbacks{}, recording), kJobFailed) << name;
    EXPECT_TRUE(recording.calls.empty()) << name;
  }
}

// The stages write temporary files in the output's folder; the user's files named like the
// streams are never opened, and the old output is replaced whole by the new one.
TEST_F(JobDriverTest, StagesWriteTemporaryFilesBesideTheOutput) {
  for (const char* name : {"movie.m1v", "movie.mp2", "movie.mpg"}) writeText(dir.file(name), "mine");
  std::string videoWritten;
  stages.duringVideo = [&](JobContext& job) { videoWritten = job.videoStreamName; };
  EXPECT_EQ(run(), kJobSucceeded);
  EXPECT_EQ(fs::path(videoWritten).parent_path(), dir.path());
  EXPECT_EQ(fs::path(videoWritten).filename().string().rfind(".movie.mpg.", 0), 0u) << videoWritten;
  EXPECT_EQ(fs::path(videoWritten).extension(), ".m1v");
  EXPECT_EQ(filesInDir(), (std::vector<std::string>{"movie.m1v", "movie.mp2", "movie.mpg"}));
  EXPECT_EQ(test::readFileBytes(dir.file("movie.m1v")).size(), 4u);
  EXPECT_EQ(test::readFileBytes(dir.file("movie.mp2")).size(), 4u);
  EXPECT_EQ(test::readFileBytes(dir.file("movie.mpg")).size(), std::string("program").size());
}

// A job that fails at any stage, is stopped, or cannot move its result into place leaves no file
// behind and the old output as it was.
TEST_F(JobDriverTest, FailedOrStoppedJobLeavesNothingBehind) {
  struct Case {
    const char* name;
    std::function<void(RecordingStages&, EncodeRequest&, const test::TempDir&)> arrange;
  };
  const Case cases[] = {
      {"video fails", [](RecordingStages& s, EncodeRequest&, const test::TempDir&) { s.videoResult = false; }},
      {"audio fails", [](RecordingStages& s, EncodeRequest&, const test::TempDir&) { s.audioResult = false; }},
      {"multiplex fails", [](RecordingStages& s, EncodeRequest&, const test::TempDir&) { s.muxResult = false; }},
      {"stopped", [](RecordingStages& s, EncodeRequest&,
                     const test::TempDir&) { s.duringAudio = [](JobContext& job) { job.requestAbort(); }; }},
      {"single stream fails",
       [](RecordingStages& s, EncodeRequest& r, const test::TempDir&) {
         r.hasAudio = 0;
         s.videoResult = false;
       }},
      {"output is a folder",
       [](RecordingStages&, EncodeRequest& r, const test::TempDir& d) {
         fs::create_directory(d.file("movie.mpg"));
         writeText(d.file("movie.mpg/inside"), "mine");
         r.outputPath = d.file("movie.mpg");
       }},
  };
  for (const Case& c : cases) {
    test::TempDir folder;
    RecordingStages recording;
    EncodeRequest job = request;
    job.outputPath = folder.file("movie.mpg");
    c.arrange(recording, job, folder);
    if (!fs::exists(job.outputPath)) writeText(job.outputPath, "old output");
    const auto before = test::fileNamesIn(folder.path());
    EXPECT_EQ(runEncodeJob(engine, job, SourceCallbacks{}, recording), kJobFailed) << c.name;
    EXPECT_EQ(test::fileNamesIn(folder.path()), before) << c.name;
    if (fs::is_regular_file(job.outputPath)) {
      EXPECT_EQ(test::readFileBytes(job.outputPath).size(), 10u) << c.name;
    }
  }
}

// Without a folder to write in the job fails before any stage runs.
TEST_F(JobDriverTest, MissingOutputFolderFailsBeforeTheStages) {
  request.outputPath = dir.file("missing/movie.mpg");
  EXPECT_EQ(run(), kJobFailed);
  EXPECT_TRUE(stages.calls.empty());
  EXPECT_TRUE(filesInDir().empty());
}

struct ProgressLog {
  std::vector<int32_t> values;
  int32_t stopAt = -1000;
};

uint8_t recordProgress(int32_t percent, intptr_t context) {
  auto* log = reinterpret_cast<ProgressLog*>(context);
  log->values.push_back(percent);
  return percent == log->stopAt ? 0 : 1;
}

TEST_F(JobDriverTest, ProgressIsForwardedExceptHundredAndStopsOnZero) {
  ProgressLog log;
  log.stopAt = 50;
  engine.job.progressCallback = recordProgress;
  engine.job.progressContext = reinterpret_cast<intptr_t>(&log);
  stages.duringVideo = [](JobContext& job) {
    for (int32_t percent : {0, 99, 100, -1, 50, 60}) job.reportProgress(percent);
  };
  EXPECT_EQ(run(), kJobFailed);
  EXPECT_EQ(log.values, (std::vector<int32_t>{0, 99, -1, 50, 60}));
  EXPECT_EQ(stages.calls, std::vector<std::string>{"video"});
}

TEST_F(JobDriverTest, AbortOutsideAJobIsIgnored) {
  engine.job.requestAbort();
  EXPECT_EQ(engine.job.abortRequested.load(), 0);
  EXPECT_EQ(run(), kJobSucceeded);
}

}  // namespace
}  // namespace quorlane
