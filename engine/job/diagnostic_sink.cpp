#include "engine/job/diagnostic_sink.h"

#include <cstdarg>
#include <mutex>
#include <string>

#include "engine/job/format_text.h"

namespace quorlane {

void DiagnosticSink::setHook(DiagnosticHook hook, intptr_t context) {
  std::unique_lock lock(mutex_);
  hook_ = hook;
  context_ = context;
  hooked_.store(hook != nullptr, std::memory_order_release);
}

void DiagnosticSink::deliver(const char* text) const {
  std::shared_lock lock(mutex_);
  if (hook_ != nullptr) hook_(context_, text);
}

void DiagnosticSink::post(std::string_view text) const {
  if (!wanted()) return;
  const std::string copy(text);
  deliver(copy.c_str());
}

void DiagnosticSink::format(const char* fmt, ...) const {
  if (!wanted()) return;
  va_list args;
  va_start(args, fmt);
  const std::optional<std::string> text = formatText(fmt, args);
  va_end(args);
  if (text) deliver(text->c_str());
}

const DiagnosticSink& DiagnosticSink::discard() {
  static const DiagnosticSink sink;
  return sink;
}

}  // namespace quorlane
