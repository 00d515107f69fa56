/*
 * Exercises MediaPlayer against small AVI and WAV files that ffmpeg generates in each test's
 * temporary directory. A RecordingWindow stands in for the host's preview and a ProgressLog
 * collects percent reports. Each test opens a file and starts play with a sink and progress
 * callback, then polls with eventually instead of asserting on timing. The fixture's members are
 * destroyed in reverse order, so the player goes first, before the window and log it may call, and
 * the sound driver setting goes last.
 */
#include "engine/media/media_player.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/media/player_test_support.h"
#include "tests/support/ffmpeg_inputs.h"
#include "tests/video/video_test_support.h"

namespace quorlane::test {
namespace {

using namespace std::chrono_literals;

// These match size=160x120 in video(), so the last shown picture must have exactly these
// dimensions.
constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;

// Starting at -1 lets a test see that videoSize wrote both outputs; a closed player must report 0
// by 0.
std::pair<int32_t, int32_t> sizeOf(const MediaPlayer& player) {
  std::pair<int32_t, int32_t> size{-1, -1};
  player.videoSize(size.first, size.second);
  return size;
}

class Player : public ::testing::Test {
 protected:
  // An ASSERT failing in SetUp ends the test before its body, so no test runs without ffmpeg.
  void SetUp() override { ASSERT_TRUE(haveTool("ffmpeg")) << "ffmpeg makes the inputs"; }

  // testsrc2 pictures at 25 per second with a sine tone, in MPEG-4 and PCM.
  std::string video(double seconds) {
    // std::to_string gives six decimals, e.g. 1.5 becomes "1.500000", so each length gets its own
    // file name such as "video1.500000.avi".
    const std::string length = std::to_string(seconds);
    return makeWithFfmpeg(dir, "video" + length + ".avi",
                          "-f lavfi -i testsrc2=size=160x120:rate=25:duration=" + length +
                              " -f lavfi -i sine=frequency=440:sample_rate=22050:duration=" + length +
                              " -c:v mpeg4 -q:v 1 -c:a pcm_s16le");
  }
  std::string wave(double seconds) {
    const std::string length = std::to_string(seconds);
    return makeWithFfmpeg(dir, "sound" + length + ".wav",
                          "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=" + length + " -c:a pcm_s16le");
  }

