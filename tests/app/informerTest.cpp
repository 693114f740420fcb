// Information texts: files made by ffmpeg, sox and ImageMagick against what
// ffprobe, soxi and identify say; the standard and delimited forms of small
// hand-made descriptions; the 32000-character cut; the delimited text as
// Python's csv module reads it.
#include "app/informer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/Helpers.h"
#include "tests/common/CleanState.h"
#include "tests/common/ToolRun.h"

namespace ts::testing {
namespace {

namespace fs = std::filesystem;

// Fixture around the one global list of descriptions. Tests add to it and read the text back in
// either form. InfoListDone empties the list but leaves it usable: several tests add again without
// another InfoListInit, and TearDown calls it once more after tests that have already done so.
class Informer : public CleanState {
 protected:
  void SetUp() override {
    CleanState::SetUp();
    InfoListInit();
  }
  void TearDown() override {
    InfoListDone();
    CleanState::TearDown();
  }
  std::string Text(bool delimited) {
    std::string text;
    InfoListGetStr(delimited, text);
    return text;
  }
  void Describe(const std::string& file, QUniInfo& info) {
    // A fatal failure leaves just this helper, not the calling test, so the test goes on with a
    // description that was not filled in.
    ASSERT_TRUE(UniInfo(file, info, 1, false, nullptr, 0)) << file;
    WarnClear();
  }
};

// Splits at CRLF only; a lone LF stays inside its line. Empty lines in the middle are kept, but a
// line end at the very end adds no empty line, so the result doesn't tell whether the text had
// one.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t p; (p = text.find("\r\n", at)) != std::string::npos; at = p + 2) out.push_back(text.substr(at, p - at));
  if (at < text.size()) out.push_back(text.substr(at));
  return out;
}

// One delimited line: fields end at ";" outside quotes, "" is one quote.
std::vector<std::string> Fields(const std::string& line) {
  // Starts with one field, so n separators give n + 1 fields. A line that ends in ";" therefore
  // has an empty last field.
  std::vector<std::string> out(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // The doubled quote has to be tested before the single one, or it would close and reopen the
    // field and be lost. In "a""b";c the pair becomes one quote, the next quote closes the field,
    // and the result is a"b and c.
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      out.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

// The delimited columns of the one listed file, by column name.
std::map<std::string, std::string> Columns(const std::string& text) {
  const std::vector<std::string> lines = Lines(text);
  std::map<std::string, std::string> out;
  // Anything but one heading line and one data line gives an empty map, so a list that wasn't
  // emptied between files shows up as missing values.
  if (lines.size() != 2) return out;
  const std::vector<std::string> names = Fields(lines[0]), values = Fields(lines[1]);
  // Data lines end in ";" and so have one field more than the headings; stopping at the shorter of
  // the two drops it.
  for (size_t i = 0; i < names.size() && i < values.size(); ++i) out[names[i]] = values[i];
  return out;
}

// The value after "label:  " on the nth line that has that label.
std::string Labelled(const std::string& text, const std::string& label, int nth = 0) {
  for (const std::string& l : Lines(text))
    if (l.rfind(label + ":  ", 0) == 0 && nth-- == 0) return l.substr(label.size() + 3);
  return "<none>";
}

// Runs an outside tool and returns its output without the final line ends, ready to compare. A
// failure is recorded, but the test goes on with whatever text came back.
std::string Tool(const std::vector<std::string>& args) {
  ToolResult r = RunTool(args, nullptr, ToolStderr::kDiscard);
  EXPECT_EQ(r.status, 0) << args[0] << " is needed";
  while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == '\r')) r.out.pop_back();
  return r.out;
}

// Returns the bare value of one stream entry. Counting the frames makes ffprobe read the whole
// stream, which is what fills nb_read_frames.
std::string Probe(const std::string& file, const std::string& stream, const std::string& entry) {
  return Tool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", stream, "-show_entries", "stream=" + entry,
               "-of", "default=nw=1:nk=1", file});
}

// Reads the number at the start and ignores what follows. Text without a number throws, which
// gtest reports as a failed test.
double Num(const std::string& s) { return std::stod(s); }

