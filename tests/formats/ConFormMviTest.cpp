// The movie layer over HAV files written and read through it, and its answers
// for names, ids and records that hold no movie.
#include <cstring>

#include "core/Basic.h"
#include "core/ErrText.h"
#include "core/FF_HAV.h"
#include "formats/ConForm.h"
#include "formats/ConFormMvi.h"
#include "tests/formats/UniTestUtil.h"

namespace ts::testing {
namespace {

// Clips are written with MviCreate, MviImgSave and MviClose, opened again with MviOpen, and the
// QMviFile record is checked along the way. WriteHav supplies the files and MakeImg rebuilds a
// picture from its seed, so no reference files are needed. ExpectClear is the shared check for a
// record that is closed, refused or rolled back. Caught gives an error as a pair of numbers and
// CaughtText as text, with 0, 0 and "" meaning none.
class Mvi : public UniTest {};

// Every field zero and every view unbound, as after MviClose.
void ExpectClear(const QMviFile& m, const std::string& where) {
  EXPECT_EQ(m.formatId, 0) << where;
  EXPECT_EQ(m.buildsOnPrevious, 0) << where;
  EXPECT_EQ(m.hasSound, 0) << where;
  for (void* s : {m.gif, m.flc, m.avi, m.hav, m.mpg, m.wav, m.ogg}) EXPECT_EQ(s, nullptr) << where;
  // An unbound view can still be called and answers zero. Both facts are checked, because a bound
  // view could also happen to read zero.
  for (const QMviRef<int32_t>* r : {&m.width, &m.height, &m.bytesPP, &m.bitsPP, &m.frameCount, &m.currentFrame,
                                    &m.samplePos, &m.writing, &m.frameStatus}) {
    EXPECT_FALSE(r->Bound()) << where;
    EXPECT_EQ((*r)(), 0) << where;
  }
  EXPECT_FALSE(m.frameRate.Bound()) << where;
  EXPECT_FALSE(m.soundFormat.Bound()) << where;
  EXPECT_EQ(m.soundFormat().nSamplesPerSec, 0u) << where;
}

// Writes `frames` pictures of w x h x 24 bits (seed = frame number) to name.
void WriteHav(const std::string& name, int32_t frames, int32_t w, int32_t h, double rate) {
  QMviFile m;
  double r = rate;
  // An ASSERT in a helper leaves only the helper, so after a failed write the caller carries on
  // and its own checks of the file fail next.
  ASSERT_EQ(CaughtText([&] { MviCreate(m, name, r, frames); }), "");
  EXPECT_EQ(m.formatId, ffHAV);
  EXPECT_NE(m.writing(), 0);
  EXPECT_EQ(m.buildsOnPrevious, 0);
  for (int32_t i = 1; i <= frames; ++i) {
    Qimg img;
    MakeImg(img, w, h, 24, i);
    ASSERT_EQ(CaughtText([&] { MviImgSave(m, img); }), "");
    // Both counters move with each save: after the second of three pictures they are both 2,
    // although MviCreate was passed 3.
    EXPECT_EQ(m.currentFrame(), i) << "frames written";
    EXPECT_EQ(m.frameCount(), i);
    ImgFree(img);
  }
  ASSERT_EQ(CaughtText([&] { MviClose(m); }), "");
}

TEST_F(Mvi, OpenRefusesWhatHoldsNoMovie) {
  testing::WriteAll(Path("pic.tga"), std::vector<uint8_t>(64, 0));
  testing::WriteAll(Path("bad.hav"), std::vector<uint8_t>(200, 'x'));
  testing::WriteAll(Path("noext"), std::vector<uint8_t>(200, 'x'));
  struct Case {
    std::string name;
    int32_t id;
    std::pair<int32_t, int32_t> err;
  };
  const Case cases[] = {
      {"pic.tga", NOT_FOUND, {kErrMovie, kMovieInvalid}},  // a still picture
      {"pic.tga", ffTGA, {kErrMovie, kMovieInvalid}},      // also when named by id
      {"noext", NOT_FOUND, {kErrMovie, kMovieInvalid}},    // no extension, no format
      {"bad.hav", NOT_FOUND, {kErrMovie, kMovieInvalid}},  // the module's own refusal passes through
      {"missing.hav", NOT_FOUND, {kErrFile, kFileOpen}},   // the file table's
      {"bad.hav", 4711, {kErrMovie, kMovieInvalid}},       // an id no format has
  };
  for (const Case& c : cases) {
    QMviFile m;
    m.formatId = 99;  // stale content is cleared by the open
    const int32_t files = FOpenCount();
    EXPECT_EQ(Caught([&] { MviOpen(m, Path(c.name), c.id, nullptr, 0); }), c.err) << c.name;
    ExpectClear(m, c.name);
    EXPECT_EQ(MemHandleCount(), 0) << c.name << ": the state block is released";
    EXPECT_EQ(FOpenCount(), files) << c.name;
  }
  QMviFile m;
  EXPECT_EQ(CaughtText([&] { MviOpen(m, Path("pic.tga"), NOT_FOUND, nullptr, 0); }), "Invalid movie format.");
}

TEST_F(Mvi, HavThroughTheLayer) {
  const std::string name = Path("clip.hav");
  WriteHav(name, 3, 8, 6, 12.5);

  QMviFile m;
  ASSERT_EQ(CaughtText([&] { MviOpen(m, name, NOT_FOUND, nullptr, 7); }), "");
  EXPECT_EQ(m.formatId, ffHAV);
  EXPECT_NE(m.hav, nullptr);
  EXPECT_EQ(m.width(), 8);
  EXPECT_EQ(m.height(), 6);
  EXPECT_EQ(m.bytesPP(), 3);
  EXPECT_EQ(m.bitsPP(), 24);
  EXPECT_DOUBLE_EQ(m.frameRate(), 12.5);
  EXPECT_EQ(m.frameCount(), 3);
  EXPECT_EQ(m.currentFrame(), 0);
  EXPECT_EQ(m.writing(), 0);
  EXPECT_EQ(m.hasSound, 0);
  EXPECT_EQ(m.buildsOnPrevious, 1) << "default key-frame interval 25";

  Qimg img, want;
  // random order: the views follow the module after every call
  for (int32_t frame : {2, 3, 1, 3}) {
    // The order covers a forward step, a return to the start and a jump from 1 to 3. Since
    // pictures may build on the one before, frame 3 must come out right although frame 2 was not
    // asked for just before it.
    ASSERT_EQ(CaughtText([&] { MviImgLoad(m, img, frame, 0); }), "") << frame;
    EXPECT_EQ(m.currentFrame(), frame);
    MakeImg(want, 8, 6, 24, frame);
    ASSERT_EQ(img.size, want.size);
    EXPECT_EQ(std::memcmp(img.data, want.data, size_t(img.size)), 0) << "frame " << frame;
    ImgFree(want);
  }
  EXPECT_EQ(CaughtText([&] { MviImgLoad(m, img, 4, 0); }), "End of movie reached.");
  EXPECT_EQ(CaughtText([&] { MviImgSetPos(m, 4); }), "End of movie reached.");
  EXPECT_EQ(m.currentFrame(), 3) << "a refused frame decodes nothing";

  ASSERT_EQ(CaughtText([&] { MviImgSetPos(m, 2); }), "");
  ASSERT_EQ(CaughtText([&] { MviImgLoad(m, img, 2, 1); }), "");
  EXPECT_EQ(m.currentFrame(), 2);

  EXPECT_EQ(CaughtText([&] { MviImgSave(m, img); }), "Cannot write to movie file.");
  Qsnd snd;
  // The stale count makes the 0 below prove that the load resets the record and does not just
  // leave it alone.
  snd.frames = 55;
  EXPECT_EQ(Caught([&] { MviSndLoad(m, snd, 0, 1, 100); }), std::make_pair(0, 0));
  EXPECT_EQ(snd.frames, 0) << "no sound in the file";
  SndFree(snd);
  ImgFree(img);

  ASSERT_EQ(CaughtText([&] { MviClose(m); }), "");
  ExpectClear(m, "after close");
  EXPECT_EQ(Caught([&] { MviClose(m); }), std::make_pair(0, 0));
  ExpectClear(m, "after a second close");
}

TEST_F(Mvi, BuildsOnPreviousFollowsTheKeyFrameInterval) {
  // The interval is kept outside any movie record. Passing NOT_FOUND reads it, so that it can be
  // put back at the end.
  const int32_t saved = HAVKeyFrameRate(NOT_FOUND);
  // With interval 1 each picture is a key frame and stands alone, so the flag is 0. Interval 0
  // gives 1 just like 25, so it must not be taken for "key frames only".
  for (auto [interval, builds] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{25, 1}}) {
    HAVKeyFrameRate(interval);
    const std::string name = Path("k" + std::to_string(interval) + ".hav");
    WriteHav(name, 2, 4, 4, 25.0);
    QMviFile m;
    ASSERT_EQ(CaughtText([&] { MviOpen(m, name, ffHAV, nullptr, 0); }), "");
    EXPECT_EQ(m.buildsOnPrevious, builds) << "interval " << interval;
    MviClose(m);
  }
  HAVKeyFrameRate(saved);
}

TEST_F(Mvi, ReadingAFileBeingWrittenDoesNothing) {
  QMviFile m;
  double rate = 10;
  ASSERT_EQ(CaughtText([&] { MviCreate(m, Path("w.hav"), rate, 1); }), "");
  Qimg img;
  MakeImg(img, 4, 4, 24, 1);
  ASSERT_EQ(CaughtText([&] { MviImgSave(m, img); }), "");
  Qimg got;
  Qsnd snd;
  snd.frames = 9;
  // Frame 5 does not exist, and in a movie opened for reading it would give an error; here it is
  // ignored. One scope around the three calls shows that none of them raises anything.
  EXPECT_EQ(Caught([&] {
              MviImgSetPos(m, 5);
              MviImgLoad(m, got, 5, 0);
              MviSndLoad(m, snd, 0, 1, 10);
            }),
            std::make_pair(0, 0));
  EXPECT_EQ(got.data, nullptr);
  EXPECT_EQ(snd.frames, 0);
  EXPECT_EQ(m.currentFrame(), 1);
  ImgFree(img);
  MviClose(m);
  ExpectClear(m, "closed");
}

// A caller whose scope fails after the create rolls back the module state,
// its buffers and its file; the record then reads as closed.
TEST_F(Mvi, CallerRollBackReleasesTheMovie) {
  QMviFile m;
  double rate = 10;
  Qimg img;
  MakeImg(img, 4, 4, 24, 1);
  const int32_t files = FOpenCount();
  EXPECT_EQ(Caught([&] {
              MviCreate(m, Path("r.hav"), rate, 2);
              MviImgSave(m, img);
              // Raising an error inside the scope that Caught opens forces the roll-back in
              // mid-write, with one of two pictures saved and no MviClose.
              ErrSet(kErrGeneral, kGenOutOfRange, __LINE__);
            }),
            std::make_pair(kErrGeneral, kGenOutOfRange));
  EXPECT_EQ(FOpenCount(), files);
  // This record was once open and is refused with kMovieInvalid, while one never opened gets
  // kMovieWrite from the same call in EmptyRecordAnswersEveryCall.
  EXPECT_EQ(Caught([&] { MviImgSave(m, img); }), std::make_pair(kErrMovie, kMovieInvalid));
  ExpectClear(m, "rolled back");
  EXPECT_EQ(Caught([&] { MviClose(m); }), std::make_pair(0, 0));
  ImgFree(img);
}

TEST_F(Mvi, CreateRefusesFormatsWithoutAMovieWriter) {
  for (const char* name : {"a.gif", "a.bmp", "a.tga", "noext", "a."}) {
    QMviFile m;
    double rate = 25;
    EXPECT_EQ(Caught([&] { MviCreate(m, Path(name), rate, 10); }), std::make_pair(kErrMovie, kMovieInvalid)) << name;
    ExpectClear(m, name);
    EXPECT_EQ(MemHandleCount(), 0) << name;
  }
}

TEST_F(Mvi, EmptyRecordAnswersEveryCall) {
  QMviFile m;
  Qimg img;
  Qsnd snd;
  snd.frames = 3;
  EXPECT_EQ(Caught([&] {
              MviImgSetPos(m, 1);
              MviImgLoad(m, img, 1, 2);
              MviSndLoad(m, snd, 0, 1, 10);
              MviSndSave(m, snd);
              MviSetAviCustomInfo(m, "INAM", "x");
              MviClose(m);
            }),
            std::make_pair(0, 0));
  EXPECT_EQ(snd.frames, 0);
  EXPECT_EQ(img.data, nullptr);
  // Saving a picture is the one call here that reports an empty record; MviSndSave above stays
  // silent on it, as do the loads, the seek and the close.
  EXPECT_EQ(Caught([&] { MviImgSave(m, img); }), std::make_pair(kErrMovie, kMovieWrite));
  ExpectClear(m, "empty");
}

}  // namespace
}  // namespace ts::testing
