#include "app/ShellExtension.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "app/FileAssoc.h"
#include "core/RegWrap.h"
#include "core/Trace.h"
#include "platform/shell/Shell.h"

namespace ts {
namespace {

struct OwnType {
  std::string type, glob, comment;
};

std::string XmlEscaped(std::string_view s) {
  std::string o;
  for (char c : s) {
    switch (c) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '"': o += "&quot;"; break;
      default: o += c;
    }
  }
  return o;
}

bool IsDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The databases are rebuilt by their tools; without a tool (or a folder)
// there is nothing to update.
void UpdateDatabase(const char* tool, const std::string& folder) {
  if (IsDir(folder)) (void)platform::SpawnAndWait(tool, {folder}, "");
}

void UpdateMimeDatabase() { UpdateDatabase("update-mime-database", platform::XdgDataHome() + "/mime"); }
// Verbs name a file of ours: letters, digits, "_" and "-" only.
bool ValidVerb(std::string_view v) {
  return !v.empty() && v.size() <= 64 && std::all_of(v.begin(), v.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

void UpdateDesktopDatabase() { UpdateDatabase("update-desktop-database", platform::XdgDataHome() + "/applications"); }

// The rows whose extension has no type but ours (ours counts: an earlier
// declaration of this program).
std::vector<OwnType> TypesToDeclare(const QFasTable& table) {
  std::vector<OwnType> out;
  for (const QFasItem& item : table.items) {
    const std::string own = RegFallbackType(item.extension);
    std::string known;
    RegFileTypeGet(item.extension, known);
    if (own.empty() || (!known.empty() && known != own)) continue;
    if (std::any_of(out.begin(), out.end(), [&](const OwnType& t) { return t.type == own; })) continue;
    out.push_back({own, "*" + item.extension, item.filterLabel});
  }
  return out;
}

bool WriteTypes(const std::vector<OwnType>& types) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  for (const OwnType& t : types) {
    xml += "  <mime-type type=\"" + XmlEscaped(t.type) + "\">\n";
    xml += "    <comment>" + XmlEscaped(t.comment) + "</comment>\n";
    xml += "    <glob pattern=\"" + XmlEscaped(t.glob) + "\"/>\n";
    xml += "  </mime-type>\n";
  }
  xml += "</mime-info>\n";
  const std::string data = platform::XdgDataHome();
  for (const std::string& d : {data, data + "/mime", data + "/mime/packages"}) ::mkdir(d.c_str(), 0700);
  return platform::WriteFileAtomic(ShellExtTypesPath(), xml, 0644);
}

}  // namespace

std::string ShellExtTypesPath() { return platform::XdgDataHome() + "/mime/packages/tessaloom.xml"; }

void ShellExt_Create(std::string_view verb, std::string_view caption, const std::vector<std::string>& command) {
  MonScope mon("ShellExtension.ShellExt_Create");
  std::unique_ptr<QFasTable> table = Fas_Create();
  Fas_AddAllFormats(*table, ffSideInput, 0);
  // the types first, so that the entry lists what the database then knows
  const std::vector<OwnType> types = TypesToDeclare(*table);
  if (!types.empty() && WriteTypes(types)) UpdateMimeDatabase();
  for (int32_t i = 0; i < Fas_GetCount(*table); ++i) Fas_RegAddCommand(*table, i, verb, caption, command);
  UpdateDesktopDatabase();
  Fas_Free(table);
}

void ShellExt_Delete(std::string_view verb) {
  MonScope mon("ShellExtension.ShellExt_Delete");
  std::unique_ptr<QFasTable> table = Fas_Create();
  Fas_AddAllFormats(*table, ffSideInput, 0);
  for (int32_t i = 0; i < Fas_GetCount(*table); ++i) Fas_RegDeleteCommand(*table, i, verb);
  // a type that changed since it was registered is not found above; the
  // entry is the verb's own, so it goes whole
  if (ValidVerb(verb)) ::unlink(RegVerbEntryPath(verb).c_str());
  if (::unlink(ShellExtTypesPath().c_str()) == 0) UpdateMimeDatabase();
  UpdateDesktopDatabase();
  Fas_Free(table);
}

}  // namespace ts
