#include "cli/progress_display.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace quorlane::cli {
namespace {

constexpr int kBarWidth = 30;
constexpr size_t kStageWidth = 22;

}  // namespace

ProgressDisplay::Style ProgressDisplay::styleForStderr(bool quiet) {
  if (quiet) return Style::Quiet;
  return ::isatty(STDERR_FILENO) != 0 ? Style::Bar : Style::Lines;
}

std::string ProgressDisplay::stageOf(const std::string& text) {
  const size_t colon = text.find(": ");
  if (colon == std::string::npos || colon == 0) return {};
  size_t digits = colon + 2;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  if (digits == colon + 2 || digits >= text.size() || text[digits] != '%') return {};
  const size_t first = text.find_first_not_of(" \t\r\n");
  return first < colon ? text.substr(first, colon - first) : std::string();
}

void ProgressDisplay::message(const char* text, bool echo) {
  std::lock_guard lock(mutex_);
  const std::string line(text);
  const std::string stage = stageOf(line);
  if (!stage.empty()) stage_ = stage;
  if (!echo || closed_) return;
  clearBar();
  std::fputs(line.c_str(), out_);
  if (line.empty() || line.back() != '\n') std::fputc('\n', out_);
  if (barDrawn_) drawBar();
  flush();
}

void ProgressDisplay::progress(int32_t percent) {
  std::lock_guard lock(mutex_);
  percent_ = std::clamp(percent, 0, 100);
  if (closed_ || style_ == Style::Quiet || (percent_ == shownPercent_ && stage_ == shownStage_)) return;
  shownPercent_ = percent_;
  shownStage_ = stage_;
  if (style_ == Style::Bar) {
    drawBar();
  } else {
    std::fprintf(out_, "%s%s%d%%\n", stage_.c_str(), stage_.empty() ? "" : ": ", percent_);
  }
  flush();
}

void ProgressDisplay::finish() {
  std::lock_guard lock(mutex_);
  if (style_ == Style::Bar && barDrawn_ && !closed_) {
    std::fputc('\n', out_);
    barDrawn_ = false;
    flush();
  }
}

void ProgressDisplay::flush() {
  if (std::fflush(out_) != 0 || std::ferror(out_) != 0) closed_ = true;
}

void ProgressDisplay::clearBar() {
  if (style_ == Style::Bar && barDrawn_) std::fputs("\r\033[K", out_);
}

std::string ProgressDisplay::barText(const std::string& stage, int32_t percent, int barWidth) {
  const int filled = std::clamp(percent, 0, 100) * barWidth / 100;
  std::string text = stage.substr(0, kStageWidth);
  text.resize(kStageWidth, ' ');
  char number[8];
  std::snprintf(number, sizeof number, "%3d%%", std::clamp(percent, 0, 100));
  return text + " [" + std::string(static_cast<size_t>(filled), '#') +
         std::string(static_cast<size_t>(barWidth - filled), '-') + "] " + number;
}

void ProgressDisplay::drawBar() {
  std::fprintf(out_, "\r%s", barText(stage_, percent_, kBarWidth).c_str());
  barDrawn_ = true;
}

}  // namespace quorlane::cli
