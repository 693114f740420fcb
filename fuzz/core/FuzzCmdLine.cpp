// The command line and the text scanners on outside text. The first byte
// picks the reader: an argument vector (elements split at NUL), or a text
// scanned block by block with the marker taken from its first line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/Names.h"
#include "core/CmdLine.h"

namespace {

void Arguments(std::string_view in) {
  std::vector<std::string> argv;
  size_t start = 0;
  for (;;) {
    size_t z = in.find('\0', start);
    argv.emplace_back(in.substr(start, z == std::string_view::npos ? std::string_view::npos : z - start));
    if (z == std::string_view::npos) break;
    start = z + 1;
  }
  const auto& names = ts::CmdLine_ProgramSwitches();
  std::vector<bool> seen(names.size(), false);
  std::string name, value;
  int32_t pos = 1, steps = 0;
  bool ended = false;  // "--" seen: only files follow
  while (ts::CmdLine_CmdNext(argv, name, value, pos)) {
    // each call takes at least one element
    if (++steps >= int32_t(argv.size())) std::abort();
    const std::string& el = argv[size_t(pos) - 1];
    if (el == "--") ended = true;
    if (name.empty()) {
      if (value.empty()) std::abort();
      continue;
    }
    if (ended || el.empty() || el[0] != '/') std::abort();
    // the element names the switch exactly; the value comes from it
    if (!ts::SameName(std::string_view(el).substr(1, el.find('=') - 1), name)) std::abort();
    if (el.find(value) == std::string::npos) std::abort();
    size_t i = 0;
    while (i < names.size() && names[i] != name) ++i;
    if (i == names.size()) std::abort();
    seen[i] = true;
  }
  for (size_t i = 0; i < names.size(); ++i)
    if (ts::CmdLine_CmdExists(argv, names[i]) != seen[i]) std::abort();
}

void Scanning(std::string_view in) {
  size_t nl = in.find('\n');
  std::string_view marker = nl == std::string_view::npos ? std::string_view() : in.substr(0, nl);
  std::string_view text = nl == std::string_view::npos ? in : in.substr(nl + 1);
  // blocks joined by the marker give the text back (less a trailing marker)
  std::string joined, block;
  int32_t pos = 1;
  size_t blocks = 0;
  while (ts::GetNextBlock(text, marker, block, pos)) {
    if (++blocks > text.size() + 1) std::abort();
    if (blocks > 1) joined += marker;
    joined += block;
  }
  if (joined != text && joined + std::string(marker) != text) std::abort();
  // every marker found is really there, and the search moves on
  int32_t at = 1, found = 0;
  while (ts::FindNextMarker(text, marker, at)) {
    if (text.substr(size_t(at) - 1, marker.size()) != marker) std::abort();
    if (++found > int32_t(text.size())) std::abort();
    ++at;
  }
  std::string line;
  pos = 1;
  size_t lines = 0;
  while (ts::GetNextLine(text, line, pos))
    if (++lines > text.size() + 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1)
    Scanning(in);
  else
    Arguments(in);
  return 0;
}
