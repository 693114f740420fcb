// Value lists: small typed tables of up to 16 fields (id and type) and any number of items, one
// cell per field; the preset lists of the dialogs and menus are built from them.
// A type mismatch or a duplicate field id is (4, 3) "Invalid variable type.", raised in the
// caller's scope; item indexes out of range are not errors.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace ts {

constexpr int32_t kVListMaxFields = 16;
// Field types.
constexpr int32_t vtInteger = 1, vtOther = 2, vtDouble = 3, vtString = 4;

// One cell: an integer (also the 32-bit "other" value), a double or an owned text.
struct QVari {
  std::variant<int32_t, double, std::string> value{int32_t(0)};
};

using QVItem = std::array<QVari, kVListMaxFields>;  // one cell per field slot

struct QVList {
  int32_t fieldCount = 0;
  std::array<int32_t, kVListMaxFields> fieldIds{};
  std::array<int32_t, kVListMaxFields> fieldTypes{};
  std::vector<QVItem> items;
};

void VList_Alloc(QVList& list);
void VList_Free(QVList& list);
void VList_AddField(QVList& list, int32_t id, int32_t type);  // a 17th field is ignored
int32_t VList_FindFieldByID(const QVList& list, int32_t id);  // slot, NOT_FOUND when absent
int32_t VList_Append(QVList& list);                           // index of the new item, cells reset
int32_t VList_GetCount(const QVList& list);
void VList_SetInt(QVList& list, int32_t item, int32_t id, int32_t value);
void VList_SetFloat(QVList& list, int32_t item, int32_t id, double value);
void VList_SetStr(QVList& list, int32_t item, int32_t id, const std::string& value);
int32_t VList_GetInt(const QVList& list, int32_t item, int32_t id, int32_t def);
double VList_GetFloat(const QVList& list, int32_t item, int32_t id, double def);
std::string VList_GetStr(const QVList& list, int32_t item, int32_t id, const std::string& def);
// First item whose integer cell of field id equals value; def when none.
int32_t VList_FindInt(const QVList& list, int32_t id, int32_t value, int32_t def);
void VList_Prepare2(QVList& list);  // field 0 string, field 1 integer
void VList_Add2(QVList& list, const std::string& name, int32_t value);
void VList_Prepare4(QVList& list);  // field 0 string, fields 1 .. 3 integer
void VList_Add4(QVList& list, const std::string& name, int32_t first, int32_t second, int32_t third);
// The cell and type of field id in item; false when either is missing.
bool VList_FindField(const QVList& list, int32_t item, int32_t id, const QVari*& cell, int32_t& type);
bool VList_FindField(QVList& list, int32_t item, int32_t id, QVari*& cell, int32_t& type);
// Reset values: integer NOT_FOUND, other 0, double NOT_GIVEN, string empty.
void Vari_Reset(QVari& cell, int32_t type);

}  // namespace ts
