/*
 * Stores the text settings as a record of fixed layout and reads it back. Both functions walk the
 * fields in the same order, so a change in one must be matched in the other. The numbers beside
 * the writes are byte offsets.
 */
#include "core/TextSettings.h"

#include "base/ByteIO.h"

namespace ts {

bool TextSettingsWrite(ByteWriter& out, const QTextSettings& s) {
  bool ok = out.ShortString(s.fontName, 128, ShortFit::Refuse);  // 0
  out.I32(s.fontHeight);                                         // 129
  out.I32(s.charset);                                            // 133
  out.I32(s.textColor);                                          // 137
  out.I32(s.style);                                              // 141
  out.I32(s.effect);                                             // 145
  out.I32(s.shadowX);                                            // 149
  out.I32(s.shadowY);                                            // 153
  out.I32(s.shadowColor);                                        // 157
  out.Zeros(12);                                                 // 161 reserved
  out.I32(s.textX);                                              // 173
  out.I32(s.textY);                                              // 177
  // The call stands before ok so that it runs even after a refused font name; short-circuiting it
  // would move backColor off offset 437.
  ok = out.ShortString(s.text, 255, ShortFit::Refuse) && ok;     // 181
  out.I32(s.backColor);                                          // 437
  return ok;
}

bool TextSettingsRead(ByteReader& in, QTextSettings& s) {
  // Filled apart from s, so a short read leaves the caller's settings as they were.
  QTextSettings r;
  r.fontName = in.ShortString(128);
  r.fontHeight = in.I32();
  r.charset = in.I32();
  r.textColor = in.I32();
  r.style = in.I32();
  r.effect = in.I32();
  r.shadowX = in.I32();
  r.shadowY = in.I32();
  r.shadowColor = in.I32();
  in.Skip(12);
  r.textX = in.I32();
  r.textY = in.I32();
  r.text = in.ShortString(255);
  r.backColor = in.I32();
  if (!in.Ok()) return false;
  s = std::move(r);
  return true;
}

}  // namespace ts
