// Output settings: the stored record against bytes built independently by
// Python's struct module, the setters, display names and preparation.
#include <string>
#include <vector>

#include "base/ByteIO.h"
#include "core/FFBasic.h"
#include "formats/ConForm.h"
#include "formats/ConFormSave.h"
#include "tests/formats/EngineTestUtil.h"

namespace ts::testing {
namespace {

using ts::testing::RunTool;

// The returned vector is the whole stored record, so comparing two results compares every stored
// field at once. Several tests use it that way instead of listing fields, which also catches a
// write to a field the test did not name.
std::vector<uint8_t> Store(const QffSaveInfo& si) {
  ByteWriter w;
  QffSaveInfoStore(w, si);
  return w.Take();
}

// Each byte gives two digits, high half first, so 0xAF becomes "af". The digits are lowercase
// because the result is compared as text with the output of Python's bytes.hex().
std::string Hex(const std::vector<uint8_t>& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

// The record of FFSaveInit(8) + HAV + one author text, laid out by offset.
const char* kGoldenScript = R"(
import struct
b = bytearray(6294)
def i32(off, v): struct.pack_into('<i', b, off, v)
def u32(off, v): struct.pack_into('<I', b, off, v)
def ss(off, n, text):
    t = text.encode()
    b[off] = len(t)
    b[off + 1:off + 1 + len(t)] = t
NG = -1357902468  # 0xAF100D7C
i32(0x00, -1); i32(0x04, 8); i32(0x08, -1); i32(0x0C, 7)
for off in (0x10, 0x14, 0x18, 0x1C, 0x20, 0x24): i32(off, NG)
i32(0x28, 1); i32(0x2C, 1); i32(0x30, 1); i32(0x34, 1); i32(0x38, 0); i32(0x3C, 1); i32(0x40, 7); i32(0x44, 0)
b[0x4C:0x50] = b'cvid'
# the codec catalogue's Cinepak record
ss(0x48 + 12, 16, 'Cinepak'); ss(0x48 + 29, 128, 'Cinepak Codec by Radius')
i32(0x48 + 158, -1); i32(0x48 + 170, -1); i32(0x48 + 178, -1)
i32(0x48 + 194, 32); i32(0x48 + 198, 15); i32(0x48 + 206, 100)
i32(0x0122, 85); i32(0x0126, 25); i32(0x012A, 1758); i32(0x012E, 224); i32(0x0132, 4)
ss(0x0136 + 4 * 256, 255, 'Title')   # INAM slot
i32(0x0836, 1)
ss(0x083A, 4, 'INAM'); ss(0x083A + 5, 255, 'Title')
for off in (0x188A, 0x188E, 0x1892): i32(off, NG)
print(b.hex())
)";

// Adds nothing to EngineTest; it gives these tests their suite name and runs each one on the
// shared fixture.
class Save : public EngineTest {};

TEST_F(Save, StoredBytesMatchIndependentLayout) {
  QffSaveInfo si;
  FFSaveInit(si, ffPictures);
  FFSaveSetFormat(si, ffHAV);
  FFSaveAddInfo(si, "INAM", "Title");
  // Copies the INAM text into its author slot, the one the script fills at 0x0136 + 4 * 256.
  // Without this call the text would sit only in the list at 0x083A and the two layouts would
  // differ.
  FFSaveTextsToBlock(si);
  const std::vector<uint8_t> ours = Store(si);
  // Stops here on a wrong length, since every later offset would then be meaningless.
  ASSERT_EQ(ours.size(), size_t(kSaveInfoStoredBytes));
  const std::string script = kGoldenScript;
  ts::testing::ToolResult py = RunTool({"python3", "-c", script});
  // A failed run leaves no usable hex to compare, so the test ends here rather than reporting a
  // misleading mismatch.
  ASSERT_EQ(py.status, 0) << "python3 is needed";
  while (!py.out.empty() && (py.out.back() == '\n' || py.out.back() == '\r')) py.out.pop_back();
  EXPECT_EQ(Hex(ours), py.out);
  // spot checks that need no script
  EXPECT_EQ(std::string(ours.begin() + 0x4C, ours.begin() + 0x50), "cvid");
}

TEST_F(Save, RoundTripKeepsEveryField) {
  QffSaveInfo si;
  FFSaveInit(si, ffSound);
  FFSaveSetFormat(si, ffOGG);
  // Zero is a real quality and differs from the NOT_FOUND a new record holds, so it shows that the
  // two are not confused on the way through.
  si.curOggQuality = 0;
  si.tifCompression = 32946;
  si.avi.name = "Cinepak";
  si.avi.description = "Cinepak Codec by Radius";
  si.avi.quality = 75;
  si.aviAuthor[2] = "(c) 2024";
  // The same id three times: entries are appended, not merged, so "note 2" is expected at index 2.
  for (int i = 0; i < 3; ++i) FFSaveAddInfo(si, "ICMT", "note " + std::to_string(i));
  si.prepWidth = 352;
  si.prepHeight = 240;
  si.prepDepth = 24;
  const std::vector<uint8_t> bytes = Store(si);
  QffSaveInfo back;
  ByteReader r(bytes.data(), bytes.size());
  ASSERT_TRUE(QffSaveInfoLoad(r, back));
  // Equal bytes show that loading loses nothing that storing writes. They cannot show a field that
  // both sides skip, which is why some fields are also read directly below.
  EXPECT_EQ(Store(back), bytes);
  EXPECT_EQ(back.curOggQuality, 0);
  EXPECT_EQ(back.avi.description, "Cinepak Codec by Radius");
  EXPECT_EQ(back.texts[2].text, "note 2");
  EXPECT_EQ(back.aviAuthor[2], "(c) 2024");
  EXPECT_EQ(back.prepWidth, 352);
}

TEST_F(Save, HostileRecordLoadsSafely) {
  QffSaveInfo si;
  FFSaveInit(si, ffPictures);
  std::vector<uint8_t> bytes = Store(si);
  // Writes a 32-bit value low byte first, whatever the host's byte order: 0xDEADBEEF becomes EF BE
  // AD DE. It edits the captured buffer in place, so changes pile up and the second load still
  // sees the earlier damage.
  auto put = [&](size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[off + size_t(i)] = uint8_t(v >> (8 * i));
  };
  put(0x50, 0xDEADBEEF);   // codec handle
  put(0x11A, 0x7FFFFFFF);  // state size
  put(0x11E, 0x12345678);  // state reference
  put(0x836, 99);          // author count
  // Offset 0x54 is the length byte in front of the codec name. A loader that believed 200 would
  // read far into the description that follows.
  bytes[0x48 + 12] = 200;  // name length past its 16 bytes
  QffSaveInfo back;
  ByteReader r(bytes.data(), bytes.size());
  ASSERT_TRUE(QffSaveInfoLoad(r, back));
  // A handle, a state size and a state reference mean nothing outside the process that stored
  // them, so loading must reset them whatever the record says.
  EXPECT_EQ(back.avi.handle, 0u);
  EXPECT_EQ(back.avi.stateSize, 0);
  EXPECT_EQ(back.avi.state, nullptr);
  // 99 is cut to the 16 entries the list can hold.
  EXPECT_EQ(back.textCount, 16);
  EXPECT_LE(back.avi.name.size(), 16u);
  FFSaveAddInfo(back, "IART", "x");  // full: nothing appended, nothing overrun
  EXPECT_EQ(back.textCount, 16);
  // A negative count must come out as 0; a check of the upper limit alone would let -5 through.
  put(0x836, uint32_t(-5));
  ByteReader r2(bytes.data(), bytes.size());
  ASSERT_TRUE(QffSaveInfoLoad(r2, back));
  EXPECT_EQ(back.textCount, 0);
  // a short record changes nothing
  QffSaveInfo keep;
  // A marker value: it must still be there after the failed load, which shows that nothing was
  // written before the length was found to be short.
  keep.formatId = ffBMP;
  ByteReader r3(bytes.data(), bytes.size() - 1);
  EXPECT_FALSE(QffSaveInfoLoad(r3, keep));
  EXPECT_EQ(keep.formatId, ffBMP);
}

TEST_F(Save, NewRecordHoldsNotGivenValues) {
  QffSaveInfo si;
  EXPECT_EQ(si.curOggQuality, NOT_FOUND);
  EXPECT_EQ(si.prepWidth, NOT_FOUND);
  EXPECT_EQ(si.prepDepth, NOT_FOUND);
  // Init fills in the defaults but must not turn a "not given" value into a usable number, since
  // later code could then not tell the two apart.
  FFSaveInit(si, ffSound);  // leaves the "not set" fields
  EXPECT_EQ(si.curOggQuality, NOT_FOUND);
  EXPECT_EQ(si.mpgAudioRate, 224);
  EXPECT_EQ(si.oggQuality, 4);
}

TEST_F(Save, SetFormatHasOptions) {
  struct Case {
    int32_t mask, id, options;
  };
  // Expected values are -1 for yes and 0 for no, compared exactly, so a plain 1 would fail. The
  // mask matters as well as the id: ffTGA has options for pictures but none for sound.
  const Case cases[] = {
      {ffPictures, ffMPEG, -1}, {ffSound, ffMPEG, -1},  {ffSound, ffMPA, -1},    {ffSound, ffOGG, -1},
      {ffSound, ffWAV, 0},      {ffSound, ffTGA, 0},    {ffPictures, ffBMP, 0},  {ffPictures, ffPCX, 0},
      {ffPictures, ffFLIC, 0},  {ffPictures, ffXPM, 0}, {ffPictures, ffTGA, -1}, {ffPictures, ffPNM, -1},
      {ffPictures, ffOGG, 0},
  };
  for (const Case& c : cases) {
    QffSaveInfo si;
    FFSaveInit(si, c.mask);
    FFSaveSetFormat(si, c.id);
    EXPECT_EQ(si.hasOptions, c.options) << "mask " << c.mask << " id " << c.id;
  }
}

TEST_F(Save, SettersByFormat) {
  QffSaveInfo si;
  FFSaveInit(si, ffPictures);
  FFSaveSetFormat(si, ffMPEG);
  // For an MPEG picture record the rate goes to the video side, and the audio rate keeps its
  // default of 224.
  FFSaveSetBitRate(si, 1150);
  EXPECT_EQ(si.mpgVideoRate, 1150);
  EXPECT_EQ(si.mpgAudioRate, 224);
  QffSaveInfo snd;
  FFSaveInit(snd, ffSound);
  FFSaveSetFormat(snd, ffMPA);
  // Bytes become bits: 24 * 8 = 192. The next call would overflow 32 bits in the same
  // multiplication, so the result has to stop at INT32_MAX.
  FFSaveSetByteRate(snd, 24);
  EXPECT_EQ(snd.mpgAudioRate, 192);
  FFSaveSetByteRate(snd, INT32_MAX);  // clamped, not wrapped
  EXPECT_EQ(snd.mpgAudioRate, INT32_MAX);

  struct Case {
    int32_t id;
    // A pointer to member lets one loop check that each format's codec value lands in its own
    // field.
    int32_t QffSaveInfo::*field;
  };
  const Case cases[] = {{ffTGA, &QffSaveInfo::tgaRle},   {ffTIFF, &QffSaveInfo::tifCompression},
                        {ffSGI, &QffSaveInfo::sgiRle},   {ffRAS, &QffSaveInfo::rasRle},
                        {ffPNM, &QffSaveInfo::pnmAscii}, {ffHAV, &QffSaveInfo::havCodec},
                        {ffPNG, &QffSaveInfo::pngLevel}, {ffMPEG, &QffSaveInfo::mpgType}};
  for (const Case& c : cases) {
    QffSaveInfo s;
    FFSaveInit(s, ffPictures);
    FFSaveSetFormat(s, c.id);
    FFSaveSetCodec(s, 3);
    EXPECT_EQ(s.*c.field, 3) << c.id;
  }
  QffSaveInfo bmp;
  FFSaveInit(bmp, ffPictures);
  FFSaveSetFormat(bmp, ffBMP);
  // BMP has neither a codec nor a rate to set, so both setters must leave the stored record
  // exactly as it was.
  const std::vector<uint8_t> before = Store(bmp);
  FFSaveSetCodec(bmp, 3);
  FFSaveSetBitRate(bmp, 3);
  EXPECT_EQ(Store(bmp), before);

  QffSaveInfo avi;
  FFSaveInit(avi, ffPictures);
  FFSaveSetFormat(avi, ffAVI);
  // These are set before the codec changes, because the point is that a new codec code keeps the
  // key frame, quality and rate settings already made.
  avi.avi.keyFrames = 15;
  avi.avi.quality = 70;
  FFSaveSetByteRate(avi, 100);
  FFSaveSetCodec(avi, int32_t(MakeFourCC('D', 'I', 'B', ' ')));
  EXPECT_EQ(avi.avi.fourCC, MakeFourCC('D', 'I', 'B', ' '));
  EXPECT_EQ(avi.avi.keyFrames, 15);
  EXPECT_EQ(avi.avi.quality, 70);
  EXPECT_EQ(avi.avi.dataRate, 100);
  // The data rate stays in bytes while the current video rate is in bits: 100 * 8 = 800.
  EXPECT_EQ(avi.curVideoRate, 800);
}

TEST_F(Save, CodecNames) {
  struct Case {
    int32_t mask, id;
    // A plain function pointer is enough because the lambdas capture nothing. Null means the name
    // is taken from the defaults.
    void (*tweak)(QffSaveInfo&);
    const char* text;
  };
  // Unknown values do not all fall back alike: HAV codec 5 and MPEG type 9 give "N/A", TIFF
  // compression 6 reads as uncompressed, and any of the tested non-zero PNM values counts as
  // ASCII.
  const Case cases[] = {
      {ffSound, ffWAV, nullptr, "Uncompressed, PCM"},
      {ffPictures, ffBMP, nullptr, "Uncompressed, full frames"},
      {ffPictures, ffTGA, nullptr, "Run Length Encoding (RLE)"},
      {ffPictures, ffTGA, [](QffSaveInfo& s) { s.tgaRle = 0; }, "Uncompressed, full frames"},
      {ffPictures, ffPCX, nullptr, "Run Length Encoding (RLE)"},
      {ffPictures, ffFLIC, nullptr, "RLE + pixel difference from previous frame"},
      {ffPictures, ffHAV, nullptr, "HAV-FAST compression"},
      {ffPictures, ffHAV, [](QffSaveInfo& s) { s.havCodec = 0; }, "HAV-BEST compression"},
      {ffPictures, ffHAV, [](QffSaveInfo& s) { s.havCodec = 5; }, "N/A"},
      {ffPictures, ffJPEG, nullptr, "JPEG quality: 85%"},
      {ffPictures, ffPNG, nullptr, "PNG compression level: 7 of 9"},
      {ffPictures, ffTIFF, [](QffSaveInfo& s) { s.tifCompression = 32773; }, "PackBits (Macintosh RLE)"},
      {ffPictures, ffTIFF, [](QffSaveInfo& s) { s.tifCompression = 6; }, "Uncompressed, full frames"},
      {ffPictures, ffPNM, nullptr, "Binary encoded"},
      {ffPictures, ffPNM, [](QffSaveInfo& s) { s.pnmAscii = 2; }, "ASCII encoded"},
      {ffSound, ffMPA, nullptr, "MPEG Layer-II, bitrate: 224 kilobit/s"},
      {ffPictures, ffMPEG, [](QffSaveInfo& s) { s.mpgType = 3; }, "MPEG-SVCD format, bitrate: 1758 kilobit/s"},
      {ffPictures, ffMPEG, [](QffSaveInfo& s) { s.mpgType = 9; }, "N/A, bitrate: 1758 kilobit/s"},
      {ffSound, ffOGG, nullptr, "Ogg Vorbis, quality: 4 of 10"},
  };
  for (const Case& c : cases) {
    QffSaveInfo si;
    FFSaveInit(si, c.mask);
    FFSaveSetFormat(si, c.id);
    if (c.tweak) c.tweak(si);
    std::string text;
    FFSaveCodecName(si, text);
    EXPECT_EQ(text, c.text);
  }
}

TEST_F(Save, AuthorTextsAndBlock) {
  QffSaveInfo si;
  FFSaveInit(si, ffPictures);
  FFSaveAddInfo(si, "INAM", "first");
  FFSaveAddInfo(si, "XXXX", "other");
  // A second INAM entry is kept beside the first, and the later one wins when the texts go to the
  // block, so slot 4 holds "second".
  FFSaveAddInfo(si, "INAM", "second");
  FFSaveTextsToBlock(si);
  EXPECT_EQ(si.aviAuthor[4], "second");
  si.aviAuthor[4] = "edited";
  si.aviAuthor[0] = "artist";
  // Going back, the edit replaces the last INAM entry at index 2 and leaves "first" alone. The
  // artist text has no entry yet, so it is appended as the fourth.
  FFSaveBlockToTexts(si);
  ASSERT_EQ(si.textCount, 4);
  EXPECT_EQ(si.texts[0].text, "first");
  EXPECT_EQ(si.texts[2].text, "edited");
  EXPECT_EQ(si.texts[3].id, "IART");
  EXPECT_EQ(si.texts[3].text, "artist");
  // ids and texts are cut, at a character boundary
  FFSaveAddInfo(si, "ICMTX", std::string(254, 'a') + "\xC3\xA9");
  EXPECT_EQ(si.texts[4].id, "ICMT");
  EXPECT_EQ(si.texts[4].text, std::string(254, 'a'));
  // Five entries are present, so 11 of these 20 fit and the rest are ignored.
  for (int i = 0; i < 20; ++i) FFSaveAddInfo(si, "ICMT", "x");
  EXPECT_EQ(si.textCount, 16);
}

TEST_F(Save, PrepareRoundsMpegAndCarriesSoundOptions) {
  struct Case {
    int32_t w, h, pw, ph;
  };
  // Sizes go to the nearest multiple of 16, halves upward, and never below 16: 360 / 16 = 22.5
  // gives 368, 359 / 16 = 22.4 gives 352, and 7, 0 and -40 all give 16.
  const Case cases[] = {{352, 240, 352, 240}, {360, 250, 368, 256}, {359, 247, 352, 240},
                        {7, 7, 16, 16},       {0, -40, 16, 16},     {24, 8, 32, 16}};
  QffSaveInfo snd;
  FFSaveInit(snd, ffSound);
  FFSaveSetFormat(snd, ffMPA);
  // Differs from the default of 224 held by the picture record, so a current audio rate of 192 can
  // only have come from the sound side.
  snd.mpgAudioRate = 192;
  WAVEFORMATEX in{}, out{};
  WaveFormatPCM(in, 44100, 2, 16);
  for (const Case& c : cases) {
    QffSaveInfo si;
    FFSaveInit(si, ffPictures);
    FFSaveSetFormat(si, ffMPEG);
    FFSavePrepare(si, c.w, c.h, 24, snd, in, out);
    EXPECT_EQ(si.prepWidth, c.pw) << c.w;
    EXPECT_EQ(si.prepHeight, c.ph) << c.h;
    EXPECT_EQ(si.curOption, 0);
    EXPECT_EQ(si.curVideoRate, 1758);
    EXPECT_EQ(si.curAudioRate, 192);
    EXPECT_EQ(out.nSamplesPerSec, 44100u);
  }
  QffSaveInfo ogg;
  FFSaveInit(ogg, ffSound);
  FFSaveSetFormat(ogg, ffOGG);
  // Zero again, so carrying the quality over must not treat it as missing.
  ogg.oggQuality = 0;
  QffSaveInfo hav;
  FFSaveInit(hav, ffPictures);
  FFSaveSetFormat(hav, ffHAV);
  FFSavePrepare(hav, 320, 240, 32, ogg, in, out);
  EXPECT_EQ(hav.curOption, 1);
  EXPECT_EQ(hav.curKeyFrames, 25);
  EXPECT_EQ(hav.prepDepth, 24);
  EXPECT_EQ(hav.curOggQuality, 0);
  // a sound-only output takes the sound side's format
  QffSaveInfo none;
  // No format is set on this record, which is what makes it a sound-only output; the zero picture
  // size is then acceptable.
  FFSaveInit(none, ffPictures);
  FFSavePrepare(none, 0, 0, 24, ogg, in, out);
  EXPECT_EQ(none.formatId, ffOGG);
  QffSaveInfo avi;
  FFSaveInit(avi, ffPictures);
  FFSaveSetFormat(avi, ffAVI);
  FFSavePrepare(avi, 320, 240, 24, ogg, in, out);
  // the default codec, Cinepak, takes the size and stores 24 bits
  EXPECT_EQ(avi.prepDepth, 24);
  // The option field is signed but holds a four-character code here, so it is cast before
  // comparing.
  EXPECT_EQ(uint32_t(avi.curOption), MakeFourCC('c', 'v', 'i', 'd'));
  EXPECT_EQ(avi.prepWidth, 320);
  EXPECT_EQ(avi.prepHeight, 240);
}

// A movie's layer II sound is forced to stereo; an MPEG audio file keeps its channels. Rates go up
// to the next one layer II takes, samples become 16-bit.
TEST_F(Save, PrepareAdaptsTheSoundForMpeg) {
  struct Case {
    int32_t pictureFormat, soundFormat;
    uint32_t rate;
    uint16_t channels, bits;
    uint32_t outRate;
    uint16_t outChannels;
  };
  // 96000 lies above the highest rate, so it drops to 48000, while 32001 goes up to 44100. Six
  // channels become two in both kinds of MPEG output. The WAV row must pass through unchanged.
  const Case cases[] = {
      {ffMPEG, ffMPEG, 22050, 1, 8, 32000, 2},    {ffMPEG, ffMPEG, 44100, 2, 16, 44100, 2},
      {ffMPEG, ffMPEG, 96000, 6, 24, 48000, 2},   {NOT_FOUND, ffMPA, 22050, 1, 8, 32000, 1},
      {NOT_FOUND, ffMPA, 32001, 2, 16, 44100, 2}, {NOT_FOUND, ffMPA, 8000, 6, 16, 32000, 2},
      {ffHAV, ffWAV, 22050, 1, 8, 22050, 1},
  };
  for (const Case& c : cases) {
    QffSaveInfo snd, pic;
    FFSaveInit(snd, ffSound);
    FFSaveSetFormat(snd, c.soundFormat);
    FFSaveInit(pic, ffPictures);
    // NOT_FOUND leaves the picture record without a format, so the sound format decides the
    // output.
    if (c.pictureFormat != NOT_FOUND) FFSaveSetFormat(pic, c.pictureFormat);
    WAVEFORMATEX in{}, out{};
    WaveFormatPCM(in, c.rate, c.channels, c.bits);
    FFSavePrepare(pic, 64, 48, 24, snd, in, out);
    const uint16_t outBits = c.soundFormat == ffWAV ? c.bits : 16;
    EXPECT_EQ(out.nSamplesPerSec, c.outRate) << c.rate;
    EXPECT_EQ(out.nChannels, c.outChannels) << c.rate;
    EXPECT_EQ(out.wBitsPerSample, outBits) << c.rate;
    // The derived fields must follow the adapted values, not the input: stereo at 16 bits gives 2
    // * 16 / 8 = 4 bytes per block, and at 32000 that is 128000 bytes per second.
    EXPECT_EQ(out.nBlockAlign, c.outChannels * outBits / 8) << c.rate;
    EXPECT_EQ(out.nAvgBytesPerSec, c.outRate * out.nBlockAlign) << c.rate;
  }
}

}  // namespace
}  // namespace ts::testing
