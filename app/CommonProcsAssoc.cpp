/*
 * Keeps the table that maps input file extensions to a player, and registers or removes the
 * program's shell verb. FileAssocInit has to run first: until gFileAssoc exists, PlayerOfExtension
 * answers kPlayerNone. The verb functions do not use the table.
 */
#include <unistd.h>

#include "app/CommonProcs.h"
#include "app/FileAssoc.h"
#include "app/ShellExtension.h"
#include "core/Trace.h"

namespace ts {

std::unique_ptr<QFasTable> gFileAssoc;

namespace {

constexpr const char* kVerb = "TslomOpen";
constexpr const char* kVerbCaption = "Open with Tessaloom";

std::string ExePath() {
  char buf[4096];
  // readlink adds no terminating zero, so the length comes from n. A failure gives an empty
  // string, and ShellVerbAdd then registers nothing.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

}  // namespace

void FileAssocInit() {
  MonScope mon("CommonProcs.FileAssocInit");
  gFileAssoc = Fas_Create();
  Fas_AddAllFormats(*gFileAssoc, ffSideInput, 0);
  for (QFasItem& item : gFileAssoc->items) {
    const int32_t id = item.formatId;
    const bool system = id == ffAVI || id == ffMPEG || id == ffGIF || id == ffWAV || id == ffMPA;
    item.player = system ? kPlayerSystem : kPlayerDrenmot;
  }
  // Comes after the loop, which sets the player of each row and would overwrite what the ini file
  // supplied.
  Fas_IniReadAssoc(*gFileAssoc, gIniFile, "FileFmtAssoc");
}

void FileAssocDone() { Fas_Free(gFileAssoc); }

int32_t PlayerOfExtension(const std::string& fileName) {
  MonScope mon("CommonProcs.PlayerOfExtension");
  if (!gFileAssoc) return kPlayerNone;
  const size_t slash = fileName.rfind('/');
  const size_t dot = fileName.rfind('.');
  // In "/a.b/file" the last dot belongs to the folder, so there is no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return kPlayerNone;
  const int32_t row = Fas_GetIndexByExt(*gFileAssoc, std::string_view(fileName).substr(dot));
  return row == NOT_FOUND ? kPlayerNone : Fas_GetAssoc(*gFileAssoc, row);
}

std::vector<std::string> ShellVerbCommand(const std::string& program) { return {program, "/OpenFile=%L"}; }

void ShellVerbAdd() {
  MonScope mon("CommonProcs.ShellVerbAdd");
  const std::string program = ExePath();
  if (!program.empty()) ShellExt_Create(kVerb, kVerbCaption, ShellVerbCommand(program));
}

void ShellVerbRemove() {
  MonScope mon("CommonProcs.ShellVerbRemove");
  ShellExt_Delete(kVerb);
}

}  // namespace ts
