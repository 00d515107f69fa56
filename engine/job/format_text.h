#pragma once
// printf-style formatting into a string, shared by the message sink, the information texts and
// the AVI reader's errors.
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <string>

namespace quorlane {

// The format expanded with its arguments; nothing when the C library refuses the format.
inline std::optional<std::string> formatText(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  std::optional<std::string> text;
  if (length >= 0) {
    text.emplace(static_cast<size_t>(length), '\0');
    std::vsnprintf(text->data(), text->size() + 1, format, again);
  }
  va_end(again);
  return text;
}

}  // namespace quorlane