// Digits without thousands separators, as in the delimited form.
std::string Bytes(const std::string& file) { return std::to_string(fs::file_size(file)); }

TEST_F(Informer, OutsideFilesAgreeWithTheirTools) {
  const std::string avi = Path("clip.avi"), wav = Path("tone.wav"), png = Path("still.png");
  // Two seconds at 10 pictures per second and stereo sound at 22050 Hz: 20 frames and 44100
  // samples per channel. No size or rate is repeated below; the expected values come from the
  // tools.
  ASSERT_EQ(Tool({"ffmpeg",   "-v",        "error", "-y",
                  "-f",       "lavfi",     "-i",    "testsrc=size=64x48:rate=10",
                  "-f",       "lavfi",     "-i",    "sine=frequency=440:sample_rate=22050",
                  "-t",       "2",         "-c:v",  "rawvideo",
                  "-pix_fmt", "bgr24",     "-ac",   "2",
                  "-c:a",     "pcm_s16le", avi}),
            "");
  ASSERT_EQ(Tool({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "1.5", "sine", "440"}), "");
  ASSERT_EQ(Tool({"convert", "-size", "40x30", "gradient:red-blue", "-depth", "8", png}), "");

  {
    SCOPED_TRACE("AVI");
    QUniInfo info;
    Describe(avi, info);
    InfoListAdd(info);
    auto c = Columns(Text(true));
    EXPECT_NE(c["FileSize"].find("(" + Bytes(avi) + " bytes)"), std::string::npos) << c["FileSize"];
    EXPECT_EQ(c["VidRes"], Probe(avi, "v:0", "width") + " x " + Probe(avi, "v:0", "height"));
    EXPECT_EQ(c["VidFrames"], Probe(avi, "v:0", "nb_read_frames"));
    const std::string rate = Probe(avi, "v:0", "r_frame_rate");  // "10/1"
    // The rate arrives as a fraction, so "10/1" is divided out to 10.
    EXPECT_DOUBLE_EQ(Num(c["VidRate"]), Num(rate.substr(0, rate.find('/'))) / Num(rate.substr(rate.find('/') + 1)));
    // The text has three decimals, so rounding can be off by at most half a thousandth.
    EXPECT_NEAR(Num(c["VidTime"]), Num(Probe(avi, "v:0", "duration")), 0.0005);
    EXPECT_EQ(c["AudRate"], Probe(avi, "a:0", "sample_rate"));
    EXPECT_EQ(c["AudChannels"], Probe(avi, "a:0", "channels"));
    EXPECT_EQ(c["AudBits"], Probe(avi, "a:0", "bits_per_sample"));
    // ffprobe gives no sample count for AVI sound: count what ffmpeg decodes
    const ToolResult pcm = RunTool({"ffmpeg", "-v", "error", "-i", avi, "-map", "0:a", "-f", "s16le", "-"});
    ASSERT_EQ(pcm.status, 0);
    // A sample here covers both channels at two bytes each, so the decoded byte count is divided
    // by 4: 176400 bytes are 44100 samples.
    EXPECT_EQ(c["AudSamples"], std::to_string(pcm.out.size() / 4));
    EXPECT_EQ(c["AudTime"], "2.000");
    // Empties the list before info goes out of scope, and lets Columns find a single file in the
    // next block.
    InfoListDone();
  }
  {
    SCOPED_TRACE("WAV");
    QUniInfo info;
    Describe(wav, info);
    InfoListAdd(info);
    auto c = Columns(Text(true));
    EXPECT_NE(c["FileSize"].find("(" + Bytes(wav) + " bytes)"), std::string::npos) << c["FileSize"];
    EXPECT_EQ(c["VidFormat"], "No video stream");
    EXPECT_EQ(c["AudRate"], Tool({"soxi", "-r", wav}));
    EXPECT_EQ(c["AudChannels"], Tool({"soxi", "-c", wav}));
    EXPECT_EQ(c["AudBits"], Tool({"soxi", "-b", wav}));
    EXPECT_EQ(c["AudSamples"], Tool({"soxi", "-s", wav}));
    EXPECT_NEAR(Num(c["AudTime"]), Num(Tool({"soxi", "-D", wav})), 0.0005);
    InfoListDone();
  }
  {
    SCOPED_TRACE("PNG");
    QUniInfo info;
    Describe(png, info);
    InfoListAdd(info);
    const std::string standard = Text(false);
    // The standard form groups digits by thousands and Bytes does not, so this comparison needs a
    // picture file of fewer than 1000 bytes.
    EXPECT_EQ(Labelled(standard, "File Size"),
              GetFileSizeStr(Num(Tool({"identify", "-format", "%B", png}))) + " (" + Bytes(png) + " bytes)");
    EXPECT_EQ(Labelled(standard, "Width x Height"), Tool({"identify", "-format", "%w x %h", png}) + " pixels");
    EXPECT_EQ(Labelled(standard, "Number of frames"), Tool({"identify", "-format", "%n", png}));
    EXPECT_EQ(Labelled(standard, "Audio format"), "No audio stream");
  }
}

