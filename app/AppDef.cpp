/*
 * Moves the shared section's entries between the settings module and the globals here. Each
 * routine selects the file and section first, because the reads and writes after it name only a
 * key.
 */
#include "app/AppDef.h"

#include <unistd.h>

#include "app/MainUnit.h"
#include "core/Preferences.h"

namespace ts {

std::string gAppDefOwnPath, gAppDefOwnVer;
std::string gPlayerPath, gPlayerVer, gPlayerWndClass, gPlayerCmdOpen, gPlayerCmdPlay, gPlayerCmdPlayClose;

namespace {

std::string OwnPath() {
  if (!gAppPath.empty()) return gAppPath;
  char buf[4096];
  // readlink adds no terminating zero, so the string is built from the returned count; a failure
  // (-1) gives an empty path.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

}  // namespace

void AppDefReadOwn() {
  PrefsPrepare(kAppDefFile, kAppDefSection);
  PrefsReadStr(kAppDefOwnPathKey, gAppDefOwnPath, "");
  PrefsReadStr(kAppDefOwnVerKey, gAppDefOwnVer, "");
}

void AppDefReadPlayer() {
  PrefsPrepare(kAppDefFile, kAppDefSection);
  PrefsReadStr("Drenmot-Path", gPlayerPath, "");
  PrefsReadStr("Drenmot-Ver", gPlayerVer, "");
  PrefsReadStr("Drenmot-WndClass", gPlayerWndClass, "");
  PrefsReadStr("Drenmot-CmdOpen", gPlayerCmdOpen, "");
  PrefsReadStr("Drenmot-CmdPlay", gPlayerCmdPlay, "");
  PrefsReadStr("Drenmot-CmdPlayClose", gPlayerCmdPlayClose, "");
}

bool AppDefWriteOwn(const std::string& pathKey, const std::string& versionKey, const std::string& versionText) {
  PrefsPrepare(kAppDefFile, kAppDefSection);
  // Both keys go inside one batch, so path and version are stored together and the batch end
  // reports for the pair.
  PrefsBatchBegin();
  PrefsWriteStr(pathKey, OwnPath());
  PrefsWriteStr(versionKey, versionText);
  const bool ok = PrefsBatchEnd();
  PrefsFlushCache();
  return ok;
}

}  // namespace ts
