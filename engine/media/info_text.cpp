#include "engine/media/info_text.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace quorlane {

void appendFormat(std::string& text, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length > 0) {
    std::vector<char> line(static_cast<size_t>(length) + 1);
    std::vsnprintf(line.data(), line.size(), format, again);
    text.append(line.data(), static_cast<size_t>(length));
  }
  va_end(again);
}

}  // namespace quorlane
