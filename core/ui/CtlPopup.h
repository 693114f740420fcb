// A context menu built from a text: items "text|id+100|" one after another.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/ui/VCLUtils.h"

namespace ts {

void PopupAddItem(std::string& menuText, const std::string& itemText, int32_t id);
// The items of a menu text with their platform ids (id + 100); empty item
// texts are skipped, an unreadable number gives 0.
std::vector<PopupItem> PopupParse(const std::string& menuText);
// Shows the menu at (x, y) (a negative value: the mouse position on that
// axis); the chosen item's id, or NOT_FOUND when nothing was chosen.
int32_t PopupDisplay(int32_t x, int32_t y, const std::string& menuText);

}  // namespace ts
