// The text rules under the file and colour dialogs: filter strings in the
// "description|pattern|..." form, extension completion, the order of a
// multiple selection, custom colour keys.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ts {

// The extension (".bmp") of the filter's index-th (1-based) pattern; empty
// when there is no such entry, no "." or a "*" in the extension.
void FilterToExt(std::string_view filter, int32_t index, std::string& ext);
// The name with the filter's extension when forced, when it has none, or
// when its extension holds "_" or "-"; otherwise the name unchanged.
void CompleteName(const std::string& name, std::string_view filter, int32_t index, bool force, std::string& result);
// Puts a multiple selection in the order the user sees (first and last
// exchanged where the dialog gives them rotated).
void OrderProperly(std::vector<std::string>& names);

// Qt name filters of a filter string: "Pictures (*.bmp *.dib *.BMP *.DIB)".
// Names on Linux are case-sensitive, so each pattern gets its upper-case
// twin; "*.*" becomes "*".
std::vector<std::string> FilterToQt(std::string_view filter);

// Custom colour keys "ColorA" .. "ColorP" and their 6-digit hex values.
std::string CustomColorKey(int index);
std::string ColorToHex6(uint32_t colour);
uint32_t Hex6ToColor(std::string_view text);  // invalid text gives 0xFFFFFF

}  // namespace ts
