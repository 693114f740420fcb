/*
 * Keeps a small table in which fields are columns and items are rows; a field's slot number
 * indexes both its type and its cell in each item. Setters and getters find the cell by field id
 * and then check the type, so a wrong type records an error while a missing field or item is
 * passed over quietly. Fields must be added before values can be stored in them.
 */
#include "effects/ValueList.h"

#include <limits>

#include "core/ErrMon.h"
#include "core/ErrText.h"

namespace ts {

namespace {

bool TypeIs(int32_t type, int32_t wanted) {
  if (type == wanted) return true;
  ErrSet(kErrGeneral, kGenInvalidType, __LINE__);
  return false;
}

// A field is set and read only as the type it was added with.
template <class T>
void SetTyped(QVList& list, int32_t item, int32_t id, int32_t kind, const T& value) {
  QVari* cell = nullptr;
  int32_t type = 0;
  if (VList_FindField(list, item, id, cell, type) && TypeIs(type, kind)) cell->value = value;
}

// def when the item has no such field; a cell of the type that holds no value of it reads as empty.
template <class T>
T GetTyped(const QVList& list, int32_t item, int32_t id, int32_t kind, const T& def, const T& empty) {
  const QVari* cell = nullptr;
  int32_t type = 0;
  if (!VList_FindField(list, item, id, cell, type) || !TypeIs(type, kind)) return def;
  const T* v = std::get_if<T>(&cell->value);
  return v ? *v : empty;
}

}  // namespace

// An integer field that was added but never set therefore reads as NOT_FOUND, not as the caller's
// default.
void Vari_Reset(QVari& cell, int32_t type) {
  switch (type) {
    case vtInteger: cell.value = NOT_FOUND; break;
    case vtDouble: cell.value = NOT_GIVEN; break;
    case vtString: cell.value = std::string(); break;
    default: cell.value = int32_t(0);
  }
}

void VList_Alloc(QVList& list) { list = QVList{}; }

// Only the items go; the field definitions stay, whereas VList_Alloc drops both.
void VList_Free(QVList& list) {
  list.items.clear();
  list.items.shrink_to_fit();
}

void VList_AddField(QVList& list, int32_t id, int32_t type) {
  if (VList_FindFieldByID(list, id) != NOT_FOUND) {
    ErrSet(kErrGeneral, kGenInvalidType, __LINE__);
    return;
  }
  // When the slots are full nothing is added, and later look-ups of this id find no field.
  if (list.fieldCount >= kVListMaxFields) return;
  const size_t slot = size_t(list.fieldCount);
  list.fieldIds[slot] = id;
  list.fieldTypes[slot] = type;
  ++list.fieldCount;
  // Items appended earlier already have this slot, so it is reset to match the new type.
  for (QVItem& item : list.items) Vari_Reset(item[slot], type);
}

int32_t VList_FindFieldByID(const QVList& list, int32_t id) {
  for (int32_t i = 0; i < list.fieldCount && i < kVListMaxFields; ++i)
    if (list.fieldIds[size_t(i)] == id) return i;
  return NOT_FOUND;
}

int32_t VList_Append(QVList& list) {
  QVItem item;
  // Slots without a field are reset as well; VList_AddField resets them again once they get a
  // type.
  for (size_t i = 0; i < item.size(); ++i) Vari_Reset(item[i], list.fieldTypes[i]);
  list.items.push_back(std::move(item));
  return int32_t(list.items.size() - 1);
}

int32_t VList_GetCount(const QVList& list) { return int32_t(list.items.size()); }

// The cell points into the item vector, so it must not be kept across VList_Append, which can move
// the items. On false, cell and type are left untouched.
bool VList_FindField(const QVList& list, int32_t item, int32_t id, const QVari*& cell, int32_t& type) {
  const int32_t slot = VList_FindFieldByID(list, id);
  if (slot == NOT_FOUND || item < 0 || size_t(item) >= list.items.size()) return false;
  cell = &list.items[size_t(item)][size_t(slot)];
  type = list.fieldTypes[size_t(slot)];
  return true;
}

bool VList_FindField(QVList& list, int32_t item, int32_t id, QVari*& cell, int32_t& type) {
  const QVari* found = nullptr;
  if (!VList_FindField(static_cast<const QVList&>(list), item, id, found, type)) return false;
  // Casting away const is allowed because the list itself came in non-const.
  cell = const_cast<QVari*>(found);
  return true;
}

void VList_SetInt(QVList& list, int32_t item, int32_t id, int32_t value) {
  SetTyped<int32_t>(list, item, id, vtInteger, value);
}

void VList_SetFloat(QVList& list, int32_t item, int32_t id, double value) {
  SetTyped<double>(list, item, id, vtDouble, value);
}

void VList_SetStr(QVList& list, int32_t item, int32_t id, const std::string& value) {
  SetTyped<std::string>(list, item, id, vtString, value);
}

int32_t VList_GetInt(const QVList& list, int32_t item, int32_t id, int32_t def) {
  // def is passed for both the missing field and the empty cell; only the string getter tells them
  // apart.
  return GetTyped<int32_t>(list, item, id, vtInteger, def, def);
}

double VList_GetFloat(const QVList& list, int32_t item, int32_t id, double def) {
  return GetTyped<double>(list, item, id, vtDouble, def, def);
}

std::string VList_GetStr(const QVList& list, int32_t item, int32_t id, const std::string& def) {
  return GetTyped<std::string>(list, item, id, vtString, def, std::string());
}

// Returns the first matching item, or def. Searching for 5, an item without the field reads as 4;
// the smallest int32_t uses the largest instead, because subtracting 1 would overflow.
int32_t VList_FindInt(const QVList& list, int32_t id, int32_t value, int32_t def) {
  // an item without the field reads as value - 1 and so never matches
  const int32_t miss = value == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : value - 1;
  for (int32_t i = 0; i < VList_GetCount(list); ++i)
    if (VList_GetInt(list, i, id, miss) == value) return i;
  return def;
}

void VList_Prepare2(QVList& list) {
  // Starting from an empty list keeps ids 0 and 1 from clashing with fields added before.
  VList_Alloc(list);
  VList_AddField(list, 0, vtString);
  VList_AddField(list, 1, vtInteger);
}

// Needs VList_Prepare2 first: without those fields the item is still appended, but the name and
// value are not stored.
void VList_Add2(QVList& list, const std::string& name, int32_t value) {
  const int32_t i = VList_Append(list);
  VList_SetStr(list, i, 0, name);
  VList_SetInt(list, i, 1, value);
}

void VList_Prepare4(QVList& list) {
  VList_Alloc(list);
  VList_AddField(list, 0, vtString);
  VList_AddField(list, 1, vtInteger);
  VList_AddField(list, 2, vtInteger);
  VList_AddField(list, 3, vtInteger);
}

// Relies on the ids and types set up by VList_Prepare4, so the two must change together.
void VList_Add4(QVList& list, const std::string& name, int32_t first, int32_t second, int32_t third) {
  const int32_t i = VList_Append(list);
  VList_SetStr(list, i, 0, name);
  VList_SetInt(list, i, 1, first);
  VList_SetInt(list, i, 2, second);
  VList_SetInt(list, i, 3, third);
}

}  // namespace ts
