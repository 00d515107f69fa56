/*
 * Keeps a private-profile file as a list of Line records, each holding its original text. parse
 * sorts every line into section, entry or other. Lookups scan the list in order, tracking whether
 * they are inside a matching section. set edits or inserts records in place, and text() joins the
 * raw lines. save writes to a temporary file, syncs it and renames it over the target.
 */
#include "app/settings/ini_file.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorlane::app {
namespace {

std::string_view trimmed(std::string_view text) {
  const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool sameName(std::string_view a, std::string_view b) {
  // Case folding goes character by character through tolower.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

IniFile IniFile::load(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // An unreadable file gives the same empty document as an empty file.
  if (!file) return {};
  std::ostringstream text;
  text << file.rdbuf();
  return parse(text.str());
}

IniFile IniFile::parse(std::string_view text) {
  IniFile document;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    // A final line without a newline is taken whole, and the loop ends.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // The carriage return of CRLF lines is dropped from raw, so text() writes the file back with
    // bare newlines.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);

    const std::string_view line = trimmed(raw);
    const size_t equals = line.find('=');
    if (line.size() >= 2 && line.front() == '[' && line.find(']') != std::string_view::npos) {
      // The name runs up to the first ']', and anything after it is ignored. Example: "[ Controls
      // ] ;x" gives "Controls".
      const std::string_view name = trimmed(line.substr(1, line.find(']') - 1));
      document.lines_.push_back({Line::Kind::Section, std::string(name), {}, std::string(raw)});
    } else if (!line.empty() && line.front() != ';' && line.front() != '#' && equals != std::string_view::npos &&
               equals > 0) {
      document.lines_.push_back({Line::Kind::Entry, std::string(trimmed(line.substr(0, equals))),
                                 std::string(trimmed(line.substr(equals + 1))), std::string(raw)});
    } else {
      document.lines_.push_back({Line::Kind::Other, {}, {}, std::string(raw)});
    }
  }
  return document;
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
  for (const Entry& entry : entries(section)) {
    // When a key repeats, the first entry in file order wins.
    if (sameName(entry.key, key)) return entry.value;
  }
  return std::nullopt;
}

std::vector<IniFile::Entry> IniFile::entries(std::string_view section) const {
  std::vector<Entry> found;
  bool inside = false;
  for (const Line& line : lines_) {
    // Entries before the first header belong to no section; a header of another name stops
    // collecting, and a later header of the same name resumes it.
    if (line.kind == Line::Kind::Section) inside = sameName(line.name, section);
    if (inside && line.kind == Line::Kind::Entry) found.push_back({line.name, line.value});
  }
  return found;
}

void IniFile::set(std::string_view section, std::string_view key, std::string_view value) {
  const std::string raw = std::string(key) + "=" + std::string(value);
  bool inside = false;
  std::optional<size_t> endOfSection;  // the line after the section's last entry or header
  for (size_t i = 0; i < lines_.size(); ++i) {
    Line& line = lines_[i];
    if (line.kind == Line::Kind::Section) {
      inside = sameName(line.name, section);
      // Only the first matching header sets the position. After that, each entry in any section of
      // that name moves it, so a new key lands after the last such entry.
      if (inside && !endOfSection) endOfSection = i + 1;
    }
    if (!inside || line.kind != Line::Kind::Entry) continue;
    if (sameName(line.name, key)) {
      line.value = std::string(value);
      // The line is rewritten as "key=value", which drops its original spacing.
      line.raw = raw;
      return;
    }
    endOfSection = i + 1;
  }
  const Line entry{Line::Kind::Entry, std::string(key), std::string(value), raw};
  if (endOfSection) {
    // Inserting right after the last entry keeps any comments or blank lines that follow it below
    // the new key.
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(*endOfSection), entry);
    return;
  }
  std::string header = "[";
  header.append(section).append("]");
  // When no section of that name exists, a new header and the entry are appended at the end of the
  // document.
  lines_.push_back({Line::Kind::Section, std::string(section), {}, header});
  lines_.push_back(entry);
}

std::string IniFile::text() const {
  std::string text;
  // Every line, the last one included, ends with a newline.
  for (const Line& line : lines_) text += line.raw + "\n";
  return text;
}

bool IniFile::save(const std::string& path) const {
  const std::filesystem::path target(path);
  std::error_code error;
  // A failure here is not reported directly; if the folder cannot be made, mkstemp fails and save
  // returns false.
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), error);
  // The temporary file sits beside the target, so the rename stays within one file system and
  // replaces the target in one step.
  std::string pattern = path + ".XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return false;
  const std::string content = text();
  size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    // A failed or zero-length write stops the loop, and the short count then marks the save as
    // incomplete.
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  // Syncing before the rename ensures the new contents are on disk before the name points at them.
  const bool complete = written == content.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (complete) std::filesystem::rename(pattern, target, error);
  if (!complete || error) {
    // On any failure the temporary file is deleted, and the target keeps its old contents.
    std::filesystem::remove(pattern, error);
    return false;
  }
  return true;
}

}  // namespace quorlane::app
