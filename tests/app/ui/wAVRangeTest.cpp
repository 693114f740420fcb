// The In/Out Points dialog driven under QTest on files made by ffmpeg and
// sox: what the fields show in both units, the selection rules, the link
// between the sides, OK and Cancel, and cancelling a file that opens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/GigaHertz.h"
#include "app/ui/CommonProcsQt.h"
#include "app/ui/wAVRange.h"
#include "core/ui/Slider.h"
#include "core/ui/VCLUtils.h"
#include "formats/ConForm.h"
#include "formats/DataCache.h"
#include "tests/app/AppTestUtil.h"
#include "tests/common/ToolRun.h"

namespace ts {
namespace {

// Drives the modal in/out dialog from inside its own event loop. MakeMedia or the test itself
// fills gProject and gAVRangeParams, then Run starts a poll timer and blocks in DlgInputSettings
// while the timer's callback edits fields and presses the closing button. After that the test
// compares the blocks in gProject and the result fields of gAVRangeParams. Project, parameters and
// display units are globals, so they must be set before Run, and the fixture sets the units back
// before each test.
class AVRangeDialogTest : public ts::testing::AppState {
 protected:
  void SetUp() override {
    AppState::SetUp();
    SetUiHost(&host);
    InstallAppUi();
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Unit 0 shows frames or samples counted from 1, unit 1 shows a time text. Tests that want
    // times set VideoUnit before Run.
    VideoUnit = AudioUnit = 0;
  }
  void TearDown() override {
    ImgCache_Clear();  // the pictures the dialog showed
    // The host is a member of this fixture, so it is unregistered before the fixture is destroyed.
    SetUiHost(nullptr);
    AppState::TearDown();
  }

  // 4 s at 25 fps, and 4 s of 44100 Hz sound
  void MakeMedia(bool linked) {
    std::string movie = Path("clip.avi"), sound = Path("tone.wav");
    ts::testing::RunOk(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=32x24:rate=25:duration=4 -c:v rawvideo -pix_fmt "
        "bgr24 " +
        ts::testing::Quote(movie));
    ts::testing::RunOk("sox -D -n -r 44100 -c 1 -b 16 " + ts::testing::Quote(sound) + " synth 4 sine 440");
    // 100 frames at 25 fps and 176400 samples at 44100 Hz both last 4 s, so one frame spans 1764
    // samples. The linked test counts on that ratio.
    AddBlock(gProject.video, MMFile_Add(gProject, movie, 0, 1, nullptr, 0), 100, 25);
    AddAudio(sound, 176400, 44100);
    if (linked) {
      for (auto* b : {gProject.video.blocks[0].get(), gProject.audio.blocks[0].get()}) {
        // With these values on both blocks the dialog enables its link box and starts with it
        // checked; without them the box is disabled.
        b->link = 0;
        b->linked = -1;
      }
    }
    // Each list pointer is followed by the index of the block to edit, here block 0 on both sides.
    // NOT_FOUND as an index leaves that side out, as the sound-only tests do.
    gAVRangeParams = QAVRangeParams{&gProject.video, 0, &gProject.audio, 0, -1, 0, 0, 0, 0};
  }
  void AddAudio(const std::string& name, int32_t samples, double rate) {
    int32_t f = MMFile_Add(gProject, name, 0, 1, nullptr, 0);
    // A fatal assert leaves only this helper: the caller goes on, but without an audio block.
    ASSERT_GE(f, 0);
    AddBlock(gProject.audio, f, samples, rate);
  }

  // Acts on the dialog once it is up (also files that open first pump the
  // loop), then presses `button`.
  bool Run(std::function<void(TfrmAVRange&)> act, const char* button = "btnOK") {
    // The timer repeats because a tick may come while files are still opening and no dialog is
    // modal yet; such a tick returns and the next one looks again.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, act, button] {
      auto* f = qobject_cast<TfrmAVRange*>(QApplication::activeModalWidget());
      if (!f) return;
      // Stopped before act runs, because act may spin the event loop itself (the playing test
      // waits with qWait) and another tick would then start act a second time. The timer's own
      // callback is still running, hence deleteLater instead of delete.
      poll->stop();
      poll->deleteLater();
      act(*f);
      f->findChild<QPushButton*>(button)->click();
    });
    poll->start(10);
    // Blocks until the click closes the dialog, so locals that act captured by reference are still
    // alive when it runs. The result is true after OK and false after Cancel.
    return DlgInputSettings();
  }

