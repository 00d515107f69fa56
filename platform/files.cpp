#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

namespace quorlane::platform {
namespace {

bool copyFile(const std::string& from, const std::string& to) {
  std::error_code error;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
  return !error;
}

// Six characters of [A-Za-z0-9], different on every call.
std::string randomTag() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
  std::string tag(6, 'X');
  for (char& c : tag) c = kAlphabet[pick(generator)];
  return tag;
}

constexpr int kNameAttempts = 100;

}  // namespace

bool moveFileReplacing(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EXDEV) return false;
  if (!copyFile(from, to)) return false;
  return ::unlink(from.c_str()) == 0;
}

bool removeFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

std::string fileErrorText(const std::string& path, int error) { return path + ": " + std::strerror(error); }

bool writeAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool sameFile(const std::string& first, const std::string& second) {
  std::error_code error;
  return std::filesystem::equivalent(first, second, error) && !error;
}

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string fileNameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<uint64_t> fileSize(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<uint64_t>(info.st_size);
}

std::string temporaryFolder() {
  std::error_code error;
  auto folder = std::filesystem::temp_directory_path(error);
  return error ? std::string("/tmp") : folder.string();
}

std::string TemporaryFile::pattern(std::string_view prefix) {
  return temporaryFolder() + "/" + std::string(prefix) + "XXXXXX";
}

std::optional<TemporaryFile> TemporaryFile::create(std::string_view prefix) {
  const std::string namePattern = pattern(prefix);
  std::vector<char> name(namePattern.begin(), namePattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return std::nullopt;
  ::close(fd);
  return TemporaryFile(std::string(name.data()));
}

std::optional<TemporaryFile> TemporaryFile::createIn(const std::string& folder, std::string_view prefix,
                                                     std::string_view suffix) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = folder + "/" + std::string(prefix) + randomTag() + std::string(suffix);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return TemporaryFile(std::move(name));
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

bool TemporaryFile::moveTo(const std::string& destination) {
  if (path_.empty() || !moveFileReplacing(path_, destination)) return false;
  path_.clear();
  return true;
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
  if (this != &other) {
    if (!path_.empty()) removeFile(path_);
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

TemporaryFile::~TemporaryFile() {
  if (!path_.empty()) removeFile(path_);
}

}  // namespace quorlane::platform
