#include "tests/support/test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

namespace quorlane::test {

TempDir::TempDir() {
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("quorlane-test-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

CommandResult runCommand(const std::string& commandLine) {
  CommandResult result;
  FILE* pipe = ::popen((commandLine + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char chunk[4096];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, got);
  const int status = ::pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

bool haveTool(const std::string& program) {
  return runCommand("command -v " + shellQuote(program) + " >/dev/null").exitCode == 0;
}

std::string missingTools(std::initializer_list<const char*> programs) {
  std::string missing;
  for (const char* program : programs) {
    if (haveTool(program)) continue;
    if (!missing.empty()) missing += ", ";
    missing += program;
  }
  return missing;
}

bool underCi() {
  const char* value = std::getenv("CI");
  if (value == nullptr) return false;
  const std::string text(value);
  return !text.empty() && text != "false" && text != "0";
}

std::vector<uint8_t> readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::vector<std::string> fileNamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string binaryDir() {
  const char* dir = std::getenv("QUORLANE_BIN_DIR");
  return dir ? dir : "";
}

std::string sourceDir() {
  const char* dir = std::getenv("QUORLANE_SOURCE_DIR");
  return dir ? dir : "";
}

}  // namespace quorlane::test

namespace quorlane::test {

CommandResult runFfmpeg(const std::string& arguments) {
  return runCommand("ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments);
}

std::map<std::string, std::string> probeStreamEntries(const std::string& path, const std::string& stream,
                                                      const std::string& entries, const std::string& options) {
  const CommandResult result = runCommand("ffprobe -v error " + options + " -select_streams " + stream +
                                          " -show_entries stream=" + entries + " -of default=nw=1 " +
                                          shellQuote(path));
  std::map<std::string, std::string> fields;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return fields;
}

std::map<std::string, std::string> probeStreamFields(const std::string& path, const std::string& stream) {
  return probeStreamEntries(path, stream, "width,height,r_frame_rate,nb_frames,sample_rate,channels");
}

}  // namespace quorlane::test
