// Import of the effect chains of the older program's scripts (".scr", exactly
// 1,925 bytes). A script is checked whole before it replaces the effect list.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ts {

constexpr size_t kZvrScriptSize = 1925;
constexpr int32_t kZvrSlots = 25;

struct QZvrEntry {
  int32_t position = 0;  // in the effect catalogue
  double value[6] = {};
};

// Catalogue position of a script's effect code; -1 when it has none.
int32_t ZVRCodePosition(int32_t code);
// Size, magic, an entry count of 0..25, a known code and finite values in
// every used entry; false for anything else.
bool ZVRParse(std::span<const uint8_t> bytes, std::vector<QZvrEntry>& entries);
// Opens the script read-only; when it is valid, its effects replace the
// effect list. False (the list unchanged) otherwise.
bool ZVR_LoadScript(const std::string& name);

}  // namespace ts