// A description made by hand: w x h at 24 bits, frames at rate, and sound.
QUniInfo Made(double fileSize, int32_t w, int32_t h, int32_t frames, double rate, int32_t samples, int32_t channels,
              int32_t dataRate = 0) {
  QUniInfo u;
  u.fileName = "/m/made.avi";
  u.label = "AVI";
  u.fileSize = fileSize;
  u.dataRate = dataRate;
  // A width of 0 means no pictures, and a sample count of 0 means no sound.
  u.pic.has = w > 0;
  u.pic.usable = true;
  u.pic.codec = "DIB";
  u.pic.width = w;
  u.pic.height = h;
  u.pic.bitsPP = 24;
  u.pic.bytesPP = 3;
  u.pic.frames = frames;
  u.pic.frameRate = rate;
  // A rate of 0 would divide by zero; it gives a duration of 0 instead, which the texts show as an
  // empty value.
  u.pic.duration = rate > 0 ? frames / rate : 0;
  u.snd.has = samples > 0;
  // Sound is marked unusable throughout, so its format reads "PCM *NOT SUPPORTED*" in the expected
  // texts.
  u.snd.usable = false;
  u.snd.codec = "PCM";
  u.snd.frames = samples;
  u.snd.sampleRate = 22050;
  u.snd.channels = channels;
  u.snd.bits = 16;
  // The conversion comes first, so the product is worked out as a double and can't overflow an
  // int.
  u.snd.bytes = double(samples) * channels * 2;
  u.snd.duration = samples / 22050.0;
  return u;
}

// One value to look up in the text of one description. The rows are filled in member by member, so
// the order matters; nth stands last with a default so that most rows can omit it.
struct LineCase {
  const char* name;
  QUniInfo info;
  bool delimited;
  const char* column;  // label in the standard form, column name in the delimited one
  const char* want;
  int nth = 0;  // which line of that label
};

