#pragma once
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace quorlane::cli {

// Shows a job's progress on a stream: a bar with the stage name and percentage on a terminal,
// one plain line per change otherwise, nothing when quiet. The stage name comes from the
// engine's status texts ("Video: 12% - ..."). Once a write fails (the reader of a pipe has
// gone) the display writes nothing more; the job goes on.
class ProgressDisplay {
 public:
  enum class Style { Bar, Lines, Quiet };
  ProgressDisplay(std::FILE* out, Style style) : out_(out), style_(style) {}
  // Quiet, a bar when stderr is a terminal, plain lines otherwise.
  static Style styleForStderr(bool quiet);

  // A diagnostic text of the engine: remembered as the stage name when it is a status text, and
  // printed when echo is set.
  void message(const char* text, bool echo);
  void progress(int32_t percent);
  // Ends the bar's line.
  void finish();

  // The stage named by a status text ("Name: NN%..."), or empty.
  static std::string stageOf(const std::string& text);
  // The bar's text: the stage in a column of its own, the bar of barWidth marks, the percentage.
  static std::string barText(const std::string& stage, int32_t percent, int barWidth);

 private:
  void clearBar();
  void drawBar();
  void flush();

  std::FILE* out_;
  Style style_;
  std::mutex mutex_;
  std::string stage_;
  int32_t percent_ = -1;
  std::string shownStage_;
  int32_t shownPercent_ = -1;
  bool barDrawn_ = false;
  bool closed_ = false;
};

}  // namespace quorlane::cli
