#include "base/Names.h"

#include <gtest/gtest.h>

namespace ts {
namespace {

TEST(Names, SameNameFoldsAsciiLettersOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"OpenFile", "openFILE", true},
      {"win.ini", "WIN.INI", true},
      {"", "", true},
      {"Exit", "Exit ", false},
      {"Exit", "Exi", false},
      // neighbours of the letters differ from their case-folded look-alikes by 0x20 too
      {"[", "{", false},
      {"@", "`", false},
      {"^", "~", false},
      // other bytes compare exactly: no locale, no Unicode folding
      {"\xC3\x84", "\xC3\xA4", false},
      {"\xC3\x84", "\xC3\x84", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameName(c.a, c.b), c.same) << '"' << c.a << "\" vs \"" << c.b << '"';
    EXPECT_EQ(SameName(c.b, c.a), c.same) << '"' << c.b << "\" vs \"" << c.a << '"';
  }
}

}  // namespace
}  // namespace ts
