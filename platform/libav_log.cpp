#include "platform/libav_log.h"

#include <atomic>
#include <cstdarg>
#include <cstring>

extern "C" {
#include <libavutil/log.h>
}

namespace quorlane::platform {
namespace {

std::atomic<LibraryLogHandler> logHandler{nullptr};

void forwardLine(void* object, int level, const char* format, va_list arguments) {
  const LibraryLogHandler handler = logHandler.load();
  if (handler == nullptr || level > av_log_get_level()) return;
  char line[1024];
  int printPrefix = 1;
  va_list copy;
  va_copy(copy, arguments);
  av_log_format_line2(object, level, format, copy, line, sizeof line, &printPrefix);
  va_end(copy);
  size_t length = std::strlen(line);
  while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = '\0';
  if (length > 0) handler(line);
}

}  // namespace

void routeLibraryLog(LibraryLogHandler handler) {
  logHandler.store(handler);
  keepLibraryLogOffTerminal();
}

void keepLibraryLogOffTerminal() {
  av_log_set_level(AV_LOG_WARNING);
  av_log_set_callback(&forwardLine);
}

}  // namespace quorlane::platform
