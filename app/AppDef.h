// The section "quorvik" of win.ini ($XDG_CONFIG_HOME/quorvik.ini) that this
// program shares with the sibling player: where each program lives and how
// the player is driven. Every routine leaves the settings module selected on
// that file and section.
#pragma once

#include <string>

namespace ts {

inline constexpr const char* kAppDefFile = "win.ini";
inline constexpr const char* kAppDefSection = "quorvik";
inline constexpr const char* kAppDefOwnPathKey = "Tessaloom-Path";
inline constexpr const char* kAppDefOwnVerKey = "Tessaloom-Ver";
inline constexpr const char* kAppVersion = "2.7.2";

extern std::string gAppDefOwnPath, gAppDefOwnVer;
extern std::string gPlayerPath, gPlayerVer, gPlayerWndClass, gPlayerCmdOpen, gPlayerCmdPlay, gPlayerCmdPlayClose;

void AppDefReadOwn();
void AppDefReadPlayer();
// Stores the running program's full path and the version text in one write;
// false when the file could not be written (it then stays as it was).
bool AppDefWriteOwn(const std::string& pathKey, const std::string& versionKey, const std::string& versionText);

}  // namespace ts
