/*
 * Shows a batch's progress from calls made as jobs start, report progress and end, keeping the
 * running jobs in running_ in start order. In Bar style every change clears the block of lines
 * last drawn and draws it again, one line per running job. Any other line goes through print,
 * which clears the block, writes the line where the block was and redraws the block beneath it.
 * Once a flush fails, closed_ stops all further output.
 */
#include "cli/batch_display.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace quorlane::cli {
namespace {

constexpr size_t kNameWidth = 20;
constexpr int kBarWidth = 20;

// The input's file name in a column of its own, cut with a '~' when longer.
std::string nameColumn(const std::string& input) {
  // Only the file name counts; a 25-character name keeps its first 19 characters plus '~', and a
  // shorter one is padded with spaces to 20.
  std::string name = std::filesystem::path(input).filename().string();
  if (name.size() > kNameWidth) name = name.substr(0, kNameWidth - 1) + "~";
  name.resize(kNameWidth, ' ');
  return name;
}

}  // namespace

// Steps back from the '%' over the digits: for "Video: 12%" digits stops at 7 and count is 2, and
// the text before must end in ": " with a stage stageOf accepts; "250%" is clamped to 100.
bool BatchDisplay::parseProgress(const std::string& line, std::string& stage, int32_t& percent) {
  if (line.empty() || line.back() != '%') return false;
  size_t digits = line.size() - 1;
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(line[digits - 1]))) --digits;
  const size_t count = line.size() - 1 - digits;
  if (count == 0 || count > 3) return false;
  if (digits == 0) {
    stage.clear();
  } else {
    stage = ProgressDisplay::stageOf(line);
    if (stage.empty() || line.compare(digits - 2, 2, ": ") != 0) return false;
  }
  percent = std::min(100, std::stoi(line.substr(digits, count)));
  return true;
}

BatchDisplay::Running* BatchDisplay::find(size_t job) {
  const auto at = std::find_if(running_.begin(), running_.end(), [job](const Running& r) { return r.job == job; });
  return at == running_.end() ? nullptr : &*at;
}

void BatchDisplay::started(size_t job, const std::string& input) {
  // A new job starts with no stage and 0 percent, and goes to the bottom of the block.
  running_.push_back({job, input, {}, 0});
  if (style_ == ProgressDisplay::Style::Lines) print(input + ": started");
  if (style_ == ProgressDisplay::Style::Bar) {
    clearBlock();
    drawBlock();
  }
}

void BatchDisplay::progress(size_t job, const std::string& stage, int32_t percent) {
  Running* running = find(job);
  // Unknown jobs and unchanged values are ignored, so a repeated report costs no redraw.
  if (running == nullptr || (running->stage == stage && running->percent == percent)) return;
  running->stage = stage;
  running->percent = percent;
  if (style_ != ProgressDisplay::Style::Bar) return;
  clearBlock();
  drawBlock();
}

void BatchDisplay::message(size_t job, const std::string& line) {
  const Running* running = find(job);
  print((running != nullptr ? running->input + ": " : std::string()) + line);
}

void BatchDisplay::ended(size_t job, const std::string& outcome) {
  const Running* running = find(job);
  if (running == nullptr) return;
  const std::string line = running->input + ": " + outcome;
  // The line is built first because erasing invalidates running; the index is the pointer's
  // distance from the vector's start.
  running_.erase(running_.begin() + (running - running_.data()));
  if (style_ != ProgressDisplay::Style::Quiet) print(line);
}

void BatchDisplay::summary(const std::string& text) {
  if (style_ != ProgressDisplay::Style::Quiet) print(text);
}

void BatchDisplay::print(const std::string& line) {
  if (closed_) return;
  clearBlock();
  std::fputs(line.c_str(), out_);
  std::fputc('\n', out_);
  drawBlock();
}

void BatchDisplay::clearBlock() {
  if (closed_ || drawn_ == 0) return;
  // Moves the cursor up drawn_ rows, back to the line's start, and erases to the end of the
  // screen.
  std::fprintf(out_, "\033[%zuA\r\033[J", drawn_);
  drawn_ = 0;
}

void BatchDisplay::drawBlock() {
  if (closed_) return;
  if (style_ == ProgressDisplay::Style::Bar) {
    for (const Running& running : running_) {
      std::string line =
          nameColumn(running.input) + " " + ProgressDisplay::barText(running.stage, running.percent, kBarWidth);
      // A line that wrapped would take two rows, and the redraw would miss one.
      if (columns_ > 1 && line.size() >= columns_) line.resize(columns_ - 1);
      std::fprintf(out_, "%s\n", line.c_str());
    }
    // drawn_ is only set in Bar style, so clearBlock does nothing in the other styles.
    drawn_ = running_.size();
  }
  flush();
}

void BatchDisplay::flush() {
  if (std::fflush(out_) != 0 || std::ferror(out_) != 0) closed_ = true;
}

}  // namespace quorlane::cli
