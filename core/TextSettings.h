// The text settings record of the text effect, stored inside effect
// parameter blocks and session files: 441 bytes, little-endian, packed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ts {

class ByteReader;
class ByteWriter;

struct QTextSettings {
  std::string fontName = "Arial";  // ShortString[128]
  int32_t fontHeight = 24;
  int32_t charset = 0;
  int32_t textColor = 0xFFFFFF;  // red in the low byte
  int32_t style = 1;             // 1 bold, 2 italic, 4 underline, 8 strikeout
  int32_t effect = 1;            // 0 none, 1 drop shadow, 2 border
  int32_t shadowX = 2;
  int32_t shadowY = 2;
  int32_t shadowColor = 0;
  int32_t textX = 8;
  int32_t textY = 8;
  std::string text;  // ShortString[255], lines split by CR LF
  int32_t backColor = 0xC0C0C0;
  bool operator==(const QTextSettings&) const = default;
};

inline constexpr size_t kTextSettingsSize = 441;

// Writes the 441 bytes. False (and the field written empty) when the font
// name or the text does not fit its field; nothing is cut silently.
bool TextSettingsWrite(ByteWriter& out, const QTextSettings& s);
// Reads 441 bytes; false when the reader ran short.
bool TextSettingsRead(ByteReader& in, QTextSettings& s);

}  // namespace ts
