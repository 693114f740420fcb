// The dynamic symbols a shared library defines, read with binutils' nm, against
// the functions its public header declares.
#ifndef TS_TESTS_EXPORTS_H
#define TS_TESTS_EXPORTS_H

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tests/common/ToolRun.h"

namespace ts::testing {

// Names of the functions and data the library holding `symbol` exports, without
// the linker's own markers. `ok` is false when the library or nm cannot be read.
inline std::set<std::string> DefinedExports(const void* symbol, bool& ok) {
  std::set<std::string> names;
  Dl_info info{};
  ok = dladdr(symbol, &info) != 0 && info.dli_fname != nullptr;
  if (!ok) return names;
  const ToolResult nm = RunTool({"nm", "-D", "--defined-only", info.dli_fname});
  ok = nm.status == 0;
  std::istringstream lines(nm.out);
  std::string address, kind, name;
  while (lines >> address >> kind >> name)
    if (name != "__bss_start" && name != "_edata" && name != "_end" && kind != "A") names.insert(name);
  return names;
}

// The functions a C header declares, split by whether the export macro `api`
// marks them. Comments, string literals and preprocessor lines are dropped; a
// declaration is a statement with words (macro, return type) before its name
// and '(' that does not start with typedef.
struct HeaderFunctions {
  std::set<std::string> marked;
  std::set<std::string> unmarked;
};

inline HeaderFunctions ReadHeaderFunctions(const std::string& text, const std::string& api) {
  std::string code;
  bool lineStart = true;
  size_t i = 0;
  auto skipPast = [&](const std::string& end) {
    const size_t at = text.find(end, i);
    i = at == std::string::npos ? text.size() : at + end.size();
  };
  while (i < text.size()) {
    if (text.compare(i, 2, "//") == 0) {
      skipPast("\n");
      code += '\n';
      lineStart = true;
    } else if (text.compare(i, 2, "/*") == 0) {
      i += 2;
      skipPast("*/");
      code += ' ';
    } else if (text[i] == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
      ++i;
      code += ' ';
    } else if (lineStart && text[i] == '#') {
      while (i < text.size() && text[i] != '\n') i += text.compare(i, 2, "\\\n") == 0 ? 2 : 1;
    } else {
      if (text[i] == '\n')
        lineStart = true;
      else if (!std::isspace(static_cast<unsigned char>(text[i])))
        lineStart = false;
      code += text[i++];
    }
  }
  HeaderFunctions found;
  static const std::regex declaration(R"(^\s*(\w+)([\w\s*]*?)\b(\w+)\s*\()");
  std::string statement;
  for (const char c : code) {
    if (c != ';' && c != '{' && c != '}') {
      statement += c;
      continue;
    }
    std::smatch m;
    if (std::regex_search(statement, m, declaration) && m[1] != "typedef")
      (m[1] == api ? found.marked : found.unmarked).insert(m[3].str());
    statement.clear();
  }
  return found;
}

// The library holding `symbol` defines exactly `want` as dynamic symbols, and its
// public header `header` declares exactly these, each marked with `api`.
inline ::testing::AssertionResult ExportsMatchHeader(const void* symbol, const std::string& header,
                                                     const std::string& api, const std::set<std::string>& want) {
  bool ok = false;
  const std::set<std::string> exported = DefinedExports(symbol, ok);
  if (!ok) return ::testing::AssertionFailure() << "cannot list the library's symbols (nm from binutils is needed)";
  const HeaderFunctions declared = ReadHeaderFunctions(ReadAll(header), api);
  auto list = [](const std::set<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += " " + n;
    return s;
  };
  if (exported != want) return ::testing::AssertionFailure() << "exported:" << list(exported);
  if (declared.marked != want) return ::testing::AssertionFailure() << header << " marks:" << list(declared.marked);
  if (!declared.unmarked.empty())
    return ::testing::AssertionFailure() << header << " declares without " << api << ":" << list(declared.unmarked);
  return ::testing::AssertionSuccess();
}

}  // namespace ts::testing

#endif
