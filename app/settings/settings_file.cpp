/*
 * Implements the settings file object behind a table of eight function pointers. newSettingsFile
 * stores the folders and the table, and useFile fixes the file path from those folders. Each later
 * read or write loads the INI file again from that path, so nothing is cached between calls. Hex
 * integers travel as "0x%x" text through readString and writeString. Settings wraps one object:
 * its constructor calls initialise and then useFile, so the path is set before any read or write
 * made through it, and its destructor releases the object.
 */
#include "app/settings/settings_file.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/settings/ini_file.h"

namespace quorlane::app {
namespace {

// Longest text readHexInt reads, terminator included.
constexpr int32_t kHexTextSize = 20;

// self downcasts with static_cast, which holds only for objects made by newSettingsFile, the one
// place the method table is attached.
struct SettingsFileObject : SettingsFile {
  SettingsFolders folders;
  std::string path;
};

SettingsFileObject* self(SettingsFile* object) { return static_cast<SettingsFileObject*>(object); }

std::string hexText(int32_t value) {
  char text[kHexTextSize];
  // Negative values print as their unsigned 32-bit pattern, e.g. -1 becomes "0xffffffff", which
  // parseHexInt reads back as -1; at most 10 characters, well inside the buffer.
  std::snprintf(text, sizeof text, "0x%x", static_cast<uint32_t>(value));
  return text;
}

// The memory is freed only when bit 0 of deleteFlag is set, so destroy(object, 0) runs the
// destructor and leaves the storage to the caller.
SettingsFile* destroy(SettingsFile* object, uint32_t deleteFlag) {
  SettingsFileObject* settings = self(object);
  settings->~SettingsFileObject();
  if ((deleteFlag & 1u) != 0) ::operator delete(settings);
  return object;
}

void release(SettingsFile* object) { destroy(object, 1u); }

uint8_t initialise(SettingsFile*) { return 1; }

void useFile(SettingsFile* object, const char* name) { self(object)->path = self(object)->folders.fileFor(name); }

int32_t readString(SettingsFile* object, const char* key, const char* defaultValue, char* buffer, int32_t size) {
  // A null buffer or a size of zero or less gets nothing written and reports length 0.
  if (buffer == nullptr || size <= 0) return 0;
  const std::optional<std::string> found = IniFile::load(self(object)->path).value(kSettingsSection, key);
  const std::string value = found ? *found : std::string(defaultValue != nullptr ? defaultValue : "");
  // One byte is kept for the terminator: with size 20, a 25-character value is cut to 19
  // characters.
  const size_t length = std::min(value.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, value.data(), length);
  buffer[length] = '\0';
  return static_cast<int32_t>(length);
}

uint8_t writeString(SettingsFile* object, const char* key, const char* value) {
  const std::string& path = self(object)->path;
  // Without a path (useFile not yet called) nothing is written and the call reports failure.
  if (path.empty()) return 0;
  IniFile document = IniFile::load(path);
  document.set(kSettingsSection, key, value);
  return document.save(path) ? 1 : 0;
}

int32_t readHexInt(SettingsFile* object, const char* key, int32_t defaultValue) {
  char text[kHexTextSize];
  // The default is passed as hex text, so a missing key parses back to defaultValue. A stored
  // value longer than 19 characters is cut first and may then fail to parse.
  readString(object, key, hexText(defaultValue).c_str(), text, kHexTextSize);
  int32_t value = defaultValue;
  // Text that is not "0x" followed by hex digits, or that exceeds 32 bits, gives defaultValue.
  return parseHexInt(text, value) ? value : defaultValue;
}

void writeHexInt(SettingsFile* object, const char* key, int32_t value) {
  writeString(object, key, hexText(value).c_str());
}

constexpr SettingsFileMethods kMethods = {destroy,     release,      initialise, useFile,
                                          readString,  writeString,  readHexInt, writeHexInt};

}  // namespace

SettingsFolders SettingsFolders::forProgram(const std::string& programFolder) {
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::filesystem::path user;
  // Only an absolute XDG_CONFIG_HOME is used. A relative or unset one falls back to $HOME/.config,
  // and with no HOME set, to the relative path ".config".
  if (configHome != nullptr && configHome[0] == '/') {
    user = configHome;
  } else {
    user = std::filesystem::path(home != nullptr ? home : "") / ".config";
  }
  // Whether the program folder is writable is decided once here, by access(W_OK) for the real
  // user; fileFor then picks the folder from this flag.
  return {programFolder, (user / "quorlane").string(), ::access(programFolder.c_str(), W_OK) == 0};
}

std::string SettingsFolders::fileFor(const std::string& name) const {
  return (std::filesystem::path(programWritable ? program : user) / name).string();
}

SettingsFile* newSettingsFile(const SettingsFolders& folders) {
  auto* object = new SettingsFileObject;
  object->methods = &kMethods;
  object->folders = folders;
  return object;
}

bool parseHexInt(const std::string& text, int32_t& value) {
  // The text must start with "0x" or "0X" followed by at least one hex digit, so "0x" alone or "
  // 0x1" is rejected. strtoull stops at the first non-hex character, so "0x1fz" yields 0x1f.
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  if (!std::isxdigit(static_cast<unsigned char>(text[2]))) return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long parsed = std::strtoull(text.c_str() + 2, &end, 16);
  // Values above 32 bits are rejected rather than wrapped; 0xFFFFFFFF is accepted and becomes -1.
  if (errno == ERANGE || parsed > 0xFFFFFFFFull) return false;
  value = static_cast<int32_t>(static_cast<uint32_t>(parsed));
  return true;
}

Settings::Settings(const SettingsFolders& folders, const std::string& name) : object_(newSettingsFile(folders)) {
  object_->methods->initialise(object_);
  object_->methods->useFile(object_, name.c_str());
}

std::string Settings::readString(const std::string& key, const std::string& defaultValue) {
  // Values are read into a 4096-byte buffer, so a longer value comes back cut to 4095 characters.
  std::vector<char> buffer(4096);
  const int32_t length =
      object_->methods->readString(object_, key.c_str(), defaultValue.c_str(), buffer.data(), int32_t(buffer.size()));
  return std::string(buffer.data(), static_cast<size_t>(length));
}

}  // namespace quorlane::app
