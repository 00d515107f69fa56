#pragma once
#include <string>

namespace quorlane {

// Appends one formatted line (printf conversions) to an information text.
void appendFormat(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace quorlane