  // Declared before the player, so "none" is set when the player opens and is cleared only after
  // the player is gone.
  SoundDriver noSound{"none"};
  TempDir dir;
  // The host's side outlives the player, which may call it until it is closed.
  RecordingWindow window;
  ProgressLog progress;
  MediaPlayer player;
};

TEST_F(Player, OpeningWhatIsNotPlayableLeavesItClosed) {
  const std::string text = dir.file("notes.txt");
  ASSERT_TRUE(writeFileBytes(text, {'n', 'o', 't', 'e', 's'}));
  ASSERT_TRUE(player.open(video(1)));
  EXPECT_TRUE(player.hasVideo());
  // The failing opens run back to back, so the first follows a successful open and the others
  // follow a failed one.
  for (const std::string& path : {std::string(), dir.file("missing.avi"), text}) {
    EXPECT_FALSE(player.open(path)) << path;
    EXPECT_FALSE(player.hasVideo());
    EXPECT_FALSE(player.hasAudio());
    EXPECT_EQ(player.durationMilliseconds(), 0);
    EXPECT_EQ(player.positionMilliseconds(), 0);
    EXPECT_EQ(sizeOf(player), (std::pair<int32_t, int32_t>{0, 0}));
    EXPECT_FALSE(player.play(nullptr, nullptr, 0));
    EXPECT_FALSE(player.pause());
    EXPECT_EQ(player.resume(), 0);
    EXPECT_FALSE(player.seek(100));
    // The sound test accepts -600, so a refusal of -100 here comes from the closed state rather
    // than from the value.
    EXPECT_FALSE(player.setVolume(-100));
    EXPECT_EQ(player.volume(), 0);
    // Stop and close on an already closed player must be harmless, since the loop repeats them.
    player.stop();
    player.close();
  }
}

TEST_F(Player, SoundOnlyHasNoVideoAndLeavesTheWindowAlone) {
  ASSERT_TRUE(player.open(wave(1.5)));
  EXPECT_FALSE(player.hasVideo());
  EXPECT_TRUE(player.hasAudio());  // without a sound device as well
  EXPECT_EQ(player.durationMilliseconds(), 1500);
  EXPECT_EQ(sizeOf(player), (std::pair<int32_t, int32_t>{0, 0}));

  // The sink is passed even though there is no video, so the checks below can show it is never
  // called.
  ASSERT_TRUE(player.play(window.sink(), ProgressLog::record, progress.context()));
  ASSERT_TRUE(eventually([&] { return progress.snapshot().size() >= 2; }));
  EXPECT_GT(player.positionMilliseconds(), 0);
  EXPECT_EQ(window.frames(), 0u);
  // With no video the player never asks the host whether the window is visible.
  EXPECT_EQ(window.visibilityQueries(), 0);
  EXPECT_FALSE(player.toggleFullScreen());
  EXPECT_FALSE(player.fitWindow());

  EXPECT_TRUE(player.setVolume(-600));
  EXPECT_EQ(player.volume(), -600);
  EXPECT_TRUE(player.setVolume(MediaPlayer::kSilentVolume));
  // Out-of-range values are refused and leave the last accepted volume in place.
  EXPECT_FALSE(player.setVolume(-10001));
  EXPECT_FALSE(player.setVolume(1));
  EXPECT_EQ(player.volume(), MediaPlayer::kSilentVolume);
}

TEST_F(Player, PlayingToTheEndReportsHundredAndGoesOnFromTheStart) {
  ASSERT_TRUE(player.open(video(2)));
  EXPECT_EQ(player.durationMilliseconds(), 2000);
  ASSERT_TRUE(player.play(window.sink(), ProgressLog::record, progress.context()));
  EXPECT_TRUE(player.current());

  // Wait for the end and for two reports after it.
  const auto afterEnd = [&] {
    const std::vector<int32_t> values = progress.snapshot();
    const auto end = std::find(values.begin(), values.end(), 100);
    // The 100 plus at least two reports after it, so end + 1 and end + 2 below stay inside the
    // vector.
    return end != values.end() && values.end() - end >= 3;
  };
  ASSERT_TRUE(eventually(afterEnd));
  const std::vector<int32_t> values = progress.snapshot();
  const auto end = std::find(values.begin(), values.end(), 100);
  // A report before the end keeps end - 1 valid for the comparison below.
  ASSERT_NE(end, values.begin()) << "reports come before the end";
  EXPECT_TRUE(std::is_sorted(values.begin(), end));
  for (auto value = values.begin(); value != end; ++value) EXPECT_LE(*value, 99);
  // After the end, playback runs from the beginning again: the reports start again below where they
  // were before the end, and rise.
  EXPECT_LT(*(end + 1), *(end - 1));
  EXPECT_LE(*(end + 1), *(end + 2));

  int32_t width = 0;
  int32_t height = 0;
  const std::vector<uint8_t> picture = window.lastPicture(width, height);
  // Two seconds at 25 per second is 50 pictures; at least 10 leaves room for pictures the player
  // drops.
  EXPECT_GE(window.frames(), 10u);
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
}

TEST_F(Player, SeekingWhilePausedShowsThePictureThere) {
  const std::string path = video(2);
  ASSERT_TRUE(player.open(path));
  ASSERT_TRUE(player.play(window.sink(), nullptr, 0));
  ASSERT_TRUE(eventually([&] { return window.frames() >= 2; }));
  ASSERT_TRUE(player.pause());

  // Picture 30 starts at 1.2 s.
  const size_t before = window.frames();
  ASSERT_TRUE(player.seek(1200));
  // Seeking while paused shows exactly one picture, and does so before seek returns.
  EXPECT_EQ(window.frames(), before + 1);
  EXPECT_EQ(player.positionMilliseconds(), 1200);

  const std::string reference = dir.file("reference.rgb");
  // ffmpeg decodes frame 30 (n counts from zero) as bgr0, 4 bytes per pixel, the same layout
  // lastPicture returns; the comma is escaped for the filter parser.
  ASSERT_EQ(runFfmpeg("-i " + shellQuote(path) + " -vf " + shellQuote("select=eq(n\\,30)") +
                      " -frames:v 1 -f rawvideo -pix_fmt bgr0 " + shellQuote(reference))
                .exitCode,
            0);
  const std::vector<uint8_t> expected = readFileBytes(reference);
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> shown = window.lastPicture(width, height);
  ASSERT_EQ(shown.size(), expected.size());
  // Byte 3 of every pixel is the unused byte of bgr0, so copying it from the reference keeps it
  // out of the PSNR.
  for (size_t i = 3; i < shown.size(); i += 4) shown[i] = expected[i];  // the unused byte
  EXPECT_GE(psnr(shown.data(), expected.data(), shown.size()), 40.0);

  // Still held: nothing more is shown and the position stays.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(window.frames(), before + 1);
  EXPECT_EQ(player.positionMilliseconds(), 1200);
}

TEST_F(Player, PauseHoldsResumeGoesOnStopReturnsToTheStart) {
  ASSERT_TRUE(player.open(video(3)));
  ASSERT_TRUE(player.play(nullptr, ProgressLog::record, progress.context()));
  ASSERT_TRUE(eventually([&] { return player.positionMilliseconds() >= 300; }));
  ASSERT_TRUE(player.pause());
  const int32_t held = player.positionMilliseconds();
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(player.positionMilliseconds(), held);

  // resume also returns 0 on a closed player, so only the position moving past held shows playback
  // went on.
  EXPECT_EQ(player.resume(), 0);
  ASSERT_TRUE(eventually([&] { return player.positionMilliseconds() > held; }));

  player.stop();
  EXPECT_FALSE(player.current());
  EXPECT_EQ(player.positionMilliseconds(), 0);
  const size_t reports = progress.snapshot().size();
  // No new report across two timer periods shows that stop also halted the progress reports.
  std::this_thread::sleep_for(ProgressTimer::kPeriod * 2);
  EXPECT_EQ(progress.snapshot().size(), reports);
  EXPECT_EQ(player.positionMilliseconds(), 0);
}

TEST_F(Player, AnotherPlayerTakesTheTimerOver) {
  const std::string path = video(1.5);
  ProgressLog& first = progress;
  ProgressLog second;
  MediaPlayer other;
  ASSERT_TRUE(player.open(path));
  ASSERT_TRUE(other.open(path));
  ASSERT_TRUE(player.play(nullptr, ProgressLog::record, first.context()));
  ASSERT_TRUE(eventually([&] { return !first.snapshot().empty(); }));
  ASSERT_TRUE(other.play(nullptr, ProgressLog::record, second.context()));
  EXPECT_TRUE(other.current());
  EXPECT_FALSE(player.current());
  ASSERT_TRUE(eventually([&] { return second.snapshot().size() >= 1; }));
  // Count once the second player has reported; a tick already under way may still add one report
  // to the first.
  const size_t firstSeen = first.snapshot().size();
  ASSERT_TRUE(eventually([&] { return second.snapshot().size() >= 3; }));
  EXPECT_LE(first.snapshot().size(), firstSeen + 1);
  // The player that was current plays on without reports, and waits at the end.
  ASSERT_TRUE(eventually([&] { return player.positionMilliseconds() == player.durationMilliseconds(); }));

  // Played again, it reports the end it had reached and starts from the beginning.
  const size_t before = first.snapshot().size();
  // Playing the finished player makes it current again and takes the reports back from the other.
  ASSERT_TRUE(player.play(nullptr, ProgressLog::record, first.context()));
  EXPECT_FALSE(other.current());
  ASSERT_TRUE(eventually([&] { return first.snapshot().size() >= before + 2; }));
  const std::vector<int32_t> values = first.snapshot();
  // The first report is the 100 it had reached, and the next one is lower because playback
  // restarted.
  EXPECT_EQ(values[before], 100);
  EXPECT_LT(values[before + 1], 100);
}

// Records the host requests the player makes; the context is the address of this object.
struct HostRequests {
  std::vector<int> fullScreen;
  int fits = 0;
  static void setFullScreen(intptr_t context, uint8_t on) {
    reinterpret_cast<HostRequests*>(context)->fullScreen.push_back(on);
  }
  static void fitToWindow(intptr_t context) { ++reinterpret_cast<HostRequests*>(context)->fits; }
};

TEST_F(Player, FullScreenAndFitAreAskedOfTheHost) {
  ASSERT_TRUE(player.open(video(1)));
  // A host that offers nothing: the requests answer false.
  EXPECT_FALSE(player.toggleFullScreen());
  // A message the player does not take is answered with 0.
  EXPECT_EQ(player.notifyOwnerMessage(window.sink(), 0x0005 /* a size message */, 0, 0), 0);

  HostRequests host;
  // size comes first so the player can tell which request callbacks the host's structure includes.
  QuorlanePlayerWindow requests{sizeof(QuorlanePlayerWindow), reinterpret_cast<intptr_t>(&host),
                                HostRequests::setFullScreen, HostRequests::fitToWindow};
  EXPECT_EQ(player.notifyOwnerMessage(window.sink(), QUORLANE_PLAYER_MESSAGE_WINDOW, 0,
                                      reinterpret_cast<intptr_t>(&requests)),
            1);
  EXPECT_FALSE(player.fitWindow());  // no window yet
  ASSERT_TRUE(player.play(window.sink(), nullptr, 0));
  EXPECT_TRUE(player.fitWindow());
  EXPECT_TRUE(player.toggleFullScreen());
  EXPECT_TRUE(player.toggleFullScreen());
  EXPECT_TRUE(player.toggleFullScreen());
  // Three toggles give 1, 0, 1; the final 0 comes from close.
  player.close();  // leaves full screen
  EXPECT_EQ(host.fullScreen, (std::vector<int>{1, 0, 1, 0}));
  EXPECT_EQ(host.fits, 1);

  // An older host's shorter structure: the missing request is absent.
  requests.size = offsetof(QuorlanePlayerWindow, fitToWindow);
  player.notifyOwnerMessage(window.sink(), QUORLANE_PLAYER_MESSAGE_WINDOW, 0, reinterpret_cast<intptr_t>(&requests));
  // The host's registration outlives close, since the reopened player still asks for full screen.
  ASSERT_TRUE(player.open(video(1)));
  ASSERT_TRUE(player.play(window.sink(), nullptr, 0));
  EXPECT_FALSE(player.fitWindow());
  EXPECT_TRUE(player.toggleFullScreen());
  EXPECT_EQ(host.fits, 1);

  // Withdrawn.
  player.notifyOwnerMessage(window.sink(), QUORLANE_PLAYER_MESSAGE_WINDOW, 0, 0);
  EXPECT_FALSE(player.toggleFullScreen());
}

// On Linux, /proc/self/task holds one entry per thread of this process.
size_t threadsOfProcess() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

TEST_F(Player, NoThreadOutlivesCloseOrThePlayer) {
  const std::string path = video(1);
  const size_t alone = threadsOfProcess();
  ASSERT_TRUE(player.open(path));
  ASSERT_TRUE(player.play(nullptr, ProgressLog::record, progress.context()));
  // Playing starts at least one thread of the player's own.
  EXPECT_GT(threadsOfProcess(), alone);
  ASSERT_TRUE(eventually([&] { return !progress.snapshot().empty(); }));
  player.close();
  // Equal right after close, so close has ended its threads before returning.
  EXPECT_EQ(threadsOfProcess(), alone);
  {
    // A paused player that is destroyed without close must also end its threads.
    MediaPlayer playing;
    ASSERT_TRUE(playing.open(path));
    ASSERT_TRUE(playing.play(nullptr, ProgressLog::record, progress.context()));
    ASSERT_TRUE(playing.pause());
  }
  EXPECT_EQ(threadsOfProcess(), alone);
}

}  // namespace
}  // namespace quorlane::test
