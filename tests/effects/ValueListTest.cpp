/*
 * Drives a small table whose columns are typed fields with an id and whose rows are appended
 * items. Each test gives the shared list its fields first, through a Prepare call or through Alloc
 * and AddField, then adds items and reads cells by item index and field id. Two kinds of failure
 * are kept apart: an item or field that does not exist quietly yields the caller's default, while
 * a field of the wrong type raises an invalid type error. Caught turns a raised error into a pair
 * of category and code for comparison.
 */
#include "effects/ValueList.h"

#include <gtest/gtest.h>

#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "tests/common/Caught.h"
#include "tests/common/CleanState.h"

namespace ts {
namespace {

using testing::Caught;

const std::pair<int32_t, int32_t> kInvalidType{kErrGeneral, kGenInvalidType};
// Caught gives this pair when the call raised nothing.
const std::pair<int32_t, int32_t> kNoError{0, 0};

class VList : public testing::CleanState {
 protected:
  // The list is freed before the base class finishes, the reverse of the order in which they were
  // set up.
  void TearDown() override {
    VList_Free(list);
    testing::CleanState::TearDown();
  }
  QVList list;
};

TEST_F(VList, NamesWithOneValue) {
  VList_Prepare2(list);
  VList_Add2(list, "24 fps", 24);
  VList_Add2(list, "25 fps", 25);
  // A second item with the value 25 makes the search below ambiguous, so it can show that the
  // lower item index wins.
  VList_Add2(list, "PAL", 25);
  EXPECT_EQ(VList_GetCount(list), 3);
  EXPECT_EQ(VList_GetStr(list, 1, 0, "x"), "25 fps");
  EXPECT_EQ(VList_GetInt(list, 5, 1, -1), -1) << "item past the list";
  EXPECT_EQ(VList_GetInt(list, -1, 1, -1), -1);
  EXPECT_EQ(VList_GetInt(list, 0, 9, -7), -7) << "no such field";
  EXPECT_EQ(VList_GetStr(list, 3, 0, "x"), "x");
  EXPECT_EQ(VList_FindInt(list, 1, 25, -1), 1) << "first match in item order";
  EXPECT_EQ(VList_FindInt(list, 1, 30, -1), -1);
  EXPECT_EQ(VList_FindInt(list, 7, 25, -3), -3) << "an item without the field never matches";
  // setters outside the list change nothing and raise nothing
  EXPECT_EQ(Caught([&] {
              VList_SetInt(list, 3, 1, 99);
              VList_SetStr(list, -1, 0, "y");
              VList_SetInt(list, 0, 9, 99);
            }),
            kNoError);
  EXPECT_EQ(VList_GetCount(list), 3);
}

TEST_F(VList, NamesWithThreeNumbers) {
  VList_Prepare4(list);
  VList_Add4(list, "VGA", 640, 480, 1);
  VList_Add4(list, "PAL", 720, 576, 2);
  EXPECT_EQ(list.fieldCount, 4);
  EXPECT_EQ(VList_GetStr(list, 1, 0, ""), "PAL");
  EXPECT_EQ(VList_GetInt(list, 1, 1, 0), 720);
  EXPECT_EQ(VList_GetInt(list, 1, 2, 0), 576);
  EXPECT_EQ(VList_GetInt(list, 1, 3, 0), 2);
  EXPECT_EQ(VList_FindInt(list, 2, 480, -1), 0);
}

TEST_F(VList, CellsStartAtTheResetValueOfTheirType) {
  VList_Alloc(list);
  VList_AddField(list, 10, vtInteger);
  VList_AddField(list, 11, vtDouble);
  VList_AddField(list, 12, vtString);
  ASSERT_EQ(VList_Append(list), 0);
  // A fresh integer cell holds NOT_FOUND itself, so the default 5 is not used: the cell exists. A
  // caller cannot tell such a cell from a stored NOT_FOUND.
  EXPECT_EQ(VList_GetInt(list, 0, 10, 5), NOT_FOUND);
  EXPECT_EQ(VList_GetFloat(list, 0, 11, 5.0), -1357902468.0);
  EXPECT_EQ(VList_GetStr(list, 0, 12, "def"), "") << "an unset text reads empty, not the default";
  VList_SetFloat(list, 0, 11, 29.97);
  EXPECT_EQ(VList_GetFloat(list, 0, 11, 0), 29.97);

  // a field added later is reset in the items that exist
  VList_SetInt(list, 0, 10, 3);
  ASSERT_EQ(VList_Append(list), 1);
  VList_AddField(list, 13, vtInteger);
  VList_AddField(list, 14, vtOther);
  VList_AddField(list, 15, vtString);
  for (int32_t item : {0, 1}) {
    EXPECT_EQ(VList_GetInt(list, item, 13, 0), NOT_FOUND);
    EXPECT_EQ(VList_GetStr(list, item, 15, "d"), "");
  }
  // The field with id 14 was the fifth one added, so it sits at position 4 of the item. It is read
  // directly from the variant, which holds an int32_t for this type.
  EXPECT_EQ(std::get<int32_t>(list.items[0][4].value), 0) << "other: 0";
  EXPECT_EQ(VList_GetInt(list, 0, 10, 0), 3) << "older cells keep their values";
}

TEST_F(VList, SeventeenthFieldIsIgnored) {
  VList_Alloc(list);
  for (int32_t id = 0; id < 16; ++id) VList_AddField(list, 100 + id, vtInteger);
  VList_Append(list);
  // The list holds at most 16 fields. One more is dropped without an error, so a caller that needs
  // to know has to look the id up afterwards.
  EXPECT_EQ(Caught([&] { VList_AddField(list, 200, vtString); }), kNoError);
  EXPECT_EQ(list.fieldCount, 16);
  EXPECT_EQ(VList_FindFieldByID(list, 200), NOT_FOUND);
  EXPECT_EQ(VList_FindFieldByID(list, 115), 15);
  EXPECT_EQ(VList_GetInt(list, 0, 115, 0), NOT_FOUND);
}

TEST_F(VList, DuplicateIdsAndTypeMismatchesAreInvalidType) {
  VList_Prepare2(list);
  VList_Add2(list, "a", 1);
  // The id is already taken by the integer field, and the refused call must not change that
  // field's type.
  EXPECT_EQ(Caught([&] { VList_AddField(list, 1, vtDouble); }), kInvalidType);
  EXPECT_EQ(list.fieldCount, 2);
  EXPECT_EQ(list.fieldTypes[1], vtInteger) << "the existing field is kept";
  const struct {
    const char* what;
    std::function<void()> call;
  } cases[] = {
      {"SetInt on a text", [&] { VList_SetInt(list, 0, 0, 5); }},
      {"SetFloat on an integer", [&] { VList_SetFloat(list, 0, 1, 5); }},
      {"SetStr on an integer", [&] { VList_SetStr(list, 0, 1, "5"); }},
      {"GetInt of a text", [&] { VList_GetInt(list, 0, 0, 5); }},
      {"GetFloat of an integer", [&] { VList_GetFloat(list, 0, 1, 5); }},
      {"GetStr of an integer", [&] { VList_GetStr(list, 0, 1, "5"); }},
      {"FindInt over a text", [&] { VList_FindInt(list, 0, 5, -1); }},
  };
  for (const auto& c : cases) EXPECT_EQ(Caught(c.call), kInvalidType) << c.what;
  EXPECT_EQ(VList_GetStr(list, 0, 0, ""), "a");
  EXPECT_EQ(VList_GetInt(list, 0, 1, 0), 1);

  // where the error cannot raise (no scope open), the getter gives the default
  ASSERT_EQ(ErrScopeDepth(), 0);
  // Outside a scope the call returns normally and the error stays recorded, so it is cleared at
  // the end before the fixture's teardown.
  EXPECT_EQ(VList_GetInt(list, 0, 0, 42), 42);
  EXPECT_EQ(ErrCategory(), kErrGeneral);
  EXPECT_EQ(ErrCode(), kGenInvalidType);
  ErrClear();
}

TEST_F(VList, TextsAreCopiesBothWays) {
  VList_Prepare2(list);
  std::string name = "first";
  VList_Add2(list, name, 1);
  // Changing the caller's string after the add must not reach the list, and below, changing a
  // returned string must not either.
  name[0] = 'F';
  EXPECT_EQ(VList_GetStr(list, 0, 0, ""), "first");
  std::string got = VList_GetStr(list, 0, 0, "");
  got += " changed";
  EXPECT_EQ(VList_GetStr(list, 0, 0, ""), "first");
  VList_SetStr(list, 0, 0, std::string(1000, 'z'));
  EXPECT_EQ(VList_GetStr(list, 0, 0, ""), std::string(1000, 'z'));
  VList_SetStr(list, 0, 0, "");
  EXPECT_EQ(VList_GetStr(list, 0, 0, "d"), "");
  VList_Free(list);
  EXPECT_EQ(VList_GetCount(list), 0);
}

}  // namespace
}  // namespace ts
