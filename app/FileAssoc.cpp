/*
 * Builds a table, sorted by format label, that maps file extensions to player numbers.
 * Fas_AddAllFormats fills it from the format descriptions, splitting each dotted extension list
 * into rows; callers then look a row up by extension and set its player, and the ini pair saves
 * and loads the players under the extension as key. The commands for a file type get their key
 * from Fas_RegKey, so adding and deleting resolve a row the same way. Rows are addressed by index,
 * and an index may shift when more formats are added.
 */
#include "app/FileAssoc.h"

#include "core/ErrMon.h"
#include "core/Preferences.h"
#include "core/RegWrap.h"
#include "core/Trace.h"

namespace ts {
namespace {

constexpr size_t kExtMax = 8, kTextMax = 128;

// ASCII only, so the bytes of other UTF-8 characters pass unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Byte-wise comparison without regard to ASCII case: <0, 0, >0.
int CompareText(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // Unsigned, so that bytes from 0x80 up sort after ASCII. If all shared bytes match, the
    // shorter text comes first.
    const unsigned char x = static_cast<unsigned char>(Lower(a[i])), y = static_cast<unsigned char>(Lower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The stored text fields hold at most n bytes; cut at a character boundary.
std::string Cut(std::string s, size_t n) {
  if (s.size() <= n) return s;
  // Steps back over UTF-8 continuation bytes. If a three-byte character starts at byte 126 and n
  // is 128, bytes 128 and 127 are continuations, so the text is cut to 126 bytes and the character
  // goes as a whole.
  size_t at = n;
  while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
  s.resize(at);
  return s;
}

int32_t ExtGetCount(std::string_view list) {
  int32_t n = 0;
  for (char c : list) n += c == '.';
  return n;
}

// The first extension of the list with its dot; with `remove` it is cut off.
void ExtGetNext(std::string& list, bool remove, std::string& extension) {
  // From ".jpg.jpeg" this takes ".jpg" and, with remove, leaves ".jpeg". Text before the first dot
  // is skipped and removed too. The extension must be a different string from the list, as it is
  // cleared before the list is read.
  extension.clear();
  const size_t start = list.find('.');
  if (start == std::string::npos) {
    if (remove) list.clear();
    return;
  }
  size_t end = list.find('.', start + 1);
  if (end == std::string::npos) end = list.size();
  extension = list.substr(start, end - start);
  if (remove) list.erase(0, end);
}

bool SameExtension(std::string_view a, std::string_view b) { return CompareText(a, b) == 0; }

}  // namespace

std::unique_ptr<QFasTable> Fas_Create() {
  MonScope mon("FileAssoc.Fas_Create");
  auto table = std::make_unique<QFasTable>();
  table->items.reserve(64);
  return table;
}

void Fas_Free(std::unique_ptr<QFasTable>& table) {
  MonScope mon("FileAssoc.Fas_Free");
  table.reset();
}

void Fas_AddAllFormats(QFasTable& table, int side, int32_t mask) {
  MonScope mon("FileAssoc.Fas_AddAllFormats");
  QffDesc desc;
  for (int index = 0; int32_t(table.items.size()) < kFasMaxItems && FFGetDescByIndex(desc, index, side); ++index) {
    if (mask != 0 && (mask & desc.flags) == 0) continue;
    const int32_t n = ExtGetCount(desc.extensions);
    // a format whose rows would not all fit is not taken
    if (n == 0 || int32_t(table.items.size()) + n > kFasMaxItems) break;
    // Finds the first row whose label is not below the new one, which relies on the table being
    // sorted already. With rows AVI and WAV, a label MP3 gets position 1. The new rows are
    // collected first and inserted in one go, so they keep their list order.
    size_t p = 0;
    while (p < table.items.size() && CompareText(table.items[p].filterLabel, desc.label) < 0) ++p;
    std::vector<QFasItem> rows;
    std::string list = desc.extensions, ext;
    for (int32_t i = 0; i < n; ++i) {
      ExtGetNext(list, true, ext);
      QFasItem item;
      item.extension = Cut(ext, kExtMax);
      item.flags = desc.flags;
      std::string shown;
      // ext holds at least its dot, because n counted the dots, so substr(1) stays in range.
      for (char c : ext.substr(1)) shown += Upper(c);
      item.displayText = Cut(shown + ", " + desc.longName, kTextMax);
      item.filterLabel = Cut(desc.label, kTextMax);
      // The id comes from a lookup of a made-up file name such as "a.avi" on the input side,
      // whatever side the rows are taken from.
      item.formatId = FFGetFormat("a" + ext, ffSideInput);
      item.player = kPlayerNone;
      rows.push_back(std::move(item));
    }
    table.items.insert(table.items.begin() + std::ptrdiff_t(p), rows.begin(), rows.end());
  }
}

int32_t Fas_GetCount(const QFasTable& table) { return int32_t(table.items.size()); }

int32_t Fas_GetIndexByExt(const QFasTable& table, std::string_view extension) {
  // The dot is dropped on both sides of the comparison, so "avi" and ".AVI" find the same row.
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  if (extension.empty()) return NOT_FOUND;
  for (size_t i = 0; i < table.items.size(); ++i) {
    std::string_view own = table.items[i].extension;
    if (!own.empty() && own.front() == '.') own.remove_prefix(1);
    if (SameExtension(own, extension)) return int32_t(i);
  }
  return NOT_FOUND;
}

QFasItem* Fas_GetItemPtr(QFasTable& table, int32_t index) {
  if (index < 0 || index >= int32_t(table.items.size())) return nullptr;
  // Points into the vector, so it must not be kept across Fas_AddAllFormats, which may move the
  // rows.
  return &table.items[size_t(index)];
}

void Fas_SetAssoc(QFasTable& table, int32_t index, int32_t player) {
  if (QFasItem* item = Fas_GetItemPtr(table, index)) item->player = player;
}

int32_t Fas_GetAssoc(const QFasTable& table, int32_t index) {
  if (index < 0 || index >= int32_t(table.items.size())) return kPlayerNone;
  return table.items[size_t(index)].player;
}

bool Fas_IniWriteAssoc(const QFasTable& table, const std::string& file, const std::string& section) {
  MonScope mon("FileAssoc.Fas_IniWriteAssoc");
  PrefsPrepare(file, section);
  PrefsBatchBegin();
  // none is written as its number: an empty value reads back as the default
  for (const QFasItem& item : table.items) PrefsWriteInt(item.extension, item.player);
  const bool ok = PrefsBatchEnd();
  PrefsFlushCache();
  return ok;
}

void Fas_IniReadAssoc(QFasTable& table, const std::string& file, const std::string& section) {
  MonScope mon("FileAssoc.Fas_IniReadAssoc");
  PrefsPrepare(file, section);
  // The row's present player is passed as the default, which is how an unreadable key leaves it
  // unchanged.
  for (QFasItem& item : table.items) PrefsReadInt(item.extension, item.player, item.player);
}

std::string Fas_RegKey(const QFasTable& table, int32_t index) {
  if (index < 0 || index >= int32_t(table.items.size())) return {};
  std::string key = table.items[size_t(index)].extension, type;
  RegFileTypeGet(key, type);
  // A type that is empty or starts with a dot is not taken, and the extension stays the key.
  if (!type.empty() && type.front() != '.') key = type;
  return key;
}

void Fas_RegAddCommand(const QFasTable& table, int32_t index, std::string_view verb, std::string_view caption,
                       const std::vector<std::string>& command) {
  MonScope mon("FileAssoc.Fas_RegAddCommand");
  const std::string key = Fas_RegKey(table, index);
  // The key is empty for an index outside the table, and then nothing is registered.
  if (!key.empty()) RegFileCmdCreate(key, verb, caption, command, false);
}

void Fas_RegDeleteCommand(const QFasTable& table, int32_t index, std::string_view verb) {
  MonScope mon("FileAssoc.Fas_RegDeleteCommand");
  const std::string key = Fas_RegKey(table, index);
  if (!key.empty()) RegFileCmdDelete(key, verb);
}

}  // namespace ts
