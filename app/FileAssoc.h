// The player association table: one row per readable file extension,
// telling which player opens a file of that extension when the user plays
// it. Kept in section "FileFmtAssoc" of the option file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ErrMon.h"
#include "formats/ConForm.h"

namespace ts {

// Player numbers of a row.
constexpr int32_t kPlayerDrenmot = 1, kPlayerSystem = 2, kPlayerNone = NOT_FOUND;
constexpr int32_t kFasMaxItems = 1000;

struct QFasItem {
  std::string extension;    // with its "." (".avi"), at most 8 characters
  int32_t flags = 0;        // capability bits of the format
  std::string displayText;  // "AVI, Windows Audio Video Interleaved"
  std::string filterLabel;  // the format's label; the sort key
  int32_t formatId = ffNone;
  int32_t player = kPlayerNone;
};

struct QFasTable {
  std::vector<QFasItem> items;  // at most kFasMaxItems, ordered by label
};

std::unique_ptr<QFasTable> Fas_Create();
void Fas_Free(std::unique_ptr<QFasTable>& table);
// Adds a row per extension of every format of the side (1 input, 2 output)
// whose flags share a bit with the mask (mask 0: every format), keeping the
// table sorted by label without regard to case; a format goes before rows
// of an equal label, its extensions stay together in list order.
void Fas_AddAllFormats(QFasTable& table, int side, int32_t mask);
int32_t Fas_GetCount(const QFasTable& table);
// The first row of the extension (with or without its ".", any case);
// NOT_FOUND for none or an empty extension.
int32_t Fas_GetIndexByExt(const QFasTable& table, std::string_view extension);
QFasItem* Fas_GetItemPtr(QFasTable& table, int32_t index);  // nullptr outside the table
void Fas_SetAssoc(QFasTable& table, int32_t index, int32_t player);
int32_t Fas_GetAssoc(const QFasTable& table, int32_t index);  // kPlayerNone outside the table

// One key per row (its extension), the player as a decimal number, written
// in one file write; false when the file could not be written.
bool Fas_IniWriteAssoc(const QFasTable& table, const std::string& file, const std::string& section);
// Each row's player from its key; an empty value, a missing key or a text
// that is no number keeps the row's player.
void Fas_IniReadAssoc(QFasTable& table, const std::string& file, const std::string& section);

// The verb on the file type of the row's extension (the extension itself
// when the system knows no type for it). Failures are silent.
void Fas_RegAddCommand(const QFasTable& table, int32_t index, std::string_view verb, std::string_view caption,
                       const std::vector<std::string>& command);
void Fas_RegDeleteCommand(const QFasTable& table, int32_t index, std::string_view verb);
// The type Fas_RegAddCommand registers under for the row.
std::string Fas_RegKey(const QFasTable& table, int32_t index);

}  // namespace ts
