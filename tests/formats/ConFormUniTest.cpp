// The universal layer: describing files and counting sequences, writing
// single pictures, sequences and movies, and reading them back.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "core/ErrText.h"
#include "core/FF_HAV.h"
#include "formats/ConForm.h"
#include "formats/ConFormTga.h"
#include "formats/ConFormUni.h"
#include "tests/formats/UniTestUtil.h"

namespace ts::testing {
namespace {

namespace fs = std::filesystem;

class Uni : public UniTest {
 protected:
  // A BMP of w x 3 pixels made by ImageMagick; fails the test without it.
  void Convert(const std::string& name, int32_t w) {
    // A failed ASSERT_EQ returns from Convert only, so the calling test goes on and may report
    // further failures. The BMP3: prefix sets the output format whatever the extension says.
    ASSERT_EQ(
        testing::RunTool({"convert", "-size", std::to_string(w) + "x3", "gradient:red-blue", "BMP3:" + Path(name)},
                         nullptr, testing::ToolStderr::kDiscard)
            .status,
        0)
        << "ImageMagick convert is needed";
  }
  double Size(const std::string& name) { return double(fs::file_size(Path(name))); }
  // directory_iterator promises no order, so the names go into a set. Comparing whole sets also
  // catches files that should not be there.
  std::set<std::string> Files() {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }
};

// What the progress callback saw.
struct ProgressCall {
  std::string name;
  int64_t position, total;
  double percent;
  int32_t done, kind, user;
};
// Record is a plain function without captures, so its results go into this global. A test has to
// clear it before each run it wants to count.
std::vector<ProgressCall> gCalls;
// The position at which Record asks to stop. Reported positions start at 0, so -1 cancels nothing.
// The value outlives a test, which is why SequenceCounting sets it back.
int64_t gCancelAt = -1;

// A null fileName is stored as an empty string, because building a std::string from null is
// undefined. The closing call, with done set, does not ask for a cancel.
void Record(OpenProgressInfo* op) {
  gCalls.push_back(
      {op->fileName ? op->fileName : "", op->position, op->total, op->percent, op->done, op->kind, op->userValue});
  if (!op->done && op->position == gCancelAt) op->cancel = 1;
}

TEST_F(Uni, SequenceCounting) {
  // Each member is one pixel wider than the one before, so the sum of the file sizes differs from
  // the first size times the count.
  for (int i = 1; i <= 5; ++i) Convert("clip00" + std::to_string(i) + ".bmp", i + 1);
  Convert("clip007.bmp", 2);  // beyond the gap at 6
  double all = 0;
  for (int i = 1; i <= 5; ++i) all += Size("clip00" + std::to_string(i) + ".bmp");

  struct Case {
    int32_t max;
    int64_t cancelAt;
    int32_t kind, frames;
    double size;
    int32_t calls;  // progress calls including the done call
    bool cancelled;
  };
  // A call comes before its member is counted. All five members give positions 0 to 4 and the done
  // call, six in all, with none for the missing sixth. A cancel at position 2 stops before the
  // third member: two frames, and three calls plus the done call.
  const Case cases[] = {
      {1, -1, ukSingle, 1, Size("clip001.bmp"), 0, false},  // no counting at all
      {100, -1, ukSequence, 5, all, 6, false},
      {3, -1, ukSequence, 3, Size("clip001.bmp") + Size("clip002.bmp") + Size("clip003.bmp"), 4, false},
      {100, 2, ukSequence, 2, Size("clip001.bmp") + Size("clip002.bmp"), 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("max " + std::to_string(c.max) + " cancel " + std::to_string(c.cancelAt));
    gCalls.clear();
    gCancelAt = c.cancelAt;
    QUniInfo info;
    ASSERT_TRUE(UniInfo(Path("clip001.bmp"), info, c.max, false, &Record, 77));
    EXPECT_TRUE(WarnNone());
    EXPECT_EQ(info.formatId, ffBMP);
    EXPECT_EQ(info.kind, c.kind);
    EXPECT_EQ(info.pic.frames, c.frames);
    EXPECT_EQ(info.cancelled, c.cancelled);
    EXPECT_DOUBLE_EQ(info.fileSize, c.size);
    EXPECT_EQ(info.fileName, Path("clip001.bmp"));
    // 2 x 3 pixels of 3 bytes are 18 bytes a frame. The later members are wider but count with the
    // first one's shape.
    EXPECT_DOUBLE_EQ(info.pic.bytes, 2.0 * 3 * 3 * c.frames) << "first member's size x frames";
    ASSERT_EQ(int32_t(gCalls.size()), c.calls);
    for (size_t i = 0; i + 1 < gCalls.size(); ++i) {
      const ProgressCall& p = gCalls[i];
      EXPECT_EQ(p.position, int64_t(i));
      EXPECT_EQ(p.name, Path("clip00" + std::to_string(i + 1) + ".bmp")) << "member about to count";
      // The length of the sequence is not known while it is being counted, so total and percent
      // both stay at -1.
      EXPECT_EQ(p.total, -1);
      EXPECT_EQ(p.percent, -1.0);
      EXPECT_EQ(p.done, 0);
      EXPECT_EQ(p.kind, 1);
      EXPECT_EQ(p.user, 77);
    }
    if (!gCalls.empty()) {
      EXPECT_NE(gCalls.back().done, 0);
      EXPECT_EQ(gCalls.back().user, 77);
    }
    if (c.kind == ukSequence) {
      EXPECT_EQ(info.seq.prefix, Path("clip"));
      EXPECT_EQ(info.seq.suffix, ".bmp");
      EXPECT_EQ(info.seq.first, 1);
      EXPECT_EQ(info.seq.digits, 3);
      EXPECT_EQ(info.seq.count, c.frames);
    }
  }
  gCancelAt = -1;

  // a member of size 0 ends the sequence before it
  testing::WriteAll(Path("clip003.bmp"), std::string());
  QUniInfo info;
  ASSERT_TRUE(UniInfo(Path("clip001.bmp"), info, 100, false, nullptr, 0));
  EXPECT_EQ(info.kind, ukSequence);
  EXPECT_EQ(info.pic.frames, 2);
}

TEST_F(Uni, NegativeNumbersCountUpwards) {
  Convert("src.bmp", 2);
  for (const char* n : {"take-2.bmp", "take-1.bmp", "take0.bmp"}) fs::copy_file(Path("src.bmp"), Path(n));
  QUniInfo info;
  // With the fourth argument true a minus counts as a sign: the numbers run -2, -1, 0, and take1
  // is missing, so three frames are found.
  ASSERT_TRUE(UniInfo(Path("take-2.bmp"), info, 100, true, nullptr, 0));
  EXPECT_EQ(info.pic.frames, 3);
  EXPECT_EQ(info.seq.first, -2);
  ASSERT_TRUE(UniInfo(Path("take-2.bmp"), info, 100, false, nullptr, 0));
  EXPECT_EQ(info.kind, ukSingle) << "without minus the member after take-2 is take-3";
}

TEST_F(Uni, DescriptionFailures) {
  Convert("real.bmp", 4);
  fs::copy_file(Path("real.bmp"), Path("x.abc"));
  fs::copy_file(Path("real.bmp"), Path("lies.tga"));
  testing::WriteAll(Path("movie.avi"), std::vector<uint8_t>(300, 0x5A));
  struct Case {
    const char* name;
    bool ok;
    int32_t formatId;
  };
  const Case cases[] = {
      {"x.abc", false, 0},        // no reader for the extension: no other reader tried
      {"movie.avi", false, 0},    // every reader tried, none finds anything
      {"missing.bmp", false, 0},  // every reader fails
      {"lies.tga", true, ffBMP},  // the first reader that finds pictures wins
  };
  for (const Case& c : cases) {
    QUniInfo info;
    WarnClear();
    // Failure is told by the return value and a warning text, not by the error state. The warning
    // is cleared first so that each row sees only its own.
    EXPECT_EQ(UniInfo(Path(c.name), info, 100, false, nullptr, 0), c.ok) << c.name;
    EXPECT_TRUE(ErrNone()) << c.name << ": UniInfo never leaves an error";
    if (c.ok) {
      EXPECT_TRUE(WarnNone()) << c.name;
      EXPECT_EQ(info.formatId, c.formatId) << c.name;
      EXPECT_EQ(info.pic.width, 4) << c.name;
      EXPECT_EQ(info.kind, ukSingle) << c.name;
    } else {
      // One text covers all three failures, including the two files that are there but could not
      // be described.
      EXPECT_EQ(WarnGetText(), "File not exist.") << c.name;
    }
  }
  WarnClear();
}

// Frame i of an output: a picture of w x h x bits filled with one colour.
void Uniform(Qimg& img, int32_t w, int32_t h, int32_t bits, uint8_t v) {
  // The picture belongs to the caller, who has to release it with ImgFree.
  ASSERT_EQ(_imgalloc_(img, w, h, bits, __LINE__, "Test.Uniform.img"), 0);
  std::memset(img.data, v, size_t(img.size));
  // The cast wraps at 256, so the 768 palette bytes hold the run 0 to 255 three times.
  for (int i = 0; i < 768; ++i) img.palette[i] = uint8_t(i);
}

TEST_F(Uni, OutputNamesOfSequences) {
  struct Case {
    const char* name;
    int32_t frames;
    const char* stem;  // members: stem + number with `digits` digits + ".bmp"
    int32_t firstNumber, digits;
  };
  const Case cases[] = {
      {"out.bmp", 3, "out", 0, 1},     {"out7.bmp", 3, "out", 7, 1},
      {"clip.bmp", 250, "clip", 0, 3}, {"one5.bmp", 1, "one", 5, 1},  // a numbered name is a sequence of one
      {"one.bmp", 1, nullptr, 0, 0},                                  // stays a single file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Files() is compared with this case's names alone, so members of the case before must be
    // gone.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::vector<std::string> want;
    // A null stem marks the case that stays a single file under the name it was given.
    if (!c.stem) want.push_back(c.name);
    for (int32_t i = 0; c.stem && i < c.frames; ++i)
      want.push_back(SeqMemberName(c.stem, ".bmp", c.firstNumber + i, c.digits));

    QUniFile out;
    UniCreate(out, Path(c.name));
    // The count must be known before the first save, because the member names depend on it: 250
    // frames of clip.bmp need three digits, 3 frames of out.bmp only one.
    UniSetFrames(out, c.frames);
    EXPECT_EQ(out.formatId, ffBMP);
    for (int32_t i = 0; i < c.frames; ++i) {
      Qimg img;
      // Frame i is filled with the byte i, so the reading loop can tell members apart by data[0].
      // The largest value is 249, which still fits a byte.
      Uniform(img, 2, 2, 24, uint8_t(i));
      ASSERT_EQ(CaughtText([&] { UniImgSave(out, img); }), "") << i;
      ImgFree(img);
    }
    EXPECT_EQ(out.fileName, Path(want[0])) << "the output is named by its first member";
    EXPECT_EQ(out.currentFrame, c.frames);
    EXPECT_EQ(Files(), std::set<std::string>(want.begin(), want.end()));
    // UniClose sets kind to 0, so it is kept here for the decision below.
    const int32_t kind = out.kind;
    UniClose(&out);
    EXPECT_EQ(out.kind, 0);
    if (kind != ukSequence) continue;

    // read back through the layer: the members in order
    QUniInfo info;
    ASSERT_TRUE(UniInfo(Path(want[0]), info, 1000, false, nullptr, 0));
    // Reading finds a sequence by counting the members that follow. one5.bmp was written as a
    // sequence of one, but it comes back as a single picture.
    EXPECT_EQ(info.kind, c.frames > 1 ? ukSequence : ukSingle);
    EXPECT_EQ(info.pic.frames, c.frames);
    if (c.frames == 1) continue;
    QUniFile in;
    ASSERT_EQ(CaughtText([&] { UniOpen(in, info); }), "");
    // Jumps to the last member, back to the first and on to the second, so loading must not depend
    // on frames being asked for in order.
    for (int32_t frame : {c.frames, 1, 2}) {
      Qimg img;
      ASSERT_EQ(CaughtText([&] { UniImgLoad(in, img, frame, 2); }), "");
      EXPECT_EQ(in.currentFrame, frame);
      EXPECT_EQ(img.data[0], uint8_t(frame - 1)) << "frame " << frame;
      std::string name;
      UniGetFileName(in, frame, name);
      EXPECT_EQ(name, Path(want[size_t(frame - 1)]));
      ImgFree(img);
    }
    UniClose(&in);
  }
}

// Each picture after the first is written at the first one's size and depth.
TEST_F(Uni, LaterPicturesTakeTheFirstOnesShape) {
  for (const char* name : {"shape.bmp", "shape.hav"}) {
    SCOPED_TRACE(name);
    QUniFile out;
    UniCreate(out, Path(name));
    UniSetFrames(out, 3);
    UniSetFrameRate(out, 10);
    // The second picture is smaller and the third has 16 bits; both must come back as 8 x 6 with
    // 24 bits. All are filled with 0, and black stays black through scaling and depth conversion,
    // so a nonzero byte means wrong pixels.
    const int32_t shapes[3][3] = {{8, 6, 24}, {4, 4, 24}, {8, 6, 16}};
    for (const auto& s : shapes) {
      Qimg img;
      Uniform(img, s[0], s[1], s[2], 0);
      ASSERT_EQ(CaughtText([&] { UniImgSave(out, img); }), "");
      ImgFree(img);
    }
    EXPECT_EQ(out.currentFrame, 3);
    // For the BMP this is no longer shape.bmp: three frames turn it into a sequence, and the
    // output takes the name of its first member.
    const std::string first = out.fileName;
    UniClose(&out);

    QUniInfo info;
    ASSERT_TRUE(UniInfo(first, info, 10, false, nullptr, 0));
    EXPECT_EQ(info.pic.frames, 3);
    QUniFile in;
    ASSERT_EQ(CaughtText([&] { UniOpen(in, info); }), "");
    // One picture serves all three loads and is freed once after them, so UniImgLoad has to cope
    // with a picture that already holds data.
    Qimg img;
    for (int32_t frame = 1; frame <= 3; ++frame) {
      ASSERT_EQ(CaughtText([&] { UniImgLoad(in, img, frame, 0); }), "") << frame;
      EXPECT_EQ(img.width, 8) << frame;
      EXPECT_EQ(img.height, 6) << frame;
      EXPECT_EQ(img.bitsPP, 24) << frame;
      for (int32_t i = 0; i < img.size; ++i)
        if (img.data[i] != 0) {
          // One report a frame is enough; without the break each wrong byte would add its own.
          ADD_FAILURE() << "frame " << frame << " byte " << i;
          break;
        }
    }
    ImgFree(img);
    UniClose(&in);
  }
}

// A sound of `frames` sample frames whose byte i is seed + i.
void Ramp(Qsnd& snd, int32_t frames, uint32_t rate, uint16_t channels, uint16_t bits, uint8_t seed) {
  SndMakeSilence(snd, frames, rate, channels, bits);
  ASSERT_EQ(snd.frames, frames);
  // nBlockAlign is the bytes of one sample frame: 2 channels of 16 bits make 4, so 1000 frames
  // fill 4000 bytes. The values wrap at 256.
  for (int32_t i = 0; i < frames * snd.format.nBlockAlign; ++i) snd.data[i] = uint8_t(seed + i);
}

TEST_F(Uni, MovieWithSoundRoundTrip) {
  const std::string name = Path("m.hav");
  QUniFile out;
  // An assertion that fails inside the helper ends only the helper. This wrapper ends the test as
  // well, so it does not go on with a half-written movie.
  ASSERT_NO_FATAL_FAILURE(
      SaveMoviePictures(out, name, 3, 10, [](Qimg& img, int32_t i) { Uniform(img, 6, 4, 24, uint8_t(40 + i)); }));
  Qsnd first, second;
  Ramp(first, 1000, 22050, 2, 16, 1);
  Ramp(second, 500, 22050, 1, 8, 0x90);  // another format: converted to the first one's
  ASSERT_EQ(CaughtText([&] { UniSndSave(out, first); }), "");
  EXPECT_EQ(out.samplePos, 1000);
  ASSERT_EQ(CaughtText([&] { UniSndSave(out, second); }), "");
  // Positions count sample frames, not bytes, and run on across saves: 1000 + 500. The time is
  // that position divided by the rate of 22050.
  EXPECT_EQ(out.samplePos, 1500);
  EXPECT_DOUBLE_EQ(out.sndTime, 1500.0 / 22050);
  UniClose(&out);

  QUniInfo info;
  ASSERT_TRUE(UniInfo(name, info, 100, false, nullptr, 0));
  EXPECT_EQ(info.formatId, ffHAV);
  EXPECT_EQ(info.kind, ukMovie);
  EXPECT_EQ(info.pic.frames, 3);
  // 3 frames at 10 a second last 0.3 seconds. The sound has 4 bytes a frame, so its 1500 frames
  // make the 6000 bytes checked below.
  EXPECT_DOUBLE_EQ(info.pic.duration, 0.3);
  EXPECT_DOUBLE_EQ(info.pic.bytes, 6.0 * 4 * 3 * 3);
  EXPECT_TRUE(info.snd.has);
  EXPECT_EQ(info.snd.frames, 1500);
  EXPECT_EQ(info.snd.channels, 2);
  EXPECT_EQ(info.snd.bits, 16);
  EXPECT_EQ(info.snd.blockAlign, 4);
  EXPECT_DOUBLE_EQ(info.snd.sampleRate, 22050);
  EXPECT_DOUBLE_EQ(info.snd.bytes, 6000);
  EXPECT_DOUBLE_EQ(info.snd.duration, 1500.0 / 22050);

  QUniFile in;
  ASSERT_EQ(CaughtText([&] { UniOpen(in, info); }), "");
  EXPECT_EQ(in.movie.hasSound, 1);
  EXPECT_EQ(in.movie.soundFormat().nChannels, 2);
  EXPECT_EQ(in.movie.samplePos(), 0) << "readable before any sound is loaded";
  Qimg img;
  ASSERT_EQ(CaughtText([&] { UniImgLoad(in, img, 2, 2); }), "");
  // Frames count from 1 here but from 0 in the fill above, so frame 2 holds 40 + 1. It starts at
  // (2 - 1) / 10 = 0.1 seconds.
  EXPECT_EQ(img.data[0], 41);
  EXPECT_DOUBLE_EQ(in.picTime, 0.1);
  ImgFree(img);

  Qsnd got;
  // Sample frames count from 0. 600 frames from 900 cross the seam between the two saves: 100 come
  // from the first sound and 500 from the second, ending at 1500.
  ASSERT_EQ(CaughtText([&] { UniSndLoad(in, got, 900, 1, 600); }), "");
  ASSERT_EQ(got.frames, 600);
  EXPECT_EQ(in.samplePos, 1500);
  EXPECT_DOUBLE_EQ(in.sndTime, 1500.0 / 22050);
  EXPECT_EQ(std::memcmp(got.data, first.data + 900 * 4, 100 * 4), 0) << "first chunk as written";
  // 8-bit unsigned mono became 16-bit signed stereo: 0x90 -> 0x1000 on both channels
  const uint8_t* s = got.data + 100 * 4;
  // Unsigned 8-bit sound has its zero at 0x80, so 0x90 becomes (0x90 - 0x80) x 256 = 0x1000.
  // Samples are stored low byte first.
  EXPECT_EQ(s[0] | (s[1] << 8), 0x1000);
  EXPECT_EQ(s[2] | (s[3] << 8), 0x1000);
  SndFree(got);
  SndFree(first);
  SndFree(second);
  UniClose(&in);
}

TEST_F(Uni, SettingsReachTheModules) {
  // HAVCodec is not tied to one output, so its value is read before the cases run with other
  // options and is put back at the end.
  const int32_t savedCodec = HAVCodec(NOT_FOUND);
  struct Case {
    const char* name;
    int32_t formatId, option;
    size_t offset;  // header byte that shows the option
    uint8_t want;
  };
  const Case cases[] = {
      {"a.tga", ffTGA, 0, 2, 2},   // uncompressed true colour
      {"b.tga", ffTGA, 1, 2, 10},  // run-length
      {"c.hav", ffHAV, 1, 24, 1},  // FAST
  };
  for (const Case& c : cases) {
    QffSaveInfo si;
    si.valid = -1;
    si.formatId = c.formatId;
    si.curOption = c.option;
    QUniFile out;
    UniCreate(out, Path(c.name));
    UniSetSaveInfo(out, si);
    Qimg img;
    Uniform(img, 4, 4, 24, 9);
    ASSERT_EQ(CaughtText([&] { UniImgSave(out, img); }), "") << c.name;
    ImgFree(img);
    // The output has to be closed before the file is read, since an open one may still hold data
    // that is not on disk.
    UniClose(&out);
    std::ifstream f(Path(c.name), std::ios::binary);
    // The empty braces become a default istreambuf_iterator, which marks the end of the stream.
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
    // Guards the index below: on a shorter file it would reach past the end of the vector.
    ASSERT_GT(bytes.size(), c.offset) << c.name;
    EXPECT_EQ(uint8_t(bytes[c.offset]), c.want) << c.name;
  }
  TGACompression(-1);
  HAVCodec(savedCodec);
}

TEST_F(Uni, ProtocolErrors) {
  UniClose(nullptr);
  EXPECT_TRUE(ErrNone());

  QUniInfo info;
  info.kind = 5;
  QUniFile f;
  EXPECT_EQ(CaughtText([&] { UniOpen(f, info); }), "UNI protocol fault.");

  info.kind = ukSingle;
  // UniOpen accepts a file whose pictures cannot be used, and the refusal comes with each picture
  // call. Asking a single picture for sound is a protocol fault instead, even with snd.usable set.
  info.pic.usable = false;
  info.snd.usable = true;
  ASSERT_EQ(CaughtText([&] { UniOpen(f, info); }), "");
  Qimg img;
  Qsnd snd;
  EXPECT_EQ(CaughtText([&] { UniImgLoad(f, img, 1, 2); }), "Movie format not supported.");
  EXPECT_EQ(CaughtText([&] { UniImgSetPos(f, 1); }), "Movie format not supported.");
  EXPECT_EQ(CaughtText([&] { UniSndLoad(f, snd, 0, 1, 10); }), "UNI protocol fault.");
  // Sets the kind by hand to a value that UniClose does not accept, so that its error path runs.
  f.kind = 9;
  EXPECT_EQ(CaughtText([&] { UniClose(&f); }), "UNI protocol fault.");
  EXPECT_EQ(f.kind, 0) << "cleared all the same";

  // a picture output cannot take sound, an unknown extension nothing
  QUniFile out;
  UniCreate(out, Path("o.bmp"));
  SndMakeSilence(snd, 10, 8000, 1, 8);
  EXPECT_EQ(CaughtText([&] { UniSndSave(out, snd); }), "Movie format not supported.");
  SndFree(snd);
  UniCreate(out, Path("o.abc"));
  Uniform(img, 2, 2, 24, 1);
  EXPECT_EQ(CaughtText([&] { UniImgSave(out, img); }), "UNI protocol fault.");
  ImgFree(img);
  // Neither creating the two outputs nor the refused saves may leave a file behind.
  EXPECT_TRUE(Files().empty());

  // an empty picture is refused and does not set the output's shape
  QUniFile o;
  UniCreate(o, Path("e.bmp"));
  UniSetFrames(o, 2);
  Qimg empty;
  EXPECT_EQ(CaughtText([&] { UniImgSave(o, empty); }), "Image data corrupted.");
  Uniform(img, 3, 2, 24, 1);
  EXPECT_EQ(CaughtText([&] { UniImgSave(o, img); }), "");
  // The shape comes from the first picture that is accepted, so it must be that of img and not of
  // the empty one before it.
  EXPECT_EQ(o.pic.width, 3);
  EXPECT_EQ(o.pic.bitsPP, 24);
  UniClose(&o);
  // a movie output created inside a caller's scope that fails is rolled back with it
  UniCreate(o, Path("e.hav"));
  EXPECT_EQ(CaughtText([&] { UniImgSave(o, empty); }), "Image data corrupted.");
  // Unlike the BMP output above, the movie cannot go on after a failed first save: its state was
  // rolled back, so even a good picture is refused. Closing it afterwards raises no error.
  EXPECT_EQ(CaughtText([&] { UniImgSave(o, img); }), "Invalid movie format.");
  EXPECT_EQ(o.movie.formatId, 0);
  EXPECT_EQ(Caught([&] { UniClose(&o); }), std::make_pair(0, 0));
  ImgFree(img);
  fs::remove_all(dir_);
  fs::create_directories(dir_);

  struct NameCase {
    int32_t kind;
    const char* want;
  };
  QUniFile n;
  n.fileName = "/m/clip.avi";
  // The sequence starts at 8 with two digits, so member 3 is 8 + 3 - 1 = 10. The frame number
  // matters for this kind only; a single picture and a movie answer with fileName.
  n.seq = {"/s/f", ".png", 8, 3, 2};
  for (const NameCase& c : {NameCase{ukSingle, "/m/clip.avi"}, NameCase{ukMovie, "/m/clip.avi"},
                            NameCase{ukSequence, "/s/f10.png"}, NameCase{0, "Unknown"}}) {
    n.kind = c.kind;
    std::string name;
    UniGetFileName(n, 3, name);
    EXPECT_EQ(name, c.want);
  }
}

TEST_F(Uni, AuthorTexts) {
  QUniFile out;
  UniCreate(out, Path("a.avi"));
  const std::string longText(300, 'x');
  // 254 letters and a two-byte character make 256 bytes, one more than the 255 that are kept. A
  // plain cut would leave half a character, so the text ends at 254.
  const std::string accented = std::string(254, 'a') + "\xC3\xA9";  // é straddles byte 255
  UniAddInfo(out, "INAMEXTRA", longText);
  UniAddInfo(out, "ICMT", accented);
  // Two of the 16 slots are taken, so the texts 0 to 13 fill slots 2 to 15 and the last six are
  // dropped. Repeating an id adds an entry instead of replacing the earlier one.
  for (int i = 0; i < 20; ++i) UniAddInfo(out, "IART", std::to_string(i));
  EXPECT_EQ(out.authorCount, 16);
  // Ids are cut to four characters, so INAMEXTRA is stored as INAM.
  EXPECT_EQ(out.author[0].id, "INAM");
  EXPECT_EQ(out.author[0].text, std::string(255, 'x'));
  EXPECT_EQ(out.author[1].text, std::string(254, 'a')) << "cut before a split character";
  EXPECT_EQ(out.author[15].text, "13");
}

}  // namespace
}  // namespace ts::testing
