#include "engine/media/info_text.h"

#include <cstdarg>

#include "engine/job/format_text.h"

namespace quorlane {

void appendFormat(std::string& text, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::optional<std::string> line = formatText(format, args);
  va_end(args);
  if (line) text += *line;
}

}  // namespace quorlane
