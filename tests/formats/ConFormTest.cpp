/*
 * Checks the format registry, which keeps separate rows for reading and for writing and is
 * searched by extension, id or index. FFConvExt_ turns a row's extension string into a dialog
 * pattern and a readable list; FFMakeLoadFilter and FFMakeSaveFilter join rows into text and
 * pattern pairs separated by bars, and FilterToQt rewrites those for Qt. The golden strings fix
 * wording and order, so changing one row can fail several tests. The names passed in are only
 * parsed, and no files are created for them.
 */
#include <gtest/gtest.h>

#include "core/VCLUtilsText.h"
#include "formats/ConForm.h"

namespace ts {
namespace {

// The expected ids for reading and for writing the same name. They differ when a format is not
// written at all, as with .gif, or when writing accepts fewer extensions: .rle reads as BMP but is
// no output name.
struct ExtCase {
  const char* name;
  int32_t input;
  int32_t output;
};

TEST(Registry, ExtensionLookupOnBothSides) {
  const ExtCase cases[] = {
      {"clip.AVI", ffAVI, ffAVI},
      {"clip.ivf", ffAVI, ffNone},
      {"song.mp3", ffMPA, ffNone},
      {"song.mp2", ffMPA, ffMPA},
      {"pic.rle", ffBMP, ffNone},
      {"film.mpe", ffMPEG, ffNone},
      {"film.mpg", ffMPEG, ffMPEG},
      {"film.mp", ffNone, ffNone},  // whole extensions only
      {"noext", ffNone, ffNone},
      {"trailing.", ffNone, ffNone},
      {"photo.JPG", ffJPEG, ffJPEG},
      {"photo.J", ffNone, ffNone},  // ".J" only enters the dialog pattern
      {"photo.j", ffNone, ffNone},
      {"scan.TIFF", ffTIFF, ffTIFF},
      {"grey.pgm", ffPNM, ffNone},
      {"/home/me/a.folder/noext", ffNone, ffNone},  // a dotted folder is no extension
      {"/home/me/a.folder/x.tga", ffTGA, ffTGA},
      {"anim.gif", ffGIF, ffNone},
      {"raw.bay", ffBAY, ffNone},
  };
  for (const ExtCase& c : cases) {
    EXPECT_EQ(FFGetFormat(c.name, ffSideInput), c.input) << c.name;
    EXPECT_EQ(FFGetFormat(c.name, ffSideOutput), c.output) << c.name;
  }
}

TEST(Registry, FindDescCopiesOrClearsTheRow) {
  QffDesc d;
  FFFindDesc("x.tif", d, ffSideInput);
  EXPECT_EQ(d.id, ffTIFF);
  EXPECT_EQ(d.flags, 0x09);
  EXPECT_EQ(d.extensions, ".tif.tiff");
  EXPECT_EQ(d.label, "TIFF, Tagged Image File Format");
  // d still holds the TIFF row, so the empty fields below show that a miss clears the row instead
  // of leaving it alone.
  FFFindDesc("x.abc", d, ffSideInput);
  EXPECT_EQ(d.id, ffNone);
  EXPECT_EQ(d.flags, 0);
  EXPECT_TRUE(d.label.empty() && d.extensions.empty() && d.shortName.empty());
}

TEST(Registry, FlagsCanSaveAndEnumeration) {
  // An id with no row on the asked side answers ffNone. The loop at the end of this test uses that
  // as a test for presence.
  EXPECT_EQ(FFGetFlags(ffGIF, ffSideOutput), ffNone);
  EXPECT_EQ(FFGetFlags(ffGIF, ffSideInput), 0x0B);
  EXPECT_EQ(FFGetFlags(ffNone, ffSideInput), ffNone);
  EXPECT_EQ(FFGetFlags(ffPNM, ffSideOutput), 0x09);
  EXPECT_FALSE(FFCanSave(ffGIF));
  EXPECT_FALSE(FFCanSave(ffBAY));
  EXPECT_TRUE(FFCanSave(ffMPA));

  QffDesc d;
  // Each loop stops at the first index that is refused, so the counter ends as the number of rows
  // and also as the first index out of range.
  int inputRows = 0, outputRows = 0;
  while (FFGetDescByIndex(d, inputRows, ffSideInput)) ++inputRows;
  while (FFGetDescByIndex(d, outputRows, ffSideOutput)) ++outputRows;
  EXPECT_EQ(inputRows, 19);
  EXPECT_EQ(outputRows, 17);
  EXPECT_FALSE(FFGetDescByIndex(d, -1, ffSideInput));
  ASSERT_TRUE(FFGetDescByIndex(d, 0, ffSideInput));
  EXPECT_EQ(d.id, ffHAV);
  ASSERT_TRUE(FFGetDescByIndex(d, 12, ffSideOutput));
  EXPECT_EQ(d.shortName, "PPM");
  // every id on the output side also reads
  for (int i = 0; FFGetDescByIndex(d, i, ffSideOutput); ++i)
    EXPECT_NE(FFGetFlags(d.id, ffSideInput), ffNone) << d.shortName;
}

TEST(Registry, ConvExt) {
  std::string pattern, list;
  FFConvExt_(".mpg.mpeg.m1v.m2v.dat", pattern, list);
  EXPECT_EQ(pattern, "*.mpg;*.mpeg;*.m1v;*.m2v;*.dat");
  EXPECT_EQ(list, "mpg,mpeg,m1v,m2v,dat");
  // pattern and list still hold the MPEG texts, so this also shows that both are replaced, not
  // appended to. With a single extension no separator is written.
  FFConvExt_(".hav", pattern, list);
  EXPECT_EQ(pattern, "*.hav");
  EXPECT_EQ(list, "hav");
}

TEST(Registry, GoldenSaveFilterForSound) {
  // The entries are sorted by label but the combined pattern is not: there *.wav stands before
  // *.mp2, although WAV is the last format entry. MPEG lacks *.mpe because that extension is only
  // known for reading.
  EXPECT_EQ(FFMakeSaveFilter(0x10, 3),
            "All supported formats|*.avi;*.hav;*.mpg;*.mpeg;*.m1v;*.m2v;*.dat;*.wav;*.mp2;*.ogg|"
            "AVI, Windows Audio Video Interleaved (avi)|*.avi|"
            "HAV, High quality Audio Video (hav)|*.hav|"
            "MP2, MPEG Audio Layer II (mp2)|*.mp2|"
            "MPEG, Moving Pictures Experts Group (mpg,mpeg,m1v,m2v,dat)|*.mpg;*.mpeg;*.m1v;*.m2v;*.dat|"
            "OGG, Ogg Vorbis Audio (ogg)|*.ogg|"
            "WAV, Windows Wave Sound (wav)|*.wav|"
            "Any file (*.*)|*.*");
}

// Cuts at each bar and keeps empty parts, so "A|B|" gives "A", "B" and "".
// LoadFilterHoldsEveryRowSorted counts on that last empty part.
std::vector<std::string> SplitBars(const std::string& s) {
  std::vector<std::string> parts;
  size_t start = 0, bar;
  while ((bar = s.find('|', start)) != std::string::npos) {
    parts.push_back(s.substr(start, bar - start));
    start = bar + 1;
  }
  parts.push_back(s.substr(start));
  return parts;
}

TEST(Registry, GoldenLoadFilter) {
  EXPECT_EQ(FFMakeLoadFilter(0, 3),
            "All supported formats|*.hav;*.gif;*.bmp;*.dib;*.rle;*.flc;*.fli;*.ras;*.sun;*.im1;*.rgb;*.rgba;"
            "*.bw;*.sgi;*.pnm;*.ppm;*.pgm;*.pcx;*.png;*.avi;*.ivf;*.wav;*.jpg;*.jpeg;*.jfif;*.jpe;*.J;*.tif;"
            "*.tiff;*.mpg;*.mpeg;*.m1v;*.m2v;*.mpe;*.dat;*.tga;*.bay;*.xpm;*.mp3;*.mp2;*.m2a;*.mpa;*.ogg|"
            "AVI, Windows Audio Video Interleaved (avi,ivf)|*.avi;*.ivf|"
            "BAY, Bayer Image (bay)|*.bay|"
            "BMP/DIB, Windows Device Independent Bitmap (bmp,dib,rle)|*.bmp;*.dib;*.rle|"
            "FLIC/FLIC-Pro, Autodesk (flc,fli)|*.flc;*.fli|"
            "GIF, Graphics Interchange Format (gif)|*.gif|"
            "HAV, High quality Audio Video (hav)|*.hav|"
            "JPEG, Joint Photographic Experts Group (jpg,jpeg,jfif,jpe,J)|*.jpg;*.jpeg;*.jfif;*.jpe;*.J|"
            "MP3/MPA, MPEG Audio Layer I/II/III (mp3,mp2,m2a,mpa)|*.mp3;*.mp2;*.m2a;*.mpa|"
            "MPEG, Moving Pictures Experts Group (mpg,mpeg,m1v,m2v,mpe,dat)|*.mpg;*.mpeg;*.m1v;*.m2v;*.mpe;*.dat|"
            "OGG, Ogg Vorbis Audio (ogg)|*.ogg|"
            "PCX, Zsoft Paintbrush (pcx)|*.pcx|"
            "PNG, Portable Network Graphics (png)|*.png|"
            "PNM, Portable Image (pnm,ppm,pgm)|*.pnm;*.ppm;*.pgm|"
            "RAS, Sun Raster Image (ras,sun,im1)|*.ras;*.sun;*.im1|"
            "RGB, Silicon Graphics Image (rgb,rgba,bw,sgi)|*.rgb;*.rgba;*.bw;*.sgi|"
            "TGA, Truevision Targa (tga)|*.tga|"
            "TIFF, Tagged Image File Format (tif,tiff)|*.tif;*.tiff|"
            "WAV, Windows Wave Sound (wav)|*.wav|"
            "XPM, X PixMap (xpm)|*.xpm|"
            "Any file (*.*)|*.*");
}

TEST(Registry, LoadFilterHoldsEveryRowSorted) {
  // 21 pairs make 42 parts, with texts at even places and patterns at odd ones. Places 2 to 39
  // hold the 19 formats.
  std::string f = FFMakeLoadFilter(0, 3);
  std::vector<std::string> parts = SplitBars(f);
  // all-formats pair + 19 pairs + "Any file" pair
  ASSERT_EQ(parts.size(), 2u * 21u);
  EXPECT_EQ(parts[0], "All supported formats");
  EXPECT_EQ(parts[1].substr(0, 6), "*.hav;");  // table order: HAV first
  EXPECT_NE(parts[1].find("*.J;"), std::string::npos);
  EXPECT_EQ(parts[40], "Any file (*.*)");
  EXPECT_EQ(parts[41], "*.*");
  // Compares each entry with the next, text and pattern joined as in the filter; the last round
  // sets 36 against 38. Characters are compared by value, so "MP3/MPA" precedes "MPEG" because '3'
  // is below 'E'.
  for (int i = 2; i + 2 < 40; i += 2) EXPECT_LT(parts[i] + "|" + parts[i + 1], parts[i + 2] + "|" + parts[i + 3]);
  EXPECT_EQ(parts[2], "AVI, Windows Audio Video Interleaved (avi,ivf)");

  // Going from 3 to 7 drops the first and the last pair and puts a bar after each entry: 19 pairs
  // plus the empty rest make 39 parts.
  std::string plain = FFMakeLoadFilter(0, 7);
  std::vector<std::string> pp = SplitBars(plain);
  ASSERT_EQ(pp.size(), 2u * 19u + 1u);  // each entry ends in a bar
  EXPECT_EQ(pp.back(), "");
  EXPECT_EQ(pp[0], "AVI, Windows Audio Video Interleaved (avi,ivf)");
}

TEST(Registry, LoadFilterForQtDialogs) {
  // Each pair becomes one entry, so 42 parts shrink to 21. Patterns appear in lower and upper
  // case, and *.* becomes a bare *, which also matches names without a dot.
  std::vector<std::string> qt = FilterToQt(FFMakeLoadFilter(0, 3));
  ASSERT_EQ(qt.size(), 21u);
  EXPECT_EQ(qt[0].rfind("All supported formats (*.hav *.HAV *.gif *.GIF ", 0), 0u) << qt[0];
  // Qt reads brackets as the pattern list, so the text keeps square ones
  EXPECT_EQ(qt[1], "AVI, Windows Audio Video Interleaved [avi,ivf] (*.avi *.AVI *.ivf *.IVF)");
  EXPECT_EQ(qt[20], "Any file [*.*] (*)");
}

TEST(Registry, ShortNamesWithoutList) {
  // With 0 the short name replaces the label and the extension list is left out, while the outer
  // pairs stay. Adding 4 removes those too, as the next check shows.
  EXPECT_EQ(FFMakeSaveFilter(0x04, 0),
            "All supported formats|*.wav;*.mp2;*.ogg|MPA|*.mp2|OGG|*.ogg|WAV|*.wav|Any file (*.*)|*.*");
  EXPECT_EQ(FFMakeSaveFilter(0x04, 4), "MPA|*.mp2|OGG|*.ogg|WAV|*.wav|");
}

}  // namespace
}  // namespace ts
