#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorlane::platform {

// Moves a file to a new name, replacing an existing file there. Falls back to copy and
// remove when the two names lie on different file systems. Returns false on failure.
bool moveFileReplacing(const std::string& from, const std::string& to);

// Removes a file; false when it could not be removed (a missing file counts as removed).
bool removeFile(const std::string& path);

// "path: reason" for a system error code, as a diagnostic names the cause of a failed file access.
std::string fileErrorText(const std::string& path, int error);

// Writes all of data to an open file descriptor, going on after short writes; false on failure.
bool writeAll(int fd, const void* data, size_t size);

// True when both paths name one existing file (also through other spellings or links).
bool sameFile(const std::string& first, const std::string& second);

// The folder part of a path: "." for a bare file name, "/" for a file in the root.
std::string folderOf(const std::string& path);
// The file name part of a path (after the last '/').
std::string fileNameOf(const std::string& path);

// Size of an existing file, or nothing when it cannot be determined.
std::optional<uint64_t> fileSize(const std::string& path);

// Folder for temporary files: $TMPDIR when set, else the system's.
std::string temporaryFolder();

// A uniquely named, initially empty file in the temporary folder, removed when the object ends.
class TemporaryFile {
 public:
  static std::optional<TemporaryFile> create(std::string_view prefix);
  // The same in a chosen folder, named prefix + six random characters + suffix, with the
  // permissions of an ordinary new file (0666 less the umask).
  static std::optional<TemporaryFile> createIn(const std::string& folder, std::string_view prefix,
                                               std::string_view suffix);
  // The name pattern create uses: the temporary folder, the prefix, then "XXXXXX".
  static std::string pattern(std::string_view prefix);

  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&& other) noexcept;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  const std::string& path() const { return path_; }
  // Moves the file to a name, replacing a file there, and lets go of it. False (the file stays
  // temporary) when it could not be moved.
  bool moveTo(const std::string& destination);

 private:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace quorlane::platform
