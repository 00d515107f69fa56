#include "engine/job/diagnostic_sink.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace quorlane {

void DiagnosticSink::post(std::string_view text) const {
  if (!hook_) return;
  const std::string copy(text);
  hook_(context_, copy.c_str());
}

void DiagnosticSink::format(const char* fmt, ...) const {
  if (!hook_) return;
  va_list args;
  va_start(args, fmt);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  if (length >= 0) {
    std::vector<char> text(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), fmt, again);
    hook_(context_, text.data());
  }
  va_end(again);
}

const DiagnosticSink& DiagnosticSink::discard() {
  static const DiagnosticSink sink;
  return sink;
}

}  // namespace quorlane
