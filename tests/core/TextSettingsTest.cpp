// The text settings record: stored layout and defaults.
#include <gtest/gtest.h>

#include "base/ByteIO.h"
#include "core/TextSettings.h"

using namespace ts;

namespace {

TEST(TextSettingsRecord, Layout) {
  QTextSettings s;
  s.fontName = "Liberation Sans";
  s.fontHeight = 0x11223344;
  s.charset = 204;
  s.textColor = 0x00FF8040;
  s.style = 2 | 8;
  s.effect = 2;
  s.shadowX = -3;
  s.shadowY = 4;
  s.shadowColor = 0x00102030;
  s.textX = 17;
  s.textY = -5;
  s.text = "Zeile 1\r\nZeile ä";
  s.backColor = 0x00C0C0C0;
  ByteWriter w;
  ASSERT_TRUE(TextSettingsWrite(w, s));
  const auto& b = w.Data();
  ASSERT_EQ(b.size(), kTextSettingsSize);
  auto i32 = [&](size_t at) {
    return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
  };
  EXPECT_EQ(b[0], 15);
  EXPECT_EQ(std::string(b.begin() + 1, b.begin() + 16), "Liberation Sans");
  EXPECT_EQ(b[16], 0);  // tail zero
  EXPECT_EQ(i32(129), 0x11223344);
  EXPECT_EQ(i32(133), 204);
  EXPECT_EQ(i32(137), 0x00FF8040);
  EXPECT_EQ(i32(141), 10);
  EXPECT_EQ(i32(145), 2);
  EXPECT_EQ(i32(149), -3);
  EXPECT_EQ(i32(153), 4);
  EXPECT_EQ(i32(157), 0x00102030);
  for (size_t k = 161; k < 173; ++k) EXPECT_EQ(b[k], 0) << k;
  EXPECT_EQ(i32(173), 17);
  EXPECT_EQ(i32(177), -5);
  EXPECT_EQ(b[181], s.text.size());
  EXPECT_EQ(i32(437), 0x00C0C0C0);
  ByteReader r(b.data(), b.size());
  QTextSettings back;
  ASSERT_TRUE(TextSettingsRead(r, back));
  EXPECT_EQ(back, s);
  EXPECT_EQ(r.Pos(), kTextSettingsSize);
  // a short record is refused and leaves the target alone
  ByteReader shortR(b.data(), 440);
  QTextSettings untouched;
  untouched.textX = 99;
  EXPECT_FALSE(TextSettingsRead(shortR, untouched));
  EXPECT_EQ(untouched.textX, 99);
  // a text longer than its field is refused, not cut, and the size stays
  s.text = std::string(256, 'x');
  ByteWriter w2;
  EXPECT_FALSE(TextSettingsWrite(w2, s));
  EXPECT_EQ(w2.Size(), kTextSettingsSize);
  // defaults of a new record
  QTextSettings d;
  EXPECT_EQ(d.fontName, "Arial");
  EXPECT_EQ(d.fontHeight, 24);
  EXPECT_EQ(d.textColor, 0xFFFFFF);
  EXPECT_EQ(d.backColor, 0xC0C0C0);
}

}  // namespace
