#pragma once
// A read-only file handle with the 64-bit position the reader believes current. Small reads are
// served from a read-ahead buffer; large reads go straight to the file.
#include <cstdint>
#include <memory>
#include <string>

namespace quorlane::avilib {

// Owns one open file descriptor.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Opens an existing file for reading with the sequential-scan hint; -1 with errno on failure.
  static FileHandle openForReading(const std::string& path);
  int get() const { return fd_; }
  bool isOpen() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// Reads up to length bytes of an open file at a position, going on after short reads. The count
// read (fewer only at the end of the file), or -1 when the system read fails before any byte came.
int64_t readFileAt(int fd, int64_t position, void* destination, int64_t length);

class File64 {
 public:
  File64();

  // Makes fd the current file (not owned) at position 0.
  void setHandle(int fd);
  int handle() const { return fd_; }

  // Bytes read (fewer at the end of the file), or -1 when the system read fails.
  int64_t read(void* destination, int64_t length);
  // Throws MyWin32Error "Failure reading file: %%s." or MyError "... Unexpected end of file".
  void readExact(void* destination, int64_t length);
  // Reads an 8-byte chunk header; false when fewer bytes came.
  bool readChunkHeader(uint32_t& id, uint32_t& size);
  // Reads the chunk header at a position without moving the current position.
  bool peekChunkHeader(int64_t position, uint32_t& id, uint32_t& size);

  void seek(int64_t position);  // throws MyWin32Error "File64: %%s"
  bool seekNT(int64_t position);
  void skip(int64_t delta);  // throws MyWin32Error "File64: %%s"
  bool skipNT(int64_t delta);

  int64_t position() const { return position_; }
  int64_t size() const;  // throws MyWin32Error "Cannot determine file size: %%s"

 private:
  bool fillBuffer();

  // A read that continues the buffered data fills the whole buffer; a read elsewhere (after a
  // seek) fills a small part first, so that scattered small reads stay cheap.
  static constexpr int64_t kBufferSize = 64 * 1024;
  static constexpr int64_t kScatteredFill = 4 * 1024;
  int fd_ = -1;
  int64_t position_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
  int64_t bufferStart_ = 0;
  int64_t bufferLength_ = 0;
};

}  // namespace quorlane::avilib
