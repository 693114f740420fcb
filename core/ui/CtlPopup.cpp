/*
 * Builds a context menu as one string and shows it through the UI host. PopupAddItem appends items
 * to the string, and PopupDisplay parses it, shows the items and turns the chosen platform id back
 * into the caller's id.
 */
#include "core/ui/CtlPopup.h"

#include <QCursor>
#include <charconv>

#include "core/ErrMon.h"

namespace ts {
namespace {

// Cuts the text up to the next "|" (with it) off the front.
std::string CutPart(std::string& rest) {
  size_t bar = rest.find('|');
  std::string part = rest.substr(0, bar);
  // Without a bar the whole rest is taken and erased, which is what lets the loop in PopupParse
  // end.
  rest.erase(0, bar == std::string::npos ? rest.size() : bar + 1);
  return part;
}

}  // namespace

// Bars are dropped from the text because they separate the fields. Item "Copy" with id 5 appends
// "Copy|105|"; the sum is made in 64 bits so that a large id cannot overflow.
void PopupAddItem(std::string& menuText, const std::string& itemText, int32_t id) {
  std::string t;
  for (char c : itemText)
    if (c != '|') t += c;
  menuText += t + "|" + std::to_string(static_cast<int64_t>(id) + 100) + "|";
}

std::vector<PopupItem> PopupParse(const std::string& menuText) {
  std::vector<PopupItem> items;
  std::string rest = menuText;
  while (!rest.empty()) {
    std::string text = CutPart(rest);
    if (text.empty()) continue;
    std::string num = CutPart(rest);
    int32_t id = 0;
    auto [p, ec] = std::from_chars(num.data(), num.data() + num.size(), id);
    // The number must be used up to its last character: "12x" gives 0, not 12.
    if (ec != std::errc() || p != num.data() + num.size()) id = 0;
    items.push_back({text, id});
  }
  return items;
}

int32_t PopupDisplay(int32_t x, int32_t y, const std::string& menuText) {
  int32_t result = NOT_FOUND;
  QPoint mouse = QCursor::pos();
  if (x < 0) x = mouse.x();
  if (y < 0) y = mouse.y();
  std::vector<PopupItem> items = PopupParse(menuText);
  if (items.empty()) return result;
  int32_t chosen = GetUiHost().Popup(x, y, items);
  // The host's 0 means nothing was chosen. The offset of 100 keeps an item with id 0 apart from
  // that, as it travels as 100.
  if (chosen != 0) result = chosen - 100;
  return result;
}

}  // namespace ts
