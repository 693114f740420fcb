// Settings-file parser and editor on hostile bytes: parse, edit with names
// taken from the input, and check that a written value reads back and that
// no write can add a section.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/ini/Ini.h"

using ts::platform::IniDocument;

namespace {

size_t CountSections(const IniDocument& d) {
  size_t n = 0;
  for (const auto& l : d.Lines()) {
    size_t i = l.find_first_not_of(" \t");
    if (i != std::string::npos && l[i] == '[') ++n;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // the first line holds the operands: section \x01 key \x01 value
  size_t nl = in.find('\n');
  std::string_view ops = nl == std::string_view::npos ? in : in.substr(0, nl);
  std::string_view body = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
  std::string_view sec = ops, key, val;
  if (size_t a = ops.find('\x01'); a != std::string_view::npos) {
    sec = ops.substr(0, a);
    key = ops.substr(a + 1);
    if (size_t b = key.find('\x01'); b != std::string_view::npos) {
      val = key.substr(b + 1);
      key = key.substr(0, b);
    }
  }

  IniDocument doc = IniDocument::Parse(body);
  (void)doc.Get(sec, key);
  IniDocument again = IniDocument::Parse(doc.Serialize());
  if (again.Get(sec, key) != doc.Get(sec, key)) std::abort();

  bool hadSection = doc.HasSection(sec);
  size_t before = CountSections(doc);
  if (doc.Set(sec, key, val)) {
    if (CountSections(doc) != before + (hadSection ? 0 : 1)) std::abort();
    auto got = IniDocument::Parse(doc.Serialize()).Get(sec, key);
    if (!got) std::abort();
  }
  doc.DeleteKey(sec, key);
  doc.DeleteSection(sec);
  (void)doc.Serialize();
  return 0;
}
