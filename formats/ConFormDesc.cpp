// Format registry of ConForm: the two constant descriptor tables and their look-ups.
#include "formats/ConForm.h"

#include <algorithm>
#include <array>
#include <vector>

namespace ts {
namespace {

// Both tables consist of these rows, and the pointers refer to string literals, so they stay valid
// for the whole run. ext is a run of extensions with no separator but their own leading dots, as
// in ".bmp.dib.rle"; FindRowByName and FFConvExt_ both depend on that form.
struct Row {
  int32_t id;
  int32_t flags;
  const char* ext;
  const char* shortName;
  const char* longName;
  const char* label;
};

// What each kind of format can hold.
constexpr int32_t kStillPicture = ffStill | ffPictures;
constexpr int32_t kAnimation = ffMovie | ffPictures;
constexpr int32_t kStillOrAnimation = ffStill | ffMovie | ffPictures;  // GIF
constexpr int32_t kVideoAndSound = ffMovie | ffPictures | ffSound;
constexpr int32_t kSoundFile = ffSoundOnly | ffSound;

// Row order decides which row wins an extension, the order of the
// "all supported formats" pattern and the order of fallback reading.
constexpr std::array<Row, ffInputRows> kInput{{
    {ffHAV, kVideoAndSound, ".hav", "HAV", "High quality Audio Video", "HAV, High quality Audio Video"},
    {ffGIF, kStillOrAnimation, ".gif", "GIF", "Graphics Interchange Format", "GIF, Graphics Interchange Format"},
    {ffBMP, kStillPicture, ".bmp.dib.rle", "BMP", "Windows Device Independent Bitmap",
     "BMP/DIB, Windows Device Independent Bitmap"},
    {ffFLIC, kAnimation, ".flc.fli", "FLIC", "Autodesk FLIC", "FLIC/FLIC-Pro, Autodesk"},
    {ffRAS, kStillPicture, ".ras.sun.im1", "RGB", "Sun Raster Image", "RAS, Sun Raster Image"},
    {ffSGI, kStillPicture, ".rgb.rgba.bw.sgi", "SGI", "Silicon Graphics Image", "RGB, Silicon Graphics Image"},
    {ffPNM, kStillPicture, ".pnm.ppm.pgm", "PNM", "Portable Image", "PNM, Portable Image"},
    {ffPCX, kStillPicture, ".pcx", "PCX", "Zsoft Paintbrush", "PCX, Zsoft Paintbrush"},
    {ffPNG, kStillPicture, ".png", "PNG", "Portable Network Graphics", "PNG, Portable Network Graphics"},
    {ffAVI, kVideoAndSound, ".avi.ivf", "AVI", "Windows Audio Video Interleaved",
     "AVI, Windows Audio Video Interleaved"},
    {ffWAV, kSoundFile, ".wav", "WAV", "Windows Wave Sound", "WAV, Windows Wave Sound"},
    {ffJPEG, kStillPicture, ".jpg.jpeg.jfif.jpe.J", "JPEG", "Joint Photographic Experts Group",
     "JPEG, Joint Photographic Experts Group"},
    {ffTIFF, kStillPicture, ".tif.tiff", "TIFF", "Tagged Image File Format", "TIFF, Tagged Image File Format"},
    {ffMPEG, kVideoAndSound, ".mpg.mpeg.m1v.m2v.mpe.dat", "MPEG", "Moving Pictures Experts Group",
     "MPEG, Moving Pictures Experts Group"},
    {ffTGA, kStillPicture, ".tga", "TGA", "Truevision Targa", "TGA, Truevision Targa"},
    {ffBAY, kStillPicture, ".bay", "BAY", "Bayer Image", "BAY, Bayer Image"},
    {ffXPM, kStillPicture, ".xpm", "XPM", "X PixMap", "XPM, X PixMap"},
    {ffMPA, kSoundFile, ".mp3.mp2.m2a.mpa", "MPA", "MPEG Audio Layer I/II/III", "MP3/MPA, MPEG Audio Layer I/II/III"},
    {ffOGG, kSoundFile, ".ogg", "OGG", "Ogg Vorbis Audio", "OGG, Ogg Vorbis Audio"},
}};

// Saving has its own table because its rows, order and extension lists differ from the reading
// side: GIF can be read but has no row here, and BMP drops ".rle". ffOutputRows must equal the
// number of rows written; a larger value would still compile and leave rows with null strings at
// the end, which the look-ups would then turn into std::string.
constexpr std::array<Row, ffOutputRows> kOutput{{
    {ffAVI, kVideoAndSound, ".avi", "AVI", "Windows Audio Video Interleaved", "AVI, Windows Audio Video Interleaved"},
    {ffBMP, kStillPicture, ".bmp.dib", "BMP", "Windows Device Independent Bitmap",
     "BMP/DIB, Windows Device Independent Bitmap"},
    {ffFLIC, kAnimation, ".flc", "FLIC", "Autodesk FLIC", "FLIC/FLIC-Pro, Autodesk"},
    {ffHAV, kVideoAndSound, ".hav", "HAV", "High quality Audio Video", "HAV, High quality Audio Video"},
    {ffJPEG, kStillPicture, ".jpg.jpeg", "JPEG", "Joint Photographic Experts Group",
     "JPEG, Joint Photographic Experts Group"},
    {ffPCX, kStillPicture, ".pcx", "PCX", "Zsoft Paintbrush", "PCX, Zsoft Paintbrush"},
    {ffPNG, kStillPicture, ".png", "PNG", "Portable Network Graphics", "PNG, Portable Network Graphics"},
    {ffTGA, kStillPicture, ".tga", "TGA", "Truevision Targa", "TGA, Truevision Targa"},
    {ffMPEG, kVideoAndSound, ".mpg.mpeg.m1v.m2v.dat", "MPEG", "Moving Pictures Experts Group",
     "MPEG, Moving Pictures Experts Group"},
    {ffWAV, kSoundFile, ".wav", "WAV", "Windows Wave Sound", "WAV, Windows Wave Sound"},
    {ffSGI, kStillPicture, ".rgb.sgi", "SGI", "Silicon Graphics Image", "RGB, Silicon Graphics Image"},
    {ffRAS, kStillPicture, ".ras.sun.im1", "RGB", "Sun Raster Image", "RAS, Sun Raster Image"},
    {ffPNM, kStillPicture, ".ppm.pnm", "PPM", "Portable PixelMap", "PPM, Portable PixelMap"},
    {ffTIFF, kStillPicture, ".tif.tiff", "TIFF", "Tagged Image File Format", "TIFF, Tagged Image File Format"},
    {ffXPM, kStillPicture, ".xpm", "XPM", "X PixMap", "XPM, X PixMap"},
    {ffMPA, kSoundFile, ".mp2", "MPA", "MPEG Audio Layer II", "MP2, MPEG Audio Layer II"},
    {ffOGG, kSoundFile, ".ogg", "OGG", "Ogg Vorbis Audio", "OGG, Ogg Vorbis Audio"},
}};

// A non-owning view that gives both arrays one type, so the look-ups need no template on the row
// count.
struct Table {
  const Row* rows;
  int count;
};

// Every side value other than ffSideOutput selects the input table, so there is no error result
// for a wrong side.
Table TableOf(int side) {
  if (side == ffSideOutput) return {kOutput.data(), ffOutputRows};
  return {kInput.data(), ffInputRows};
}

void CopyRow(const Row& r, QffDesc& d) {
  d.id = r.id;
  d.flags = r.flags;
  d.extensions = r.ext;
  d.shortName = r.shortName;
  d.longName = r.longName;
  d.label = r.label;
}

// Linear scan for the id on one side. Null means that side has no such format, which is how
// FFCanSave answers false for ffGIF: it appears in kInput alone.
const Row* FindById(int32_t id, int side) {
  Table t = TableOf(side);
  for (int i = 0; i < t.count; ++i)
    if (t.rows[i].id == id) return &t.rows[i];
  return nullptr;
}

// Index of the row whose list holds the name's extension, or -1. The extension
// (lower-cased) and the list entry are both followed by "." so only whole
// extensions match; the list is compared as it stands, so ".J" never matches.
int FindRowByName(std::string_view fileName, int side) {
  // The directory part goes first, so a dot in a folder name is not taken for an extension:
  // "shots.tga/readme" leaves "readme" and gives -1. Only '/' counts as a separator.
  size_t slash = fileName.find_last_of('/');
  std::string_view base = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  size_t dot = base.find_last_of('.');
  if (dot == std::string_view::npos) return -1;  // no extension: matches no row
  // The extension keeps its leading dot, and only ASCII letters are lowered, so the locale plays
  // no part. "Photo.TGA" becomes ".tga" here and ".tga." after the closing dot is added.
  std::string ext(base.substr(dot));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  ext += '.';
  if (ext == "..") return -1;  // trailing dot: empty extension
  Table t = TableOf(side);
  for (int i = 0; i < t.count; ++i) {
    // The added dot closes the last entry, so ".bmp.dib.rle." can match ".rle.". For "x.jp" the
    // search text is ".jp.", which ".jpg.jpeg." does not contain. The first matching row is
    // returned, so table order settles an extension listed twice.
    std::string list = std::string(t.rows[i].ext) + ".";
    if (list.find(ext) != std::string::npos) return i;
  }
  return -1;
}

// Builds a dialog filter of "text|pattern" pairs joined by "|". In options, bit 1 uses the long
// label instead of the short name, bit 2 adds the extension list in brackets, and bit 4 leaves out
// both the combined entry and "Any file". With options 3 the TGA row gives "TGA, Truevision Targa
// (tga)|*.tga".
std::string MakeFilter(int side, int32_t mask, int32_t options) {
  Table t = TableOf(side);
  std::string all = "All supported formats|";
  std::vector<std::string> entries;
  for (int i = 0; i < t.count; ++i) {
    const Row& r = t.rows[i];
    // A mask of 0 lets every row through; otherwise one shared flag bit is enough, not all of
    // them.
    if (mask != 0 && (r.flags & mask) == 0) continue;
    std::string pattern, listText;
    FFConvExt_(r.ext, pattern, listText);
    std::string text = (options & 1) ? r.label : r.shortName;
    if (options & 2) text += " (" + listText + ")";
    entries.push_back(text + "|" + pattern);
    // Collected before the sort below, so the combined pattern keeps table order while the
    // separate entries end up alphabetical.
    all += pattern + ";";
  }
  // byte-wise ascending; equal entries keep their table order
  std::stable_sort(entries.begin(), entries.end());
  std::string result;
  // With a single entry the combined one would only repeat its pattern, so it needs at least two.
  // That also guarantees a trailing ";" for pop_back to remove.
  if (!(options & 4) && entries.size() > 1) {
    all.pop_back();
    result = all + "|";
  }
  for (const std::string& e : entries) result += e + "|";
  // This last pair has no closing "|". With bit 4 set the result instead ends in the "|" of its
  // last entry, or is empty when the mask matched nothing.
  if (!(options & 4)) result += "Any file (*.*)|*.*";
  return result;
}

}  // namespace

// An unmatched name resets desc to its defaults, so no values from an earlier call survive.
// FFGetDescByIndex differs: it leaves desc untouched when it returns false.
void FFFindDesc(std::string_view fileName, QffDesc& desc, int side) {
  int row = FindRowByName(fileName, side);
  if (row < 0) {
    desc = QffDesc{};
    return;
  }
  CopyRow(TableOf(side).rows[row], desc);
}

int32_t FFGetFormat(std::string_view fileName, int side) {
  int row = FindRowByName(fileName, side);
  return row < 0 ? ffNone : TableOf(side).rows[row].id;
}

bool FFCanSave(int32_t id) { return FindById(id, ffSideOutput) != nullptr; }

// ffNone doubles as the empty flag set, returned both for ffNone itself and for an id that the
// chosen side lacks.
int32_t FFGetFlags(int32_t id, int side) {
  if (id == ffNone) return ffNone;
  const Row* r = FindById(id, side);
  return r ? r->flags : ffNone;
}

// Indexes follow table order, so a caller can list a side by counting up from 0 until this returns
// false.
bool FFGetDescByIndex(QffDesc& desc, int index, int side) {
  Table t = TableOf(side);
  if (index < 0 || index >= t.count) return false;
  CopyRow(t.rows[index], desc);
  return true;
}

// Derives both texts in one pass: ".bmp.dib" gives pattern "*.bmp;*.dib" and listText "bmp,dib".
void FFConvExt_(std::string_view extensions, std::string& pattern, std::string& listText) {
  std::string work(extensions);
  pattern.clear();
  size_t dot;
  while ((dot = work.find('.')) != std::string::npos) {
    // Overwriting the dot lets the next find move on to the following extension, so the loop ends,
    // and it leaves work as the comma-separated list.
    work[dot] = ',';
    size_t end = work.find('.', dot + 1);
    std::string ext = work.substr(dot + 1, end == std::string::npos ? std::string::npos : end - dot - 1);
    pattern += "*." + ext + ";";
  }
  if (!pattern.empty()) pattern.pop_back();
  // substr(1) drops the comma left by the first dot. The test for empty is needed because
  // substr(1) on an empty string throws.
  listText = work.empty() ? std::string() : work.substr(1);
}

std::string FFMakeLoadFilter(int32_t mask, int32_t options) { return MakeFilter(ffSideInput, mask, options); }

std::string FFMakeSaveFilter(int32_t mask, int32_t options) { return MakeFilter(ffSideOutput, mask, options); }

}  // namespace ts
