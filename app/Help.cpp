#include "app/Help.h"

#include "app/MainUnit.h"
#include "core/Helpers.h"
#include "core/WinUtils.h"

namespace ts {

std::string HelpPagePath(const std::string& topic) {
  // gAppPath is the running program (tests point it elsewhere)
  std::string folder = GetAppDir();
  const size_t slash = gAppPath.rfind('/');
  if (slash != std::string::npos) folder = gAppPath.substr(0, slash + 1);
  return folder + "doc/" + topic + ".html";
}

// a page is a document: it is opened, never run (even with an execute bit)
void HelpShow(const std::string& topic) { (void)StartDocument(HelpPagePath(topic)); }

}  // namespace ts
