// Text rules under the dialogs.
#include <gtest/gtest.h>

#include "core/VCLUtilsText.h"

using namespace ts;

namespace {

// Table-driven checks of the text functions behind the file and colour dialogs: reading an
// extension out of a filter list, completing a file name, ordering a multi-selection, rewriting a
// filter for Qt and converting colours to and from hex. The tests pass literals to free functions
// and share no state. A filter list is a run of "label|masks" pairs, and its index counts those
// pairs from 1.
TEST(DialogRules, FilterToExt) {
  const std::string f = "Pictures|*.bmp;*.dib|All| *.* |Movies|*.avi,*.mov|Odd|noext";
  struct C {
    int32_t index;
    const char* want;
  };
  for (C c : {C{1, ".bmp"}, C{2, ""}, C{3, ".avi"}, C{4, ""}, C{5, ""}, C{0, ""}, C{-1, ""}}) {
    // Preset to junk so that a call which leaves its output alone is caught. Index 3 takes only
    // the first mask of "*.avi,*.mov"; index 4 has a mask without a dot and 5 lies past the last
    // pair, so both must clear the text.
    std::string ext = "junk";
    FilterToExt(f, c.index, ext);
    EXPECT_EQ(ext, c.want) << c.index;
  }
  std::string ext = "junk";
  FilterToExt("", 1, ext);
  EXPECT_EQ(ext, "");
  FilterToExt("Broken", 1, ext);
  EXPECT_EQ(ext, "");
  FilterToExt("Broken|", 1, ext);
  EXPECT_EQ(ext, "");
}

TEST(DialogRules, CompleteName) {
  const std::string f = "AVI|*.avi|All|*.*";
  struct C {
    const char* name;
    int32_t index;
    bool force;
    const char* want;
  };
  // A tail with '-' or '_' is not taken for an extension: "holiday.part-2" becomes "holiday.avi",
  // while "clip.mov" stays unless forced. Forcing with "*.*" has nothing to add, so only "clip" is
  // left. The dot in the folder "a.b" must not count.
  for (C c :
       {C{"holiday.part-2", 1, false, "holiday.avi"}, C{"clip.mov", 1, false, "clip.mov"},
        C{"clip", 1, false, "clip.avi"}, C{"clip.mov", 1, true, "clip.avi"}, C{"my_clip.a_b", 1, false, "my_clip.avi"},
        C{"clip.mov", 2, true, "clip"}, C{"/home/a.b/clip", 1, false, "/home/a.b/clip.avi"}}) {
    std::string r;
    CompleteName(c.name, f, c.index, c.force, r);
    EXPECT_EQ(r, c.want) << c.name;
  }
}

TEST(DialogRules, OrderProperly) {
  using V = std::vector<std::string>;
  struct C {
    V in, want;
  };
  const C cases[] = {
      {{"e", "b", "c", "d", "a"}, {"a", "b", "c", "d", "e"}},
      {{"e", "a", "b", "c", "d"}, {"e", "a", "b", "c", "d"}},
      {{"a", "b", "c", "d", "e"}, {"a", "b", "c", "d", "e"}},
      {{"A", "d", "c", "b", "E"}, {"E", "d", "c", "b", "A"}},  // descending, any case
      {{"b", "a"}, {"a", "b"}},
      {{"c", "x", "a"}, {"a", "x", "c"}},
      {{"only"}, {"only"}},
      {{}, {}},
  };
  // Where the order changes, only the first and last entries trade places. {e,a,b,c,d} stays as it
  // is, so this is not a sort.
  for (const auto& c : cases) {
    V v = c.in;
    OrderProperly(v);
    EXPECT_EQ(v, c.want);
  }
}

TEST(DialogRules, FilterToQt) {
  EXPECT_EQ(FilterToQt("Pictures (bmp)|*.bmp;*.dib|All|*.*"),
            (std::vector<std::string>{"Pictures [bmp] (*.bmp *.BMP *.dib *.DIB)", "All (*)"}));
  // "*.Avi" brings its upper-case twin "*.AVI"; "*.avi" then adds only itself, because that twin
  // is already listed.
  EXPECT_EQ(FilterToQt("Mixed|*.Avi; *.avi"), (std::vector<std::string>{"Mixed (*.Avi *.AVI *.avi)"}));
  EXPECT_EQ(FilterToQt("Dangling"), (std::vector<std::string>{}));
  EXPECT_EQ(FilterToQt("Empty||X|*.x)(|"), (std::vector<std::string>{"Empty (*)", "X (*.x *.X)"}));
}

TEST(DialogRules, CustomColourKeys) {
  EXPECT_EQ(CustomColorKey(0), "ColorA");
  EXPECT_EQ(CustomColorKey(15), "ColorP");
  EXPECT_EQ(ColorToHex6(0x00C0FFEE), "C0FFEE");
  EXPECT_EQ(ColorToHex6(0x12), "000012");
  EXPECT_EQ(Hex6ToColor("c0ffee"), 0xC0FFEEu);
  // Unreadable text yields 0xFFFFFF, the same value as a stored "FFFFFF", so a caller cannot tell
  // the two apart.
  for (const char* bad : {"", "xyz", "12 34", "123456789"}) EXPECT_EQ(Hex6ToColor(bad), 0xFFFFFFu) << bad;
}

}  // namespace
