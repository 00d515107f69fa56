#include "engine/source/AVILib/MyError.h"

#include <cstdarg>
#include <cstring>

#include "engine/job/format_text.h"

namespace quorlane::avilib {
namespace {

constexpr size_t kMessageLimit = 1024;
constexpr size_t kFirstExpansionLimit = 256;
constexpr size_t kSystemTextLimit = 128;

// The expansion cut to limit - 1 characters.
std::string formatLimited(size_t limit, const char* format, va_list args) {
  std::string text = formatText(format, args).value_or("");
  if (text.size() >= limit) text.resize(limit - 1);
  return text;
}

}  // namespace

MyError::MyError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  assign(formatLimited(kMessageLimit, format, args));
  va_end(args);
}

void MyError::setf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  assign(formatLimited(kMessageLimit, format, args));
  va_end(args);
}

void MyError::assign(std::string text) {
  if (text.size() >= kMessageLimit) text.resize(kMessageLimit - 1);
  message_ = std::move(text);
}

MyMemoryError::MyMemoryError() : MyError("Out of memory") {}

std::string systemErrorText(int errorNumber) {
  char buffer[256];
  const char* text = ::strerror_r(errorNumber, buffer, sizeof buffer);
  std::string result(text ? text : "");
  if (result.size() > kSystemTextLimit) result.resize(kSystemTextLimit);
  if (result.size() >= 2 && result.compare(result.size() - 2, 2, "\r\n") == 0) {
    result.resize(result.size() - 2);
  } else if (!result.empty() && result.back() == '\n') {
    result.pop_back();
  }
  return result;
}

// The first expansion turns the format's "%%s" into "%s"; the system text then takes the place of
// that last "%s". Everything else of the first result stays literal, so a '%' inside a file name
// can never be read as a conversion.
MyWin32Error::MyWin32Error(const char* format, int errorNumber, ...) : errorNumber_(errorNumber) {
  va_list args;
  va_start(args, errorNumber);
  std::string expanded = formatLimited(kFirstExpansionLimit, format, args);
  va_end(args);
  const size_t slot = expanded.rfind("%s");
  if (slot != std::string::npos) expanded.replace(slot, 2, systemErrorText(errorNumber));
  assign(std::move(expanded));
}

}  // namespace quorlane::avilib
