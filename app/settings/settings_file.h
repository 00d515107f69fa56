#pragma once
// The program's settings file object. Like the engine's objects it starts with a pointer to its
// method table (destructor, release, initialise, then its own methods); callers create one for
// each use and release it right after. Values live in section "INI" of the file.
#include <stdint.h>

#include <string>

namespace quorlane::app {

// Where settings files live: the program's folder, or, when that folder is not writable (an
// installed program), the user's folder ($XDG_CONFIG_HOME/quorlane, else ~/.config/quorlane).
struct SettingsFolders {
  std::string program;
  std::string user;
  bool programWritable = true;

  // The folders of a program in programFolder (writable as the system answers for this user), the
  // user's from the environment.
  static SettingsFolders forProgram(const std::string& programFolder);
  // The file that holds name: in the program folder when it is writable, else in the user's.
  std::string fileFor(const std::string& name) const;
};

inline constexpr const char* kSettingsSection = "INI";

struct SettingsFile;
struct SettingsFileMethods {
  SettingsFile* (*destroy)(SettingsFile* self, uint32_t deleteFlag);  // 0: bit 0 frees the memory
  void (*release)(SettingsFile* self);                                 // 1: deletes the object
  uint8_t (*initialise)(SettingsFile* self);                           // 2: answers true
  void (*useFile)(SettingsFile* self, const char* name);               // 3
  // 4: copies the value (or the default) into buffer, cut to size - 1 bytes; the length copied.
  int32_t (*readString)(SettingsFile* self, const char* key, const char* defaultValue, char* buffer, int32_t size);
  uint8_t (*writeString)(SettingsFile* self, const char* key, const char* value);  // 5
  int32_t (*readHexInt)(SettingsFile* self, const char* key, int32_t defaultValue); // 6
  void (*writeHexInt)(SettingsFile* self, const char* key, int32_t value);          // 7
};
struct SettingsFile {
  const SettingsFileMethods* methods;
};

// A new settings file object for the given folders.
SettingsFile* newSettingsFile(const SettingsFolders& folders);

// The text of "0x%x" parsed; nothing when text is not of that form or overflows 32 bits.
bool parseHexInt(const std::string& text, int32_t& value);

// Typed calls of one settings file object, released at the end of the scope.
class Settings {
 public:
  Settings(const SettingsFolders& folders, const std::string& name);
  ~Settings() { object_->methods->release(object_); }
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  std::string readString(const std::string& key, const std::string& defaultValue);
  bool writeString(const std::string& key, const std::string& value) {
    return object_->methods->writeString(object_, key.c_str(), value.c_str()) != 0;
  }
  int32_t readHexInt(const std::string& key, int32_t defaultValue) {
    return object_->methods->readHexInt(object_, key.c_str(), defaultValue);
  }
  void writeHexInt(const std::string& key, int32_t value) { object_->methods->writeHexInt(object_, key.c_str(), value); }

 private:
  SettingsFile* object_;
};

}  // namespace quorlane::app
