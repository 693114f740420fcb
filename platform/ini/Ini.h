// Settings files: key/value text with the classic profile-file rules.
// Section and key names are trimmed and compared without ASCII case, the
// first match wins, writes replace in place and keep every other line, new
// keys go after the last key of their section, new sections at the end.
// Files are CRLF, written atomically (temp file + rename) and re-read when
// they changed on disk.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ts::platform {

// One parsed settings file. Lines are kept verbatim (without line ends), so
// a rewrite changes only the lines an operation touches.
class IniDocument {
 public:
  static IniDocument Parse(std::string_view bytes);

  // The value of the first matching key in the first matching section, with
  // one pair of surrounding quotes removed; nullopt when there is none.
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  bool HasSection(std::string_view section) const;

  // Writes key=value; false (document unchanged) for a name or value that
  // cannot be stored (see IniValidSection / IniValidKey / IniValidValue).
  bool Set(std::string_view section, std::string_view key, std::string_view value);
  // Removes the first matching key; true when the document changed.
  bool DeleteKey(std::string_view section, std::string_view key);
  // Removes the first matching section with all its lines.
  bool DeleteSection(std::string_view section);

  std::string Serialize() const;  // CRLF after every line
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  // Index of the header line of the first matching section, or npos.
  size_t FindSection(std::string_view section) const;
  // End (exclusive) of the section whose header is at `header`.
  size_t SectionEnd(size_t header) const;
  size_t FindKey(size_t header, std::string_view key) const;

  std::vector<std::string> lines_;
  bool bom_ = false;  // a UTF-8 byte order mark, kept on rewrite
};

// A name or value that would change the file's structure is refused:
// CR, LF and NUL anywhere; "=" in a key, or a key that would read back as a
// section header or comment; "]" in a section name; empty names.
bool IniValidSection(std::string_view section);
bool IniValidKey(std::string_view key);
bool IniValidValue(std::string_view value);

// Where a file name without a folder lives: "win.ini" is the section file
// shared with the sibling programs ($XDG_CONFIG_HOME/quorvik.ini); any other
// bare name lives in $XDG_CONFIG_HOME/tessaloom/. Names with a "/" are kept.
std::string IniResolvePath(std::string_view fileName);

// File-level operations (cached per path; the cache is dropped for a file
// whose size, time or inode changed on disk).
// Reads a value; `def` (trailing blanks removed) when the file, section or
// key is missing.
std::string IniRead(std::string_view file, std::string_view section, std::string_view key, std::string_view def);
// Writes one value; false when the value or a name is refused or the file
// cannot be written (the file then stays as it was).
bool IniWrite(std::string_view file, std::string_view section, std::string_view key, std::string_view value);
// Writes several keys of one section in one file write: a crash or a full
// disk leaves the old file or the new one, never part of the set. A refused
// name or value is skipped (the others are written); false when anything was
// refused or the file cannot be written (the file then stays as it was).
bool IniWriteBatch(std::string_view file, std::string_view section,
                   const std::vector<std::pair<std::string, std::string>>& values);
bool IniDeleteKey(std::string_view file, std::string_view section, std::string_view key);
bool IniDeleteSection(std::string_view file, std::string_view section);
// Every write already reached the disk; this only forgets the cached copy.
void IniFlush(std::string_view file);

}  // namespace ts::platform
