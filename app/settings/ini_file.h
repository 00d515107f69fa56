#pragma once
// A private-profile file: "[section]" lines, "key=value" lines, anything else kept as it stands.
// Section and key names compare without regard to case; entries keep their file order, and a
// rewrite keeps every line it does not change.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorlane::app {

class IniFile {
 public:
  struct Entry {
    std::string key;
    std::string value;
  };

  // The document of a file; a missing or unreadable file gives an empty one.
  static IniFile load(const std::string& path);
  static IniFile parse(std::string_view text);

  // The value of key in section, or nothing.
  std::optional<std::string> value(std::string_view section, std::string_view key) const;
  // Every entry of section, in file order (all sections of that name, one after the other).
  std::vector<Entry> entries(std::string_view section) const;
  // Replaces the key's value in place, or adds the key at the end of its section, or adds the
  // section at the end of the document.
  void set(std::string_view section, std::string_view key, std::string_view value);

  std::string text() const;
  // Writes the document through a temporary file in the same folder, renamed over path; creates
  // the folder when it is missing. False when the file could not be written.
  bool save(const std::string& path) const;

 private:
  struct Line {
    enum class Kind { Section, Entry, Other } kind;
    std::string name;   // section name or key
    std::string value;  // entry value
    std::string raw;    // the line as read (comments, blank lines)
  };
  std::vector<Line> lines_;
};

}  // namespace quorlane::app