  // Replaces the text by key events, then emits editingFinished by hand, since neither Enter nor a
  // focus change does it here. The dialog applies the field on that signal.
  static void Type(QLineEdit* e, const std::string& text) {
    e->selectAll();
    e->del();
    QTest::keyClicks(e, QString::fromStdString(text));
    emit e->editingFinished();
  }
  static std::string T(QLineEdit* e) { return e->text().toStdString(); }
  static std::string Time(double s) {
    // Expected texts come from the application's own PosToText, so the tests check which position
    // is shown and not how a time is formatted.
    bool handled;
    return PosToText(1, false, s, handled);
  }

  ScriptedUiHost host;
};

TEST_F(AVRangeDialogTest, FieldsShowPointsInFramesOrTime) {
  MakeMedia(false);
  // In frames both ends are inclusive and counted from 1, so quants 0 to 99 read 1, 100 and length
  // 100. In time the out point is the end of the last frame, (99 + 1) / 25 = 4 s, which equals the
  // length.
  struct Case {
    int32_t unit;
    std::string in, out, length;
  } cases[] = {{0, "1", "100", "100"}, {1, Time(0), Time(4.0), Time(4.0)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    VideoUnit = c.unit;
    std::string in, out, length;
    Run([&](TfrmAVRange& f) {
      in = T(f.edVidIn);
      out = T(f.edVidOut);
      length = T(f.edVidLen);
      EXPECT_EQ(f.windowTitle().toStdString(), "In/Out Points");
      EXPECT_EQ(f.labVidFile->text().toStdString(), "Video file: " + Path("clip.avi"));
      EXPECT_EQ(f.labAudFile->text().toStdString(), "Audio file: " + Path("tone.wav"));
      EXPECT_EQ(f.pcPages->currentIndex(), 0);
      EXPECT_FALSE(f.chkAVLinked->isEnabled());
    });
    EXPECT_EQ(in, c.in);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(length, c.length);
  }
}

TEST_F(AVRangeDialogTest, TypedPointsFollowTheRulesAndOkWritesThemBack) {
  MakeMedia(false);
  struct Case {
    const char* name;
    // The pairs are typed in this order, and the field typed last wins while the other point gives
    // way. In 21 is quant 20; out 10 is quant 9, below it, so in drops to 9 and one frame is left.
    // From in 51, a length of 500 ends as the whole file, 0 to 99, and a length of 0 as the single
    // frame 50.
    std::vector<std::pair<const char*, const char*>> typed;  // field, text
    int32_t in, out;                                         // 0-based afterwards
  } cases[] = {
      {"out below in moves in", {{"edVidIn", "21"}, {"edVidOut", "10"}}, 9, 9},
      {"in above out moves out", {{"edVidOut", "30"}, {"edVidIn", "40"}}, 39, 39},
      {"length past the end", {{"edVidIn", "51"}, {"edVidLen", "500"}}, 0, 99},
      {"length 0 is one frame", {{"edVidIn", "51"}, {"edVidLen", "0"}}, 50, 50},
      {"points outside the file", {{"edVidIn", "-5"}, {"edVidOut", "1000"}}, 0, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QMMBlock& b = *gProject.video.blocks[0];
    // OK wrote the previous case's points into this same block, so each case starts again from the
    // full 100 frames. The length change checked below is counted from that 100.
    b.inQuant = 0;
    b.outQuant = 99;
    MMBlock_Update(gProject.video, 0);
    ASSERT_TRUE(Run([&](TfrmAVRange& f) {
      for (auto [field, text] : c.typed) Type(f.findChild<QLineEdit*>(field), text);
      EXPECT_EQ(T(f.edVidIn), std::to_string(c.in + 1));
      EXPECT_EQ(T(f.edVidOut), std::to_string(c.out + 1));
      EXPECT_EQ(T(f.edVidLen), std::to_string(c.out - c.in + 1));
    }));
    EXPECT_EQ(b.inQuant, c.in);
    EXPECT_EQ(b.outQuant, c.out);
    // the derived times and the list totals follow the points
    EXPECT_DOUBLE_EQ(b.inTime, c.in / 25.0);
    // The out point is inclusive, so its time is the end of the frame: points 9 to 9 give 0.36 s
    // to 0.40 s, one quant in total and a length change of 1 - 100 = -99.
    EXPECT_DOUBLE_EQ(b.outTime, (c.out + 1) / 25.0);
    EXPECT_EQ(gProject.video.totalQuants, c.out - c.in + 1);
    EXPECT_EQ(gAVRangeParams.resultLengthChange, (c.out - c.in + 1) - 100);
    EXPECT_EQ(gAVRangeParams.resultFirstFrame, int32_t(MMBlock_GetFirstItem(gProject.video, 0, 0)));
  }
}

TEST_F(AVRangeDialogTest, TimeFieldsReadBackInQuants) {
  MakeMedia(false);
  VideoUnit = 1;
  ASSERT_TRUE(Run([&](TfrmAVRange& f) {
    // An in time names the start of a frame, 1.0 * 25 = 25. An out time names the end of one, so
    // 2.0 gives 50 - 1 = 49.
    Type(f.edVidIn, Time(1.0));
    Type(f.edVidOut, Time(2.0));  // the end of frame 49
    // a field left as it was keeps its point
    emit f.edVidLen->editingFinished();
  }));
  EXPECT_EQ(gProject.video.blocks[0]->inQuant, 25);
  EXPECT_EQ(gProject.video.blocks[0]->outQuant, 49);
}

TEST_F(AVRangeDialogTest, LinkedSidesMoveTogether) {
  MakeMedia(true);
  ASSERT_TRUE(Run([&](TfrmAVRange& f) {
    EXPECT_TRUE(f.chkAVLinked->isEnabled());
    EXPECT_TRUE(f.chkAVLinked->isChecked());
    f.tbVideo->setValue(50);  // frame 51, at 2 s
    // Frame quant 50 is 50 / 25 = 2 s, and 2 * 44100 = 88200. The sliders count from 0, while the
    // panels add 1.
    EXPECT_EQ(f.tbAudio->value(), 88200);
    EXPECT_EQ(f.panSamplePos->text().toStdString(), "Time=" + Time(2.0) + ",  Sample=88201");
    EXPECT_EQ(f.panFramePos->text().toStdString(), "Time=" + Time(2.0) + ",  Frame=51");
    Type(f.edVidIn, "51");
    Type(f.edVidOut, "75");
    EXPECT_EQ(T(f.edAudIn), "88201");
    // The audio out point follows the start of the last video frame, not its end: frame 75 is
    // quant 74, 74 * 1764 = 130536, shown as 130537.
    EXPECT_EQ(T(f.edAudOut), std::to_string(74 * 1764 + 1));
    // unlinked, the audio side stays
    f.chkAVLinked->click();
    Type(f.edVidIn, "1");
    EXPECT_EQ(T(f.edAudIn), "88201");
  }));
  EXPECT_EQ(gProject.audio.blocks[0]->inQuant, 88200);
  EXPECT_EQ(gProject.video.blocks[0]->inQuant, 0);
}

TEST_F(AVRangeDialogTest, CancelLeavesBlocksAndTimesAsTheyWere) {
  MakeMedia(true);
  const QMMBlock video = *gProject.video.blocks[0], audio = *gProject.audio.blocks[0];
  const int32_t videoTotal = gProject.video.totalQuants, audioTotal = gProject.audio.totalQuants;
  EXPECT_FALSE(Run(
      [&](TfrmAVRange& f) {
        Type(f.edVidIn, "30");
        Type(f.edVidLen, "10");
        f.pcPages->setCurrentIndex(1);
        Type(f.edAudOut, "1000");
        // Shows that the typing reached the dialog, so the unchanged blocks below are the work of
        // Cancel and not of ignored keys.
        EXPECT_EQ(T(f.edAudOut), "1000");
      },
      "btnCancel"));
  EXPECT_EQ(*gProject.video.blocks[0], video);
  EXPECT_EQ(*gProject.audio.blocks[0], audio);
  EXPECT_EQ(gProject.video.totalQuants, videoTotal);
  EXPECT_EQ(gProject.audio.totalQuants, audioTotal);
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(AVRangeDialogTest, AKeyWhileTheSoundOpensCancelsIt) {
  std::string mp2 = Path("long.mp2");
  ts::testing::RunOk("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=60:sample_rate=44100 -c:a mp2 " +
                     ts::testing::Quote(mp2));
  // described without its index, so that the dialog's open scans it
  auto f = std::make_unique<QMMFileInfo>();
  f->info.fileName = mp2;
  f->info.formatId = ffMPA;
  f->info.kind = ukMovie;
  f->info.snd.has = f->info.snd.usable = true;
  gProject.files.push_back(std::move(f));
  AddBlock(gProject.audio, int32_t(gProject.files.size()) - 1, 60 * 44100, 44100);
  gAVRangeParams = QAVRangeParams{&gProject.video, NOT_FOUND, &gProject.audio, 0, 0, 0, 0, 0, 0};
  // the first pump of the opening delivers the key
  QTimer::singleShot(0, [] {
    // The key goes to the application object because the dialog is not up while the file opens.
    // sendEvent delivers at once and does not take ownership, so the event may live on the stack.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(qApp, &press);
  });
  std::string label;
  bool audioPage = false;
  Run(
      [&](TfrmAVRange& f) {
        label = f.labAudFile->text().toStdString();
        audioPage = f.tsAudio->isEnabled();
      },
      "btnCancel");
  EXPECT_EQ(label, "ERROR OPENING AUDIO FILE");
  EXPECT_FALSE(audioPage);
  EXPECT_TRUE(host.calls.empty());  // a cancel is no error
  WarnClear();
}

TEST_F(AVRangeDialogTest, AFileThatCannotBeOpenedIsShownAndTheSideIsAbsent) {
  // Must come before the files are overwritten, so that the project describes them with their real
  // lengths of 100 frames and 176400 samples.
  MakeMedia(false);
  // both files vanish (or turn to junk) after they were added
  ts::testing::WriteAll(Path("clip.avi"), std::string("RIFF junk"));
  ts::testing::WriteAll(Path("tone.wav"), std::string("RIFF junk"));
  std::string video, audio;
  bool videoPage = true, audioPage = true;
  EXPECT_TRUE(Run([&](TfrmAVRange& f) {
    video = f.labVidFile->text().toStdString();
    audio = f.labAudFile->text().toStdString();
    videoPage = f.tsVideo->isEnabled();
    audioPage = f.tsAudio->isEnabled();
  }));
  EXPECT_EQ(video, "ERROR OPENING VIDEO FILE");
  EXPECT_EQ(audio, "ERROR OPENING AUDIO FILE");
  EXPECT_FALSE(videoPage);
  EXPECT_FALSE(audioPage);
  // One error message for each side that failed to open.
  ASSERT_EQ(host.calls.size(), 2u);
  for (const auto& c : host.calls) EXPECT_EQ(c.kind, MsgKind::Error);
  // the blocks stay as they were
  EXPECT_EQ(gProject.video.blocks[0]->outQuant, 99);
  EXPECT_EQ(gProject.audio.blocks[0]->outQuant, 176399);
  WarnClear();
}

TEST_F(AVRangeDialogTest, AOneSampleFilePlaysAndSeeksWithoutDividingByZero) {
  std::string one = Path("one.wav");
  // 0.000125 s at 8000 Hz is exactly one sample.
  ts::testing::RunOk("sox -D -n -r 8000 -c 1 -b 16 " + ts::testing::Quote(one) + " synth 0.000125 sine 440");
  AddAudio(one, 1, 8000);
  gAVRangeParams = QAVRangeParams{&gProject.video, NOT_FOUND, &gProject.audio, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(Run([&](TfrmAVRange& f) {
    // With no video side the dialog starts on the audio page.
    EXPECT_EQ(f.pcPages->currentIndex(), 1);
    EXPECT_FALSE(f.tsVideo->isEnabled());
    // The slider runs from 0 to the sample count less 1, here 0 to 0, so a position divided by the
    // maximum would be 0 / 0.
    EXPECT_EQ(f.tbAudio->maximum(), 0);
    EXPECT_EQ(T(f.edAudLen), "1");
    f.btnPlay->click();
    // plays to its end (a hang guard, no speed check)
    for (int i = 0; i < 3000 && GHzIsPlaying(); ++i) QTest::qWait(10);
    // The loop above ends when playback does, or after 3000 waits of 10 ms, about 30 s; only the
    // first passes.
    EXPECT_FALSE(GHzIsPlaying());
    f.btnStop->click();
    // Called directly, because a slider with the range 0 to 0 has no other value to move to.
    f.tbAudio->onChange();
    EXPECT_EQ(f.panSamplePos->text().toStdString(), "Time=" + Time(0) + ",  Sample=1");
    Type(f.edAudLen, "5");
    EXPECT_EQ(T(f.edAudLen), "1");
  }));
  EXPECT_EQ(gProject.audio.blocks[0]->inQuant, 0);
  EXPECT_EQ(gProject.audio.blocks[0]->outQuant, 0);
}

}  // namespace
}  // namespace ts
