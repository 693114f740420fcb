// The MIME glob list reader, the desktop entry reader and the desktop entry
// writer on hostile text: a found type is one that the list really holds, and
// no written entry carries a control character out of its field, also when its
// types come from a hostile entry.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/common/MemFile.h"
#include "platform/shell/Shell.h"

namespace {

void CheckWritten(const ts::platform::DesktopEntry& e) {
  if (auto text = ts::platform::DesktopEntryText(e)) {
    // one line per field: exactly the lines we wrote
    size_t lines = 0;
    for (char c : *text) lines += c == '\n';
    if (lines != 6) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t nl = in.find('\n');
  std::string_view ext = nl == std::string_view::npos ? in : in.substr(0, nl);
  std::string_view globs = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
  std::string type = ts::platform::MimeTypeFromGlobs(globs, ext);
  if (!type.empty() && globs.find(":" + type + ":") == std::string_view::npos) std::abort();

  ts::platform::DesktopEntry e;
  e.name = std::string(ext);
  e.exec = {"/usr/bin/tslom", std::string(globs.substr(0, 200)), "/OpenFile=%L"};
  e.mimeTypes = {type.empty() ? "video/x-msvideo" : type};
  CheckWritten(e);

  // the whole input as an existing entry, whose types a rewrite keeps
  static ts::fuzzing::MemFile file;
  const std::vector<std::string> kept = ts::platform::DesktopEntryMimeTypes(file.Fill(data, size));
  for (const auto& t : kept)
    if (t.empty() || t.find('\n') != std::string::npos || t.find(';') != std::string::npos) std::abort();
  if (!kept.empty()) {
    e.mimeTypes = kept;
    CheckWritten(e);
  }
  return 0;
}
