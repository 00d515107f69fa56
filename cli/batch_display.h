#pragma once
// The progress of a batch on a stream. On a terminal a block of lines, one per running job (its file
// name, stage, bar and percentage), redrawn in place, with the jobs' own messages and the line of
// each ended job printed above it; otherwise one plain line when a job starts and one when it ends;
// when quiet neither (the jobs' messages still come). Once a write fails nothing more is written.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/progress_display.h"

namespace quorlane::cli {

class BatchDisplay {
 public:
  // columns: the terminal's width, which the block's lines keep within (0: unknown).
  BatchDisplay(std::FILE* out, ProgressDisplay::Style style, size_t columns = 0)
      : out_(out), style_(style), columns_(columns) {}

  void started(size_t job, const std::string& input);
  void progress(size_t job, const std::string& stage, int32_t percent);
  // A line the job wrote that is not its progress: shown with the job's input in front.
  void message(size_t job, const std::string& line);
  // The job's last line ("done", "failed (exit 1)").
  void ended(size_t job, const std::string& outcome);
  // A last line of the whole batch.
  void summary(const std::string& text);

  // The progress a job's plain progress line ("Video: 12%", "40%") gives: false for any other line.
  static bool parseProgress(const std::string& line, std::string& stage, int32_t& percent);

 private:
  struct Running {
    size_t job;
    std::string input;
    std::string stage;
    int32_t percent = 0;
  };

  Running* find(size_t job);
  // Prints a line above the block.
  void print(const std::string& line);
  void clearBlock();
  void drawBlock();
  void flush();

  std::FILE* out_;
  ProgressDisplay::Style style_;
  size_t columns_;
  std::vector<Running> running_;
  size_t drawn_ = 0;  // lines of the block on the terminal
  bool closed_ = false;
};

}  // namespace quorlane::cli
