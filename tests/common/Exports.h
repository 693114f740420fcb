// The dynamic symbols a shared library defines, read with binutils' nm.
#ifndef TS_TESTS_EXPORTS_H
#define TS_TESTS_EXPORTS_H

#include <dlfcn.h>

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

}  // namespace ts::testing

#endif
