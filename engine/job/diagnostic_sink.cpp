#include "engine/job/diagnostic_sink.h"

#include <cstdarg>
#include <string>

#include "engine/job/format_text.h"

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
  const std::optional<std::string> text = formatText(fmt, args);
  va_end(args);
  if (text) hook_(context_, text->c_str());
}

const DiagnosticSink& DiagnosticSink::discard() {
  static const DiagnosticSink sink;
  return sink;
}

}  // namespace quorlane
