#pragma once
// Exceptions of the AVI file reader. Every failure of opening and parsing a file is one of these;
// the message is fixed English text, formatted once when the exception is made.
#include <exception>
#include <string>

namespace quorlane::avilib {

class MyError : public std::exception {
 public:
  MyError() = default;
  // Formats the message (at most 1023 characters; longer text is cut).
  explicit MyError(const char* format, ...) __attribute__((format(printf, 2, 3)));

  void setf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  const char* gets() const { return message_.c_str(); }
  const char* what() const noexcept override { return message_.c_str(); }

 protected:
  void assign(std::string text);

 private:
  std::string message_;
};

// "Out of memory": a buffer for a track, a format, a hint or an index could not be had.
class MyMemoryError : public MyError {
 public:
  MyMemoryError();
};

// A failed system call: the format's "%%s" receives the system's text for the error number.
// The caller's arguments fill the other conversions first (at most 256 characters).
class MyWin32Error : public MyError {
 public:
  MyWin32Error(const char* format, int errorNumber, ...) __attribute__((format(printf, 2, 4)));
  int errorNumber() const { return errorNumber_; }

 private:
  int errorNumber_;
};

// The system's message text for an error number (at most 128 characters, no trailing line end).
std::string systemErrorText(int errorNumber);

}  // namespace quorlane::avilib