// Compression is file size over uncompressed size: 75,000 of 300,000 is 25.0%, or 4.0 : 1, and a
// file larger than that gets no ratio. The estimated rate is 75,000 bytes over one second, 73
// kB/s. A reported rate of 1023 stays empty, being less than one kB. Sizes change to MB only above
// 1,048,576 bytes, which still reads 1024.0 kB. The last row adds 768,000 bytes of pictures to
// 1,048,576 of sound: 1,816,576, or 1.7 MB.
TEST_F(Informer, ValuesOfMadeDescriptions) {
  // 100 x 100 x 3 x 10 = 300,000 uncompressed bytes
  const LineCase cases[] = {
      {"1 MB standard", Made(1048576, 0, 0, 0, 0, 22050, 1), false, "File Size", "1024.0 kB (1,048,576 bytes)"},
      {"1 MB delimited", Made(1048576, 0, 0, 0, 0, 22050, 1), true, "FileSize", "1024.0 kB (1048576 bytes)"},
      {"4:1 standard", Made(75000, 100, 100, 10, 10, 0, 0), false, "Compression ratio", "25.0%  (4.0 : 1)"},
      {"4:1 delimited", Made(75000, 100, 100, 10, 10, 0, 0), true, "FileComprRatio", "25.0%"},
      {"larger than uncompressed", Made(600000, 100, 100, 10, 10, 0, 0), false, "Compression ratio", "200.0%"},
      {"empty file", Made(0, 100, 100, 10, 10, 0, 0), false, "Compression ratio", ""},
      {"data rate 1023", Made(75000, 100, 100, 10, 10, 0, 0, 1023), false, "Reported data rate", ""},
      {"data rate 2 MB", Made(75000, 100, 100, 10, 10, 0, 0, 2048 * 1024), false, "Reported data rate", "2,048 kB/s"},
      {"estimated rate", Made(75000, 100, 100, 10, 10, 0, 0), false, "Estimated data rate", "73 kB/s"},
      {"no duration", Made(75000, 100, 100, 10, 0, 0, 0), false, "Estimated data rate", ""},
      {"frames", Made(1e7, 100, 100, 12345, 25, 0, 0), false, "Number of frames", "12,345"},
      {"frames delimited", Made(1e7, 100, 100, 12345, 25, 0, 0), true, "VidFrames", "12,345"},
      {"video time", Made(1e7, 100, 100, 12345, 25, 0, 0), false, "Duration", "08:13.800"},
      {"video time delimited", Made(1e7, 100, 100, 12345, 25, 0, 0), true, "VidTime", "493.800"},
      {"no rate, no time", Made(1e7, 100, 100, 10, 0, 0, 0), false, "Duration", ""},
      {"frame rate", Made(1e7, 100, 100, 10, 29.97, 0, 0), false, "Frame rate", "29.97 fps"},
      {"size", Made(1e7, 640, 480, 10, 25, 0, 0), false, "Width x Height", "640 x 480 pixels"},
      {"colours", Made(1e7, 640, 480, 10, 25, 0, 0), false, "Color depth", "24-bit (16,777,216 colors)"},
      {"stereo", Made(1e7, 0, 0, 0, 0, 44100, 2), false, "Channels", "2 (stereo)"},
      {"mono delimited", Made(1e7, 0, 0, 0, 0, 44100, 1), true, "AudChannels", "1"},
      {"six channels", Made(1e7, 0, 0, 0, 0, 44100, 6), false, "Channels", "6"},
      {"unusable sound", Made(1e7, 0, 0, 0, 0, 44100, 2), false, "Audio format", "PCM *NOT SUPPORTED*"},
      {"samples", Made(1e7, 0, 0, 0, 0, 1234567, 2), false, "Number of samples", "1,234,567"},
      {"samples delimited", Made(1e7, 0, 0, 0, 0, 1234567, 2), true, "AudSamples", "1234567"},
      {"sound time", Made(1e7, 0, 0, 0, 0, 33075, 2), false, "Duration", "00:01.500", 1},
      {"sound bits", Made(1e7, 0, 0, 0, 0, 33075, 2), false, "Bits per channel", "16-bit"},
      {"sound size", Made(1e7, 0, 0, 0, 0, 262144, 2), false, "Uncompressed size", "1024.0 kB", 2},
      {"total size", Made(1e7, 16, 16, 1000, 25, 262144, 2), false, "Uncompressed size", "1.7 MB"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from an empty list, since the lookups expect one file.
    InfoListInit();
    InfoListAdd(c.info);
    const std::string text = Text(c.delimited);
    EXPECT_EQ(c.delimited ? Columns(text)[c.column] : Labelled(text, c.column, c.nth), c.want);
    InfoListDone();
  }
}

TEST_F(Informer, NoPicturesLeaveTheVideoLinesEmpty) {
  QUniInfo u = Made(5000, 0, 0, 0, 0, 22050, 1);
  InfoListAdd(u);
  const std::string text = Text(false);
  EXPECT_EQ(Labelled(text, "Video format"), "No video stream");
  for (const char* label : {"Width x Height", "Color depth", "Frame rate", "Number of frames"})
    EXPECT_EQ(Labelled(text, label), "") << label;
  // "Duration" appears once for video and once for sound, so 0 is the video line. "Uncompressed
  // size" comes first for the whole file, which makes 1 the video line below.
  EXPECT_EQ(Labelled(text, "Duration", 0), "");
  EXPECT_EQ(Labelled(text, "Uncompressed size", 1), "");
  EXPECT_EQ(Labelled(text, "Sample rate"), "22050 Hz");

  const auto c = Columns(Text(true));
  // Without pictures the columns stay in place and are just empty, so a table of mixed files keeps
  // its shape.
  EXPECT_EQ(c.size(), 21u);
  for (const char* col : {"VidRes", "VidColors", "VidRate", "VidFrames", "VidTime", "VidUncmpSize"})
    EXPECT_EQ(c.at(col), "") << col;
}

TEST_F(Informer, StandardTextLayout) {
  // Pictures take 300,000 bytes and sound 22,050 x 2 = 44,100, together 344,100, or 336.0 kB. The
  // file's 75,000 bytes are 21.8% of that, and the inverse is 4.6 : 1. The reported 4096 bytes per
  // second read as 4 kB/s.
  QUniInfo u = Made(75000, 100, 100, 10, 10, 22050, 1, 4096);
  InfoListAdd(u);
  const std::vector<std::string> lines = Lines(Text(false));
  const std::vector<std::string> want = {"File name:  /m/made.avi",
                                         "File Format:  AVI",
                                         "File Size:  73.2 kB (75,000 bytes)",
                                         "Uncompressed size:  336.0 kB",
                                         "Compression ratio:  21.8%  (4.6 : 1)",
                                         "Reported data rate:  4 kB/s",
                                         "Estimated data rate:  73 kB/s",
                                         "",
                                         "Video format:  DIB",
                                         "Width x Height:  100 x 100 pixels",
                                         "Color depth:  24-bit (16,777,216 colors)",
                                         "Frame rate:  10.00 fps",
                                         "Number of frames:  10",
                                         "Duration:  00:01.000",
                                         "Uncompressed size:  293.0 kB",
                                         "",
                                         "Audio format:  PCM *NOT SUPPORTED*",
                                         "Sample rate:  22050 Hz",
                                         "Channels:  1 (mono)",
                                         "Bits per channel:  16-bit",
                                         "Number of samples:  22,050",
                                         "Duration:  00:01.000",
                                         "Uncompressed size:  43.1 kB",
                                         std::string(40, '=')};
  EXPECT_EQ(lines, want);
}

TEST_F(Informer, ListHoldsEachDescriptionOnce) {
  // An empty list gives no text at all, not even the heading line in the delimited form, as the
  // last check shows.
  EXPECT_EQ(Text(false), "");
  QUniInfo a = Made(1000, 8, 8, 1, 1, 0, 0), b = a;
  b.fileName = "/m/other.avi";
  InfoListAdd(a);
  InfoListAdd(b);
  // The same object again, which adds no line. Equal contents in separate objects do count as
  // separate files; the 32000-character test depends on that.
  InfoListAdd(a);
  const std::vector<std::string> lines = Lines(Text(true));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(Fields(lines[1])[0], "/m/made.avi");
  EXPECT_EQ(Fields(lines[2])[0], "/m/other.avi");
  EXPECT_EQ(lines[0],
            "\"FileName\";\"FileFormat\";\"FileSize\";\"FileUncompSize\";\"FileComprRatio\";\"FileDataRate\";"
            "\"FileEstDataRate\";\"VidFormat\";\"VidRes\";\"VidColors\";\"VidRate\";\"VidFrames\";\"VidTime\";"
            "\"VidUncmpSize\";\"AudFormat\";\"AudRate\";\"AudChannels\";\"AudBits\";\"AudSamples\";\"AudTime\";"
            "\"AudUncmpSize\"");
  // The heading line has no ";" at its end, but the data lines do.
  EXPECT_EQ(lines[1].back(), ';');
  EXPECT_EQ(lines[2].back(), ';');
  InfoListDone();
  EXPECT_EQ(Text(true), "");
}

// Every file's standard text is `chars` characters long; 32000 fit, one more does not.
TEST_F(Informer, TextStopsAt32000Characters) {
  const std::string sorry = "\r\n...Sorry, Windows edit box can't handle more than 32k...";
  struct Case {
    const char* name;
    const char* letter;  // the name is made of these (one character each)
    int files;
    int fit;
  };
  const Case cases[] = {
      {"32 files of 1000 fit exactly", "a", 32, 32},
      {"the 33rd does not", "a", 40, 32},
      {"characters, not bytes", "\xC3\xA9", 40, 32},
  };
  QUniInfo probe = Made(1000, 8, 8, 1, 1, 0, 0);
  probe.fileName.clear();
  InfoListAdd(probe);
  // The length of a file's text with an empty name. Being ASCII, its byte count is also its
  // character count, so a name of 1000 - bare letters brings the text to exactly 1000 characters.
  const size_t bare = Text(false).size();  // every other line of the text is plain ASCII
  InfoListDone();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QUniInfo named = probe;
    // Counts letters, not bytes: the accented letter takes two bytes, so those texts are longer
    // than 1000 bytes, and yet 32 of them must still fit.
    for (size_t i = 0; i < 1000 - bare; ++i) named.fileName += c.letter;
    InfoListInit();
    InfoListAdd(named);
    const std::string one = Text(false);
    // Separate copies, because one object added repeatedly would be listed once. The vector is
    // complete before the first is added, so its elements don't move while the list is in use.
    std::vector<QUniInfo> infos(size_t(c.files), named);
    InfoListInit();
    for (const QUniInfo& u : infos) InfoListAdd(u);
    std::string want;
    for (int i = 0; i < c.fit; ++i) want += one;
    // 32 x 1000 is exactly 32000 and ends without the notice; a 33rd file would make 33000, so it
    // is left out whole and the notice takes its place.
    if (c.fit < c.files) want += sorry;
    EXPECT_EQ(Text(false), want);
    InfoListDone();
  }

  // the first file is always there
  QUniInfo huge = probe;
  // This name alone is over the limit. The file is still shown in full, and the cut falls on the
  // one after it.
  huge.fileName = std::string(40000, 'x');
  QUniInfo next = probe;
  InfoListAdd(huge);
  InfoListAdd(next);
  const std::string text = Text(false);
  // The notice must be the very end of the text, so nothing of the second file may follow it.
  EXPECT_EQ(text.rfind(sorry), text.size() - sorry.size());
  EXPECT_NE(text.find(huge.fileName), std::string::npos);
}

TEST_F(Informer, DelimitedTextReadsInPythonCsv) {
  // A quote and a semicolon in the name are the two characters the delimited form has to protect:
  // the quote is doubled, and the semicolon stays inside the quotes.
  const std::string wav = Path("a\"b;c.wav"), avi = Path("clip.avi");
  ASSERT_EQ(Tool({"sox", "-n", "-r", "8000", "-c", "2", "-b", "16", wav, "synth", "0.5", "sine", "300"}), "");
  ASSERT_EQ(Tool({"ffmpeg",   "-v",    "error", "-y",
                  "-f",       "lavfi", "-i",    "testsrc=size=32x24:rate=5",
                  "-f",       "lavfi", "-i",    "sine=sample_rate=11025",
                  "-t",       "1",     "-c:v",  "rawvideo",
                  "-pix_fmt", "bgr24", "-c:a",  "pcm_s16le",
                  avi}),
            "");
  QUniInfo a, b;
  Describe(wav, a);
  Describe(avi, b);
  InfoListAdd(a);
  InfoListAdd(b);
  const std::string table = Path("table.csv");
  WriteAll(table, Text(true));
  // per row: the number of fields, the first field, the last
  const char* script =
      "import csv, sys\n"
      "with open(sys.argv[1], newline='') as f:\n"
      "    for row in csv.reader(f, delimiter=';'):\n"
      "        print(len(row), row[0], repr(row[-1]), sep='|')\n";
  // The script opens the table with newline='' so that the csv module sees the CRLF line ends
  // itself. Tool drops the last line end, which is why the expected text has none.
  const std::string out = Tool({"python3", "-c", script, table});
  // data rows end in ";": csv sees the 21 fields and an empty one after them
  EXPECT_EQ(out, "21|FileName|'AudUncmpSize'\n22|" + wav + "|''\n22|" + avi + "|''");
}

}  // namespace
}  // namespace ts::testing
